/*
 * Turns the active drawing into HPGL bytes and writes them to a file. Converter walks the
 * entities, recursing through block references and compounds and composing their transforms, and
 * feeds polylines into an OutputGroup. The group joins polylines whose ends touch, found through a
 * grid index of end points. exportBytes then shifts and scales the records, applies the keystone
 * correction, and emits pen and move commands in plotter units. saveHpglFile writes those bytes
 * through a temporary file that is renamed over the target.
 */
#include "ovhpgl/plugin/hpgl_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace ovhpgl {
namespace {

// The limit is counted in recursion depth, starting at 0 for top-level entities.
constexpr int kMaxNesting = 64;  // blocks nested deeper are taken as cyclic

// The output group: polyline records in the order they were added. Joining
// looks up candidates by their end points, so a drawing of many thousand
// polylines is not walked once per polyline; the result is the one of
// walking the records in order.
class OutputGroup {
 public:
  // A record absorbed into another is marked not alive and emptied, but it keeps its slot so the
  // indices stored in the grid stay valid.
  struct Record {
    ovk::PtList points;
    int pen = 1;
    bool alive = true;
  };

  // The record is not joined to anything, but its ends are indexed so later merges can join onto
  // it.
  void addUnmerged(ovk::PtList points, int pen) {
    records_.push_back({std::move(points), pen, true});
    indexEnds(records_.size() - 1);
  }

  // The merge step: the first record that takes the polyline becomes the
  // combined one; a later record that takes that combination absorbs it.
  void merge(const ovk::PtList& points) {
    const size_t none = records_.size();
    size_t first = none;
    // Candidates come in index order, so the lowest-indexed record that accepts the polyline wins.
    for (size_t i : candidates(points, 0)) {
      if (ovk::mergeList(records_[i].points, points)) {
        first = i;
        break;
      }
    }
    if (first == none) {
      addUnmerged(points, 1);
      return;
    }
    for (size_t j : candidates(records_[first].points, first + 1)) {
      if (ovk::mergeList(records_[j].points, records_[first].points)) {
        records_[first].alive = false;
        records_[first].points.clear();
        indexEnds(j);
        return;
      }
    }
    // Grid entries for the old ends stay behind. mergeList checks the real points, so such a stale
    // match simply fails.
    indexEnds(first);
  }

  // The other group's live records are moved over without joining, so they never merge with
  // records already here.
  void appendAll(OutputGroup&& other) {
    for (Record& r : other.records_) {
      if (r.alive) addUnmerged(std::move(r.points), r.pen);
    }
  }

  std::vector<Record>& records() { return records_; }

 private:
  using Key = std::pair<std::int64_t, std::int64_t>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      // Unsigned: the mix wraps instead of overflowing for far-off cells.
      const std::uint64_t mixed = static_cast<std::uint64_t>(k.first) * 1000003u ^ static_cast<std::uint64_t>(k.second);
      return std::hash<std::uint64_t>{}(mixed);
    }
  };

  // NaN and huge values clamp to half the int64 range, so the ±1 neighbour offsets in candidates
  // cannot overflow.
  static std::int64_t cell(double v, double size) {
    const double c = std::floor(v / size);
    if (!(c > -4e18)) return INT64_MIN / 2;
    if (!(c < 4e18)) return INT64_MAX / 2;
    return static_cast<std::int64_t>(c);
  }

  // The cell is twice the tolerance wide, so two ends within resabs fall in the same or adjacent
  // cells, which the 3x3 search covers. With resabs 1e-6 the cell is 2e-6 wide, and x = 5e-6 falls
  // in cell 2.
  static double cellSize() { return std::max(ovk::resabs(), 1e-9) * 2.0; }

  void indexEnds(size_t i) {
    const ovk::PtList& p = records_[i].points;
    if (p.empty()) return;
    const double size = cellSize();
    for (const ovk::Pt& end : {p.front(), p.back()}) {
      std::vector<size_t>& list = index_[{cell(end.x, size), cell(end.y, size)}];
      // A crowded cell (thousands of ends at one spot, a hostile file) takes
      // no more entries, so the merge stays near linear; an end left out only
      // costs one more pen-up move.
      if (list.size() >= kMaxEntriesPerCell) {
        // Dead entries are pruned only when a cell is full.
        std::erase_if(list, [&](size_t k) { return !records_[k].alive; });
        if (list.size() >= kMaxEntriesPerCell) continue;
      }
      list.push_back(i);
    }
  }

  // Live records from `from` on with an end near an end of `points`, in order.
  std::vector<size_t> candidates(const ovk::PtList& points, size_t from) {
    std::vector<size_t> out;
    if (points.empty()) return out;
    const double size = cellSize();
    for (const ovk::Pt& end : {points.front(), points.back()}) {
      const std::int64_t cx = cell(end.x, size);
      const std::int64_t cy = cell(end.y, size);
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          auto it = index_.find({cx + dx, cy + dy});
          if (it == index_.end()) continue;
          for (size_t i : it->second) {
            if (i >= from && records_[i].alive) out.push_back(i);
          }
        }
      }
    }
    // Sorting and removing duplicates are needed because both ends and nine cells can list the
    // same record.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  static constexpr size_t kMaxEntriesPerCell = 256;
  std::vector<Record> records_;
  std::unordered_map<Key, std::vector<size_t>, KeyHash> index_;
};

