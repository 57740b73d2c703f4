// The exported interface and the state it keeps between calls.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "zuda/core/contours.h"
#include "zuda/core/convert.h"
#include "zuda/core/draw.h"
#include "zuda/core/files.h"
#include "zuda/core/normalise.h"
#include "zuda/core/pen_moves.h"
#include "zuda/zuda.h"

int nData = 0;

namespace zuda {
namespace {

constexpr const char* kNormalised = "11111";
constexpr const char* kConverted = "1";
constexpr const char* kReordered = "11.plt";
constexpr const char* kContours = "11";

// Identity of a file's content as far as the file system tells it.
struct FileStamp {
  // The stamp is the modification time to the nanosecond plus the size. A missing file or an empty
  // path gives size -1, so two missing files compare equal.
  timespec modified{};
  off_t size = -1;  // -1: the file did not exist

  static FileStamp of(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {st.st_mtim, st.st_size};
  }
  bool operator==(const FileStamp& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The file whose scratch files are current. Any call that rewrites the scratch
// files clears it, and it is set only after a preparation succeeded.
struct Prepared {
  std::string path;
  FileStamp file;
  FileStamp overrides;  // the glyph override file the labels were drawn with
  bool valid = false;
  bool hasPen2 = false;
};

class Library {
 public:
  // Only a folder the library made itself is emptied and removed; a folder set by the host is left
  // in place. This runs when the static instance is destroyed at exit.
  ~Library() {
    if (madeFolder_ && !madeFolder_->empty()) {
      removeFolder(*madeFolder_, {kNormalised, kConverted, kReordered, kContours});
    }
  }

  // Every exported entry point except fnData holds this lock for the whole call.
  std::mutex mutex;

  void setScratchFolder(const char* path) {
    hostFolder_ = path ? path : "";
    // Changing the scratch folder or the override file makes the current scratch files stale.
    prepared_.valid = false;
  }
  void setWordIni(const char* path) {
    wordIni_ = path ? path : "";
    prepared_.valid = false;
  }
  void setNotifier(zuda_notifier n, void* user) {
    notifier_ = n;
    notifierUser_ = user;
  }

  // Every path through this function returns 1. The scratch files are prepared before the canvas
  // is checked, so a null canvas still brings them up to date.
  int draw(const char* path, const zuda_canvas* canvas, int divisor, int keepAxes, int highlight) {
    if (path == nullptr || *path == '\0') return 1;
    axisFlag_ = keepAxes;
    const FileStamp stamp = FileStamp::of(path);
    if (stamp.size < 0) {
      prepared_.valid = false;
      return 1;
    }
    // Preparation is redone when the path, the file's size or time, or the override file's stamp
    // differs from the last success.
    if (!isPrepared(path, stamp) && !prepare(path, stamp)) return 1;
    if (canvas == nullptr) return 1;
    DrawSettings settings{divisor, keepAxes != 0, highlight != 0, false};
    // For a file with pen 2, the converted scratch holds the whole drawing. Otherwise it holds
    // everything except the outer contours.
    if (auto text = readWholeFile(scratch(kConverted))) drawPlotText(*text, *canvas, settings);
    // The outer contours were moved out of the drawing; without them the
    // cutting lines would vanish, so they are always drawn, green when highlighted.
    if (!prepared_.hasPen2) {
      settings.allGreen = highlight != 0;
      if (auto text = readWholeFile(scratch(kContours))) drawPlotText(*text, *canvas, settings);
    }
    return 1;
  }

  // Splits the given file into the two scratch files and always returns 1. The prepared state is
  // dropped because the converted scratch is overwritten.
  int displayScan(const char* path, int keepAxes) {
    axisFlag_ = keepAxes;
    prepared_.valid = false;
    if (path == nullptr) return 1;
    scanForDisplay(path);
    return 1;
  }

  int createReordered(const char* path, int keepAxes) {
    axisFlag_ = keepAxes;
    prepared_.valid = false;
    // Returns 1 only when both files were written and at least one outer contour was found.
    return path != nullptr && reorder(path) ? 1 : 0;
  }

  int findSp2(const char* path) {
    prepared_.valid = false;
    if (path == nullptr) return 0;
    auto file = readWholeFile(path);
    if (!file) return 0;
    Converted converted;
    // Returns 0 when the file cannot be read, a stage cannot write its scratch file, or the file
    // selects pen 2, 3 or 4. Otherwise the converted scratch is reordered in place.
    if (!runStages(*file, converted) || converted.hasPen2) return 0;
    return reorder(scratch(kConverted)) ? 1 : 0;
  }

  // Walks the raw file, not the normalised one. The maxima start at 0, so a drawing with only
  // negative coordinates reports 0,0. The result also becomes the declared size for the next
  // split, until runStages replaces it.
  Zuda fileSize(const char* path) {
    largestX_ = largestY_ = 0;
    if (path == nullptr) return {0, 0};
    auto file = readWholeFile(path);
    if (!file) return {0, 0};
    struct Largest {
      std::int32_t x = 0;
      std::int32_t y = 0;
      void lift() {}
      void pen(int) {}
      void move(bool, std::int32_t px, std::int32_t py) {
        x = std::max(x, px);
        y = std::max(y, py);
      }
    } largest;
    walkPenMoves(*file, largest);
    largestX_ = largest.x;
    largestY_ = largest.y;
    return {largest.x, largest.y};
  }

 private:
  bool isPrepared(const char* path, const FileStamp& stamp) const {
    return prepared_.valid && prepared_.path == path && prepared_.file == stamp &&
           prepared_.overrides == FileStamp::of(wordIniPath());
  }

  bool prepare(const char* path, const FileStamp& stamp) {
    prepared_.valid = false;
    // The override stamp is taken before the file is read, so a change made in the meantime shows
    // up as a mismatch on the next call.
    const FileStamp overrides = FileStamp::of(wordIniPath());
    auto file = readWholeFile(path);
    if (!file) return false;
    Converted converted;
    if (!runStages(*file, converted)) return false;
    // Files with pen 2 skip the contour scan, which leaves the converted scratch whole.
    if (!converted.hasPen2 && !scanForDisplay(scratch(kConverted))) return false;
    prepared_ = Prepared{path, stamp, overrides, true, converted.hasPen2};
    return true;
  }

  // Stages 1 and 2 into the scratch files.
  bool runStages(const std::string& file, Converted& converted) {
    std::string normalised = normalise(file);
    GlyphOverrides overrides;
    // With no override file, the font is used without overrides.
    if (auto profile = readWholeFile(wordIniPath())) overrides = parseGlyphOverrides(*profile);
    converted = convert(normalised, overrides);
    // The declared "PS" size, or 0 when absent, is what outerContours later uses as the declared
    // drawing size.
    largestX_ = converted.sizeX;
    largestY_ = converted.sizeY;
    // The converted file is written only after the normalised one succeeded.
    return replaceFile(scratch(kNormalised), normalised) && replaceFile(scratch(kConverted), converted.text);
  }

  struct Split {
    std::string contours;
    std::string others;
    int count = 0;
  };

  bool split(const std::string& path, Split& out) {
    auto text = readWholeFile(path);
    if (!text) return false;
    std::vector<Path> paths = splitPaths(*text);
    std::vector<bool> kept = outerContours(paths, largestX_, largestY_);
    // Each path's text goes to one of the two outputs, keeping the original order.
    for (std::size_t k = 0; k < paths.size(); ++k) {
      (kept[k] ? out.contours : out.others) += paths[k].text();
      if (kept[k]) ++out.count;
    }
    return true;
  }

  // Writes the contours and the rest of the drawing apart, for display.
  bool scanForDisplay(const std::string& path) {
    Split s;
    if (!split(path, s)) return false;
    // The notifier runs once per contour while the lock is held, so it must not call the exported
    // functions.
    for (int k = 0; k < s.count && notifier_; ++k) notifier_(notifierUser_, "outer contour found");
    // Both outputs get the same "IN;PA;" and "PG;" frame. The converted file is written only if
    // the contours file succeeded.
    return replaceFile(scratch(kContours), "IN;PA;" + s.contours + "PG;") &&
           replaceFile(scratch(kConverted), "IN;PA;" + s.others + "PG;");
  }

  // Writes the drawing with the contours last, after "SP2".
  bool reorder(const std::string& path) {
    Split s;
    if (!split(path, s)) return false;
    // The other paths go under SP1 and the contours last, after SP2. The converted scratch is cut
    // down to the other paths alone.
    bool written = replaceFile(scratch(kReordered), "IN;PA;SP1;" + s.others + "SP2;" + s.contours + "PG;") &&
                   replaceFile(scratch(kConverted), "IN;PA;" + s.others + "PG;");
    return written && s.count > 0;
  }

  std::string folder() {
    if (!hostFolder_.empty()) {
      ::mkdir(hostFolder_.c_str(), 0700);
      return hostFolder_;
    }
    // The private folder is made once. If that failed, the empty result is kept, every scratch
    // path is empty, and replaceFile refuses to write them.
    if (!madeFolder_) madeFolder_ = makePrivateFolder();
    return *madeFolder_;
  }

  std::string scratch(const char* name) {
    std::string f = folder();
    return f.empty() ? std::string() : f + "/" + name;
  }

  std::string wordIniPath() const {
    if (!wordIni_.empty()) return wordIni_;
    // An explicit path wins, then an absolute XDG_CONFIG_HOME, then HOME. With none of them, the
    // empty path reads as no override file.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/zuda/Word.ini";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/zuda/Word.ini";
    return {};
  }

  Prepared prepared_;
  std::string hostFolder_;
  std::optional<std::string> madeFolder_;
  std::string wordIni_;
  zuda_notifier notifier_ = nullptr;
  void* notifierUser_ = nullptr;
  int axisFlag_ = 0;  // kept for hosts that read it back; drawing uses the caller's flag
  std::int32_t largestX_ = 0;
  std::int32_t largestY_ = 0;
};

Library& library() {
  // The instance is built on first use, and its destructor cleans up the private folder at exit.
  static Library instance;
  return instance;
}

}  // namespace
}  // namespace zuda

using zuda::library;

extern "C" {

int fnDrawCDC(const char* path, const zuda_canvas* canvas, int divisor, int keepAxes, int highlight) {
  std::lock_guard lock(library().mutex);
  return library().draw(path, canvas, divisor, keepAxes, highlight);
}

// This entry and the next two ignore the canvas and divisor they are given.
int fnDrawCDC_1(const char* path, const zuda_canvas*, int, int keepAxes) {
  std::lock_guard lock(library().mutex);
  return library().displayScan(path, keepAxes);
}

int CreateFile_11(const char* path, const zuda_canvas*, int, int keepAxes) {
  std::lock_guard lock(library().mutex);
  return library().createReordered(path, keepAxes);
}

int FindSP2(const char* path, const zuda_canvas*, int, int, int) {
  std::lock_guard lock(library().mutex);
  return library().findSp2(path);
}

struct Zuda GetFileSize(const char* path) {
  std::lock_guard lock(library().mutex);
  return library().fileSize(path);
}

int fnData(void) { return 42; }

void zuda_set_scratch_dir(const char* path) {
  std::lock_guard lock(library().mutex);
  library().setScratchFolder(path);
}

void zuda_set_word_ini(const char* path) {
  std::lock_guard lock(library().mutex);
  library().setWordIni(path);
}

void zuda_set_notifier(zuda_notifier notifier, void* user) {
  std::lock_guard lock(library().mutex);
  library().setNotifier(notifier, user);
}

}  // extern "C"

CData::CData() = default;
CData& CData::operator=(const CData&) = default;
