// Texts drawn with the stroke font.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ovhpgl/kernel/kernel.h"
#include "ovhpgl/memkernel/stroke_font.h"

namespace ovk {
namespace {

// Glyph coordinates use 700 units per em. height_ / kEm scales them to drawing units.
constexpr double kEm = 700.0;
constexpr double kSingleAdvance = 500.0;  // em units per single-byte character
constexpr double kDoubleAdvance = 800.0;  // em units per double-byte character

// This state is shared by strokeFont, setStrokeFontPath and strokeFontStatus, and its mutex guards
// every access.
struct FontCache {
  std::mutex mutex;
  std::string explicitPath;
  // Once set, a failed lookup is not retried until setStrokeFontPath clears it.
  bool tried = false;
  std::optional<font::StrokeFont> font;
  std::string status = "the stroke font has not been looked for yet";
};

// A function-local static is built once, and that first construction is thread-safe.
FontCache& cache() {
  static FontCache c;
  return c;
}

// dladdr on a function of this file gives the path of the shared object that contains it. The
// result is that path's folder, "." if the path has no slash, or empty if dladdr fails.
std::string libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The order is: the explicit path alone; else OVHPGL_FONT alone; else the library folder and its
// share folder, followed by the compile-time path if one is defined.
std::vector<std::string> candidates(const std::string& explicitPath) {
  if (!explicitPath.empty()) return {explicitPath};
  std::vector<std::string> out;
  if (const char* env = std::getenv("OVHPGL_FONT"); env != nullptr && *env != '\0') return {env};
  const std::string folder = libraryFolder();
  if (!folder.empty()) {
    out.push_back(folder + "/QKHZK.dat");
    out.push_back(folder + "/../share/plotdesk/QKHZK.dat");
  }
#ifdef OVHPGL_SOURCE_FONT
  out.push_back(OVHPGL_SOURCE_FONT);
#endif
  return out;
}

// The loaded font, or null; loads on first use under the cache's lock.
const font::StrokeFont* strokeFont() {
  FontCache& c = cache();
  std::lock_guard lock(c.mutex);
  // After the first attempt, the cached outcome is returned without reading any file again.
  if (c.tried) return c.font ? &*c.font : nullptr;
  c.tried = true;
  // This status is set in advance so it remains if no candidate opens.
  c.status = "no stroke font file found (set OVHPGL_FONT); texts have no strokes";
  for (const std::string& path : candidates(c.explicitPath)) {
    std::ifstream in(path, std::ios::binary);
    // The first candidate that opens decides the result. A parse failure there does not fall back
    // to later candidates.
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error ends the search and leaves the font unset.
    if (in.bad()) {
      c.status = "cannot read the stroke font " + path;
      return nullptr;
    }
    std::string why;
    c.font = font::StrokeFont::parse(bytes, why);
    c.status = c.font ? "stroke font " + path : path + ": " + why;
    return c.font ? &*c.font : nullptr;
  }
  return nullptr;
}

// The font key of the character at text[i]; advances i past a trail byte.
// Empty for characters drawn as a blank.
std::string glyphKey(const std::string& text, size_t& i, bool& doubleByte) {
  // Printable ASCII 33 to 126 maps to QKASCII plus the decimal code, so 'A' becomes "QKASCII65". A
  // space gives an empty key and is drawn as a blank.
  const auto c = static_cast<unsigned char>(text[i]);
  doubleByte = false;
  char key[32];
  if (c >= 33 && c <= 126) {
    std::snprintf(key, sizeof key, "QKASCII%d", c);
    return key;
  }
  // A lead byte with a following byte consumes that trail byte. Keys exist only for lead 176 to
  // 247 and trail 161 to 254, each minus 160: bytes 176,161 give "QK161". Other pairs advance as
  // double-width blanks, and a lead byte at the end of the text falls through as a single blank.
  if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
    const auto trail = static_cast<unsigned char>(text[++i]);
    doubleByte = true;
    if (c < 176 || c > 247 || trail < 161 || trail > 254) return {};
    std::snprintf(key, sizeof key, "QK%d%d", c - 160, trail - 160);
    return key;
  }
  return {};
}

}  // namespace