ovk::PtList transformed(const ovk::PtList& points, const ovk::Tran& t) {
  ovk::PtList out;
  out.reserve(points.size());
  for (const ovk::Pt& p : points) out.push_back(p * t);
  return out;
}

// A pen property outside 1 to 8 becomes pen 1.
int penOf(const ovk::Entity& e) {
  const int pen = e.property(ovk::kPropertyPen);
  return pen >= 1 && pen <= 8 ? pen : 1;
}

// Formats a spacing as C's "%f" does, without the locale.
std::string fixed6(double v) {
  // For example, 1/30 gives "0.033333". A conversion error gives "0.000000".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

class Converter {
 public:
  Converter(OutputGroup& group, double unitsPerMm) : group_(group), unitsPerMm_(unitsPerMm) {}

  // t maps the entity's coordinates into the drawing. depth bounds the recursion through blocks.
  // MText lines that are empty or hold only line feeds are skipped.
  void convert(ovk::Entity& e, const ovk::Tran& t, int depth) {
    if (depth > kMaxNesting) return;
    switch (e.type()) {
      case ovk::kTypeText:
        text(static_cast<ovk::TextEntity&>(e), t);
        return;
      case ovk::kTypeMText:
        for (auto& line : static_cast<ovk::MTextEntity&>(e).lines) {
          if (line->text().find_first_not_of('\n') != std::string::npos) text(*line, t);
        }
        return;
      case ovk::kTypeBlockRef: {
        auto& ref = static_cast<ovk::BlockRefEntity&>(e);
        if (ref.block != nullptr) {
          // The block base applies first, then the reference's own transform, then the outer
          // transform. Attributes get only the outer one.
          const ovk::Tran inner = ref.block->base * ref.transform() * t;
          for (const auto& child : ref.block->entities) convert(*child, inner, depth + 1);
        }
        for (const auto& attribute : ref.attributes) convert(*attribute, t, depth + 1);
        return;
      }
      case ovk::kTypeCompound: {
        auto& compound = static_cast<ovk::CompoundEntity&>(e);
        if (compound.block == nullptr) return;
        const ovk::Tran inner = compound.block->base * compound.objectTransform * t;
        for (const auto& child : compound.block->entities) convert(*child, inner, depth + 1);
        return;
      }
      default:
        break;
    }
    // Entities outside the geometry category produce no output.
    if (e.category() != ovk::kCategoryGeometry) return;
    if (e.type() == ovk::kTypePoint) {
      const ovk::PtList own = e.ownPoints();
      if (own.empty()) return;
      const ovk::Pt p = own.front() * t;
      // A point becomes a vertical mark one plotter unit tall, which is 0.025 drawing units at 40
      // units per mm.
      group_.addUnmerged({p, ovk::Pt{p.x, p.y + 1.0 / unitsPerMm_, p.z}}, penOf(e));
      return;
    }
    if (e.type() == ovk::kTypeHatch) {
      hatch(static_cast<ovk::HatchEntity&>(e), t);
      return;
    }
    // A display set is merged into its neighbours. Otherwise the own points are added unmerged
    // with the entity's pen.
    if (const ovk::PtSet* set = e.displayPoints()) {
      displaySet(*set, t, group_);
      return;
    }
    group_.addUnmerged(transformed(e.ownPoints(), t), penOf(e));
  }

 private:
  // Kinds 2 and 4 are one polyline. Kinds 3 and 5 are split by partSizes, and splitting stops at
  // the first negative size or one that overruns the points. Other kinds add nothing.
  static void displaySet(const ovk::PtSet& set, const ovk::Tran& t, OutputGroup& into) {
    if (set.kind == 2 || set.kind == 4) {
      into.merge(transformed(set.points, t));
    } else if (set.kind == 3 || set.kind == 5) {
      size_t at = 0;
      for (int size : set.partSizes) {
        if (size < 0 || static_cast<size_t>(size) > set.points.size() - at) break;
        ovk::PtList part(set.points.begin() + static_cast<std::ptrdiff_t>(at),
                         set.points.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(size)));
        into.merge(transformed(part, t));
        at += static_cast<size_t>(size);
      }
    }
  }

  // Boundary parts are always merged. SOLID patterns also get horizontal fill lines spaced at the
  // extent height divided by 300, so a height of 30 gives 0.1. The fill is computed in the hatch's
  // own placement, and t is applied afterward.
  void hatch(const ovk::HatchEntity& h, const ovk::Tran& t) {
    const ovk::Tran full = h.transform() * t;
    for (const ovk::Loop& loop : h.loops) {
      for (const ovk::PtList& part : loop) group_.merge(transformed(part, full));
    }
    if (h.patternName != "SOLID" && h.patternName != "_SOLID") return;
    ovk::HatchType fill("AAA");
    fill.addDefineString("0,0,0,0," + fixed6(h.extent().height() / 300.0));
    std::vector<ovk::Loop> loops;
    for (const ovk::Loop& loop : h.loops) {
      ovk::Loop placed;
      for (const ovk::PtList& part : loop) placed.push_back(transformed(part, h.transform()));
      loops.push_back(std::move(placed));
    }
    for (const ovk::PtSet& piece : fill.renderLoopsToPtsetsList(loops)) group_.merge(transformed(piece.points, t));
  }

  // For fontKind 1, the fill spacing is set to 1% of the text height, the text is regenerated, and
  // its fill pieces are merged. The strokes are joined only among themselves in a separate group
  // before being appended.
  void text(ovk::TextEntity& e, const ovk::Tran& t) {
    if (ovk::textStyle().fontKind == 1) {
      e.fillHatch.clearDefinitions();
      e.fillHatch.addDefineString("0,0,0,0," + fixed6(e.extent().height() * 0.01));
      e.fillHatch.name = "AAA";
      e.regenerate();
      for (const ovk::PtSet& piece : e.fillParts()) group_.merge(transformed(piece.points, t));
      e.fillHatch.name.clear();
    }
    OutputGroup strokes;
    for (const ovk::PtSet& stroke : e.strokes()) displaySet(stroke, t, strokes);
    group_.appendAll(std::move(strokes));
  }

  OutputGroup& group_;
  double unitsPerMm_;
};

