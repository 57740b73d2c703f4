#pragma once
// The older engine's reader. It scans the raw bytes for the same seventeen
// two-letter mnemonics as the main reader, but decides pages while it reads:
// every stroke is placed on its page as its points arrive (strips of the page
// length, page-break instructions, or dropping strokes that leave the page,
// by File_Type), runs of PD points pass the point filters, and arcs, circles
// and label attributes are kept as instruction texts.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/drawing.h"
#include "engine/legacy/legacy_drawing.h"
#include "engine/legacy/legacy_settings.h"
#include "engine/plot_reader.h"
#include "engine/stroke_font.h"
#include "platform/result.h"

namespace plotdesk::engine {

// Gives the stroke font the first time a label is drawn as strokes.
using StrokeFontSource = std::function<Result<const StrokeFont*>()>;

class LegacyReader {
 public:
  // Page indices above this fail the read: they cannot be named with three digits and would mean a runaway drawing.
  static constexpr int kMaxPageIndex = 9999;

  LegacyReader(const LegacySettings& settings, StrokeFontSource font = {});

  // Reads `bytes` into `out` (replacing what it held). Fails when a stroke
  // leaves its page with File_Type 2, on a page index above kMaxPageIndex, an
  // unsafe coordinate, a missing stroke font, or when `progress` cancels.
  Status scan(std::string_view bytes, LegacyDrawing& out, const ReadProgress& progress = {});

 private:
  struct Pending {
    std::vector<Point> vertices;
    std::vector<EmbeddedText> texts;
    int pen = 1;
    LegacyLineType lineType;
  };
  struct FirstRest {
    size_t last = 0;
    bool hasFirst = false;
    bool hasRest = false;
    double first = 0.0;
    double rest = 0.0;
  };

  void reset();
  size_t dispatch(int key, size_t p);
  template <class F>
  size_t readList(size_t i, F&& token);
  FirstRest readFirstRest(size_t i);
  size_t skipList(size_t i);
  // One past the list's last byte, the ";" that ended it excluded.
  size_t listEnd(size_t last) const;
  size_t rawText(size_t p, std::string& into);
  std::string_view tokenView(size_t from, size_t to);

  size_t handleIN(size_t p);
  size_t handlePU(size_t p);
  size_t handlePD(size_t p);
  size_t handlePairs(size_t p);
  size_t handleRun(size_t p);
  size_t collectRun(size_t p);
  size_t handleSP(size_t p);
  size_t handleLT(size_t p);
  size_t handleAA(size_t p);
  size_t handleCI(size_t p);
  size_t handleLB(size_t p);
  size_t handlePage(size_t p);
  size_t handleAM(size_t p);

  bool usable(const Point& p);
  Point pairPoint(double x, double y);
  void beginAtOrigin();
  void takePoint(const Point& p);
  void moveTo(const Point& p);
  void drawTo(const Point& p);
  void penUpAt(const Point& p);
  void startStroke(const Point& p);
  void push(const Point& local);
  Point place(const Point& a, bool drawn);
  void splitAtStrips(const Point& a);
  bool setPage(long long page);
  void embed(std::string text);
  void commit();
  void store(int page);
  void appendArc(const Point& centre, double sweep);
  void labelAsStrokes(std::string_view text);

  const LegacySettings& s_;
  StrokeFontSource fontSource_;
  const StrokeFont* font_ = nullptr;
  bool paginate_ = false;
  double scale_ = 1.0;
  double L_ = 0.0;
  double W_ = 0.0;
  bool filters_ = false;

  LegacyDrawing* out_ = nullptr;
  const char* b_ = nullptr;
  size_t n_ = 0;
  std::string error_;
  std::string scratch_;

  // Reader state.
  Point cur_;
  int pen_ = 1;
  bool penDown_ = false;
  bool relative_ = false;
  Point relOrigin_;
  int page_ = 0;
  double originX_ = 0.0;
  bool onPage_ = true;
  bool offPage_ = false;
  bool newStroke_ = true;
  LegacyLineType lineType_;
  std::string di_, si_, lo_, dt_;
  Pending pending_;
  std::vector<Point> run_;
  Drawing filterScratch_;
};

}  // namespace plotdesk::engine