// The cache is reset so the next strokeFont call loads from the new path. The status keeps its old
// text until that call.
void setStrokeFontPath(const std::string& path) {
  FontCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.explicitPath = path;
  c.tried = false;
  c.font.reset();
}

// The load is triggered first so the status reflects an attempt. The lock is taken only after
// strokeFont returns, because strokeFont takes the same non-recursive mutex.
std::string strokeFontStatus() {
  strokeFont();
  FontCache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.status;
}

TextEntity::TextEntity(std::string text, std::string font, Pt origin, double height, double widthFactor,
                       double angle)
    : text_(std::move(text)),
      font_(std::move(font)),
      origin_(origin),
      height_(height),
      widthFactor_(widthFactor),
      angle_(angle) {}

// Each glyph point is shifted right by the running advance, scaled by s and widthFactor_, and
// flipped in y because the font's y grows downward. It is then rotated, moved to origin_, and
// passed through transform_. With height 7, s is 0.01, so the second ASCII character's point
// (0,700) lands at x = 5 * widthFactor_, y = 0 before placement.
void TextEntity::regenerate() {
  strokes_.clear();
  fill_.clear();
  const font::StrokeFont* f = strokeFont();
  const double s = height_ / kEm;
  // Rotation is about the text's own origin, before the move to origin_ and the entity transform.
  const Tran place = rotateTransf(angle_) * translateTransf({origin_.x, origin_.y, 0}) * transform_;
  double advance = 0.0;
  for (size_t i = 0; i < text_.size(); ++i) {
    bool doubleByte = false;
    const std::string key = glyphKey(text_, i, doubleByte);
    const std::vector<font::Segment>* glyph = (f != nullptr && !key.empty()) ? f->find(key) : nullptr;
    // The lambda reads advance by reference, so it always uses the current character's offset.
    auto at = [&](std::int32_t x, std::int32_t y) {
      return Pt{(advance + x) * s * widthFactor_, (kEm - y) * s, 0} * place;
    };
    if (glyph != nullptr) {
      // Segments that continue where the previous one ended share a stroke.
      bool open = false;
      std::int32_t lastX = 0, lastY = 0;
      for (const font::Segment& g : *glyph) {
        // A new stroke starts when a segment does not begin where the previous one ended. Segments
        // (0,0)-(10,0) and (10,0)-(10,10) make one three-point stroke.
        if (!open || g[0] != lastX || g[1] != lastY) {
          strokes_.push_back(PtSet{2, {at(g[0], g[1])}, {}});
          open = true;
        }
        strokes_.back().points.push_back(at(g[2], g[3]));
        lastX = g[2];
        lastY = g[3];
      }
    }
    // Missing glyphs still advance, so the spacing of later characters holds.
    advance += doubleByte ? kDoubleAdvance : kSingleAdvance;
  }
  // Fill is made only for fontKind 1 with a hatch definition. Closed strokes of at least four
  // points whose ends coincide become the loops to fill.
  if (textStyle().fontKind == 1 && !fillHatch.definitions.empty()) {
    std::vector<Loop> loops;
    for (const PtSet& stroke : strokes_) {
      if (stroke.points.size() >= 4 && samePoint(stroke.points.front(), stroke.points.back())) {
        loops.push_back({stroke.points});
      }
    }
    fill_ = fillHatch.renderLoopsToPtsetsList(loops);
  }
}

// The box covers the stroke points, which already include transform_. With no strokes, it shrinks
// to the transformed origin.
Rect TextEntity::extent() const {
  Rect r;
  for (const PtSet& stroke : strokes_) {
    for (const Pt& p : stroke.points) r.add(p);
  }
  if (!r.valid) r.add(origin_ * transform_);
  return r;
}

}  // namespace ovk