// Plotter units of a drawing coordinate, truncated toward zero. A value a
// hair below a whole number (the floating error of the placement) counts as
// that number, or a point one unit above the origin would land on it.
int toUnits(double v, double unitsPerMm) {
  // For example, 0.0249999 mm at 40 units per mm is 0.999996 units, which rounds to 1 instead of
  // truncating to 0. -2.7 gives -2. The result is clamped to the int32 range.
  double u = v * unitsPerMm;
  const double nearest = std::round(u);
  if (std::fabs(u - nearest) < 1e-6) u = nearest;
  u = std::trunc(u);
  if (!(u > -2147483648.0)) return INT32_MIN;
  if (!(u < 2147483647.0)) return INT32_MAX;
  return static_cast<int>(u);
}

void appendInt(std::string& out, long long v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, end);
}

// If any print length is not positive, all three become 1 and nothing changes. For each point, h
// runs from left to right length across the width, and the point's distance from the top line is
// scaled by s / |h|. With s = l = 100 and r = 200, a point on the right edge 10 below the top ends
// up 5 below.
void keystone(std::vector<OutputGroup::Record>& records, const ovk::Rect& extent) {
  const ovk::PrintSettings& print = ovk::printSettings();
  double s = print.actualLength;
  double l = print.leftLength;
  double r = print.rightLength;
  if (s <= 0 || l <= 0 || r <= 0) s = l = r = 1.0;
  if (s == l && s == r) return;
  const double width = extent.right - extent.left;
  if (!extent.valid || width == 0.0 || extent.top - extent.bottom == 0.0) return;
  const double tol = ovk::resabs();
  for (OutputGroup::Record& rec : records) {
    for (ovk::Pt& p : rec.points) {
      const double t = (p.x - extent.left) / width;
      const double h = std::fabs(l - r) < tol ? l : l + (r - l) * t;
      if (std::fabs(h) < tol) continue;
      if (std::fabs(p.y - extent.top) >= tol) p.y = extent.top - std::fabs(p.y - extent.top) * s / std::fabs(h);
    }
  }
}

}  // namespace

