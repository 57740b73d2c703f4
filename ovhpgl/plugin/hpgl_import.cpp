/*
 * Turns parsed HPGL command records into polylines and texts in the active drawing. loadHpglFile
 * reads the skew file, then the whole input, then passes the records to interpretCommands, which
 * makes the dashed line type and runs an Interpreter over them. The Interpreter keeps the current
 * position in plotter units and converts to millimetres only when it emits geometry. Every
 * polyline goes through addLines, which applies the process-wide skew angle. The host folder is
 * shared state guarded by a mutex and resolved on first use.
 */
#include "ovhpgl/plugin/hpgl_import.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace ovhpgl {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kLineTypeName = "PltDefault";
constexpr int kAttribute = 30;

// Radians, read by every addLines call, so each polyline uses whatever value is stored when it is
// made.
std::atomic<double> g_skew{0.0};

struct HostFolder {
  std::mutex mutex;
  std::string folder;
  bool set = false;
};

HostFolder& hostFolderState() {
  static HostFolder h;
  return h;
}

// Falls back to "." when the link cannot be read or holds no slash. An executable directly under
// the root, "/plot", gives "/" rather than an empty string. readlink adds no terminator, so only
// the n bytes read are used.
std::string programFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

struct PenState {
  bool down = false;
  int pen = 0;
  ovk::Pt current;  // plotter units
  double xOffset = 0.0;
  double run = 1.0;
  double rise = 0.0;
  double charHeight = 1.0;  // centimetres
  const ovk::LineType* lineType = nullptr;
};

class Interpreter {
 public:
  Interpreter(ovk::Drawing& drawing, const ovk::LineType* dashed) : drawing_(drawing), dashed_(dashed) {}