std::string exportBytes(const ovk::Operation& operation, short source, const ExportPlacement& placement) {
  const ovk::Drawing& drawing = operation.drawing;
  // plotterUnits is truncated and capped at 1e9. The default of 40 applies when it is not positive
  // or truncates below 1.
  const double unitsPerMm = operation.plotterUnits > 0 && std::trunc(operation.plotterUnits) >= 1
                                ? std::trunc(std::min(operation.plotterUnits, 1e9))
                                : 40.0;
  OutputGroup group;
  Converter converter(group, unitsPerMm);
  // The pointer list, with null entries skipped, or all entities are drawn, but the extent is
  // always taken from all entities.
  if (source == kPointerListSource) {
    for (ovk::Entity* e : drawing.pointerList) {
      if (e != nullptr) converter.convert(*e, ovk::Tran{}, 0);
    }
  } else {
    for (const auto& e : drawing.entities) converter.convert(*e, ovk::Tran{}, 0);
  }
  const ovk::Rect extent = ovk::entityListRect(drawing.entities);

  // Placement and scale apply to the extent too, so the keystone step
  // measures the points against the box they now lie in.
  const ovk::PrintSettings& print = ovk::printSettings();
  // The placement origin, or else the extent's lower-left corner, moves to (0,0). Scaling follows
  // only when xScale is positive and yScale is nonzero.
  const double mx = placement.atPoint ? -placement.originX : -extent.left;
  const double my = placement.atPoint ? -placement.originY : -extent.bottom;
  const bool scaled = print.xScale > 0 && print.yScale != 0;
  const double sx = scaled ? print.xScale : 1.0;
  const double sy = scaled ? print.yScale : 1.0;
  auto place = [&](ovk::Pt& p) { p = {(p.x + mx) * sx, (p.y + my) * sy, p.z}; };
  std::vector<OutputGroup::Record>& records = group.records();
  for (OutputGroup::Record& rec : records) {
    for (ovk::Pt& p : rec.points) place(p);
  }
  ovk::Rect placed;
  if (extent.valid) {
    ovk::Pt a{extent.left, extent.bottom, 0};
    ovk::Pt b{extent.right, extent.top, 0};
    place(a);
    place(b);
    placed.add(a);
    placed.add(b);
  }
  keystone(records, placed);

  // Pen tracking starts at 1, and an SP is written whenever a record's pen differs from the
  // previous one.
  std::string out = "IN;;";
  bool any = false;
  for (const auto& rec : records) any = any || rec.alive;
  if (any) {
    out += "SP2;";
    int pen = 1;
    for (const auto& rec : records) {
      if (!rec.alive) continue;
      if (rec.pen != pen) {
        out += "SP";
        appendInt(out, rec.pen);
        out += ';';
        pen = rec.pen;
      }
      // A record with fewer than two points can still change the pen but draws nothing.
      if (rec.points.size() < 2) continue;
      // Points (0,0),(1,0),(1,1) at 40 units per mm become "PU0,0;PD40,0,40,40;".
      out += "PU";
      for (size_t i = 0; i < rec.points.size(); ++i) {
        appendInt(out, toUnits(rec.points[i].x, unitsPerMm));
        out += ',';
        appendInt(out, toUnits(rec.points[i].y, unitsPerMm));
        out += (i == 0 || i + 1 == rec.points.size()) ? ';' : ',';
        if (i == 0) out += "PD";
      }
    }
  }
  if (placement.atPoint) {
    out += "PU";
    // This final pen-up moves along x by |endX - originX| * xScale, converted at
    // kClosingUnitsPerMm.
    appendInt(out, toUnits(std::fabs(placement.endX - placement.originX) * print.xScale, kClosingUnitsPerMm));
    out += ",0;";
  }
  out += "PG;";
  // A second "PG;" pads an odd-length output to an even size.
  if (out.size() % 2 != 0) out += "PG;";
  return out;
}

// Returns false for an empty path or when there is no active operation. The bytes go to a mkstemp
// file next to the target, with writes retried after EINTR and partial writes continued. The file
// is set to 0644, synced, closed and renamed over path; on any failure the temporary file is
// removed and path is left as it was.
bool saveHpglFile(const char* path, short source, const ExportPlacement& placement) {
  if (path == nullptr || *path == '\0') return false;
  ovk::Operation* operation = ovk::activeOperation();
  if (operation == nullptr) return false;
  const std::string bytes = exportBytes(*operation, source, placement);
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fchmod(fd, 0644) == 0;
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so it runs even after an earlier failure.
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace ovhpgl