  bool run(const std::vector<CommandRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
      const CommandRecord& r = records[i];
      const std::string& n = r.name;
      bool ok = true;
      if (sameName(n, "PD")) {
        state_.down = true;
        // Consecutive PD records merge into one polyline, and i jumps to the last of them so the
        // loop resumes after the run.
        size_t last = i;
        while (last + 1 < records.size() && sameName(records[last + 1].name, "PD")) ++last;
        ok = penDownRun(records, i, last);
        i = last;
      } else if (sameName(n, "PU") || sameName(n, "U") || sameName(n, "PUPA")) {
        state_.down = false;
        ok = move(r.points());
      } else if (sameName(n, "D") || sameName(n, "PDPA")) {
        state_.down = true;
        ok = move(r.points());
      } else if (sameName(n, "PA")) {
        ok = move(r.points());
      } else if (sameName(n, "PR")) {
        // Relative points are chained: from (100, 100), PR 10,0 10,0 gives (110, 100) then (120,
        // 100).
        ok = move(absolute(r.points()));
      } else if (sameName(n, "PUPR") || sameName(n, "PDPR")) {
        state_.down = sameName(n, "PDPR");
        ok = move(absolute(r.points()));
      } else if (sameName(n, "CI")) {
        ok = circle(r.numbers);
      } else if (sameName(n, "SP")) {
        if (r.numbers.size() == 1) state_.pen = truncatedPen(r.numbers[0]);
      } else if (n == "F" || n == "f") {
        if (!r.numbers.empty()) state_.xOffset += r.numbers[0];
      } else if (sameName(n, "SI")) {
        if (r.numbers.size() >= 2) state_.charHeight = r.numbers[1];
      } else if (sameName(n, "DI")) {
        if (!r.numbers.empty()) state_.run = r.numbers[0];
        if (r.numbers.size() >= 2) state_.rise = r.numbers[1];
      } else if (sameName(n, "LT")) {
        // Any nonzero first number selects the dashed type; LT with no numbers or with 0 returns
        // to solid.
        state_.lineType = (!r.numbers.empty() && r.numbers[0] != 0.0) ? dashed_ : nullptr;
      } else if (sameName(n, "LB")) {
        ok = label(r.label);
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  // Values outside int range, and NaN, which fails both comparisons, give pen 0. Others truncate
  // toward zero: 3.9 gives 3 and -1.5 gives -1.
  static int truncatedPen(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
  }

  std::vector<ovk::Pt> absolute(std::vector<ovk::Pt> points) const {
    ovk::Pt before = state_.current;
    for (ovk::Pt& p : points) {
      p.x += before.x;
      p.y += before.y;
      before = p;
    }
    return points;
  }

  ovk::Pt toMm(const ovk::Pt& units, double xOffset) const {
    return {(units.x + xOffset) * kMmPerUnit, units.y * kMmPerUnit, 0.0};
  }

  // With the pen up only the last point matters, as the new position. With the pen down the
  // polyline starts at the current position, so a single point draws one segment.
  bool move(const std::vector<ovk::Pt>& points) {
    if (!state_.down) {
      if (!points.empty()) state_.current = points.back();
      return true;
    }
    if (points.empty()) return true;
    std::vector<ovk::Pt> line;
    line.reserve(points.size() + 1);
    line.push_back(toMm(state_.current, state_.xOffset));
    for (const ovk::Pt& p : points) {
      line.push_back(toMm(p, state_.xOffset));
      state_.current = p;
    }
    return addLines(line);
  }

  // Points that samePoint judges equal to the last kept one are dropped. The end point goes back
  // to plotter units by multiplying by 40, the inverse of kMmPerUnit's 0.025.
  bool penDownRun(const std::vector<CommandRecord>& records, size_t first, size_t last) {
    std::vector<ovk::Pt> line{toMm(state_.current, 0.0)};
    for (size_t i = first; i <= last; ++i) {
      for (const ovk::Pt& p : records[i].points()) {
        const ovk::Pt mm = toMm(p, 0.0);
        if (!ovk::samePoint(mm, line.back())) line.push_back(mm);
      }
    }
    state_.current = {line.back().x * 40.0, line.back().y * 40.0, 0.0};
    return addLines(line);
  }

  // A circle of radius numbers[0] around the current position, as a closed
  // polyline with chords of numbers[1] degrees (default 5); the pen stays.
  bool circle(const std::vector<double>& numbers) {
    if (numbers.empty() || numbers[0] == 0.0) return true;
    const double radius = std::fabs(numbers[0]);
    double chord = numbers.size() >= 2 ? std::fabs(numbers[1]) : 5.0;
    // The chord is kept between 0.5 and 180 degrees, and NaN fails the test and becomes 0.5. The
    // default 5 gives 72 steps and 73 points; a chord of 7 gives ceil(51.4) = 52 steps, each
    // slightly under 7 degrees.
    if (!(chord >= 0.5)) chord = 0.5;
    if (chord > 180.0) chord = 180.0;
    const int steps = static_cast<int>(std::ceil(360.0 / chord));
    const ovk::Pt centre = state_.current;
    std::vector<ovk::Pt> line;
    line.reserve(static_cast<size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
      // k % steps gives the final point angle 0, so the polyline closes on exactly its first
      // point.
      const double a = 2.0 * kPi * (k % steps) / steps;
      line.push_back(toMm({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), 0.0}, state_.xOffset));
    }
    return addLines(line);
  }

  void mark(ovk::Entity& e) const {
    e.setProperty(ovk::kPropertyPen, state_.pen);
    e.colour = penColour(state_.pen);
    e.attribute = kAttribute;
  }

  // x becomes x - y·sin θ and y becomes y / cos θ. With θ = 30°, (10, 10) becomes (5, 11.547). A
  // null from the kernel fails the whole interpretation.
  bool addLines(std::vector<ovk::Pt>& line) {
    const double theta = g_skew.load();
    if (theta != 0.0) {
      const double s = std::sin(theta);
      const double c = std::cos(theta);
      for (ovk::Pt& p : line) p = {p.x - p.y * s, p.y / c, 0.0};
    }
    std::unique_ptr<ovk::LinesEntity> lines = ovk::createLines(static_cast<int>(line.size()));
    if (!lines) return false;
    lines->init(static_cast<int>(line.size()), line.data());
    mark(*lines);
    lines->setTransform(ovk::Tran{});
    if (state_.lineType != nullptr) {
      lines->lineType = state_.lineType;
      lines->lineTypeScale = 1.0;
    }
    lines->regenerate();
    drawing_.add(std::move(lines));
    return true;
  }

  // Height is SI's second number in centimetres times 10, scaled by 0.8 for an outline font: SI
  // 0.2,0.3 gives 3 mm, or 2.4 mm with fontKind 1. The angle follows the DI direction.
  bool label(const std::string& text) {
    if (text.empty()) return true;
    const bool outline = ovk::textStyle().fontKind == 1;
    const double height = state_.charHeight * 10.0 * (outline ? 0.8 : 1.0);
    const double angle = ovk::Vec{state_.run, state_.rise, 0.0}.angle2D();
    const ovk::Pt origin{state_.current.x * kMmPerUnit, state_.current.y * kMmPerUnit, 0.0};
    std::unique_ptr<ovk::TextEntity> t = ovk::createText(text, "", origin, height, 1.0, angle);
    if (!t) return false;
    mark(*t);
    t->setTransform(ovk::Tran{});
    t->regenerate();
    // Outline-font text stays a text entity. Other text is exploded, and each resulting stroke is
    // marked again with pen, colour and attribute.
    if (outline) {
      drawing_.add(std::move(t));
      return true;
    }
    const std::optional<std::vector<ovk::Entity*>> strokes = ovk::explodeText(drawing_, *t);
    if (!strokes) return false;
    for (ovk::Entity* e : *strokes) {
      if (e != nullptr) mark(*e);
    }
    return true;  // the text itself is deleted here, only its strokes stay
  }

  ovk::Drawing& drawing_;
  const ovk::LineType* dashed_;
  PenState state_;
};

}  // namespace

double skewAngle() { return g_skew.load(); }
void setSkewAngle(double radians) { g_skew.store(radians); }

std::string hostFolder() {
  HostFolder& h = hostFolderState();
  std::lock_guard lock(h.mutex);
  if (!h.set) {
    h.folder = programFolder();
    h.set = true;
  }
  return h.folder;
}

void setHostFolder(const std::string& folder) {
  HostFolder& h = hostFolderState();
  std::lock_guard lock(h.mutex);
  h.folder = folder;
  h.set = true;
}

// At most 256 bytes are read, and the extra zeroed byte keeps the buffer terminated. A missing or
// empty file, a NaN, or a magnitude of kMaxSkewDegrees or more keeps the stored angle. 2 degrees
// is stored as about 0.0349 radians.
void readSkewFile() {
  const std::string path = hostFolder() + "/Niuqu.txt";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char buffer[257] = {};
  const size_t n = std::fread(buffer, 1, 256, f);
  std::fclose(f);
  if (n == 0 || buffer[0] == '\0') return;
  const double degrees = parseDecimal(std::string_view(buffer, n));
  if (!(std::fabs(degrees) < kMaxSkewDegrees)) return;
  g_skew.store(degrees * kPi / 180.0);
}

std::uint32_t penColour(int pen) {
  switch (static_cast<unsigned>(pen)) {
    case 0:
    case 1:
    case 8:
      return 0x000000;
    case 2:
      return 0x0000FF;
    case 3:
      return 0x00FF00;
    case 4:
      return 0x00FFFF;
    case 5:
      return 0xFF0000;
    case 6:
      return 0x800080;
    case 7:
      return 0xFFFF00;
    default:
      return 0x00FF00;
  }
}

bool interpretCommands(ovk::Drawing& drawing, const std::vector<CommandRecord>& records) {
  // A dashed line type (pattern 10, segments 7 and -3) is requested for every interpretation.
  // Without one the load fails before any record is read.
  const ovk::LineType* dashed = ovk::createLineType(drawing, kLineTypeName, 10.0, {7.0, -3.0});
  if (dashed == nullptr) return false;
  return Interpreter(drawing, dashed).run(records);
}

bool loadHpglFile(const char* path) {
  if (path == nullptr) return false;
  // The skew file is read again on each load, so a changed angle applies to the next import.
  readSkewFile();
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::string bytes;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  ovk::Operation* operation = ovk::activeOperation();
  if (operation == nullptr) return false;
  return interpretCommands(operation->drawing, readCommands(bytes));
}

}  // namespace ovhpgl
