// Entities, the drawing and the kernel's global state.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "ovhpgl/kernel/kernel.h"

namespace ovk {
namespace {

// The process-wide active document; null until a host sets it.
std::atomic<Operation*> g_activeOperation{nullptr};
// -1 means no creation limit.
std::atomic<long> g_creationsLeft{-1};

// Counts one creation against the test limit; false when it is used up.
bool mayCreate() {
  // Zero refuses the creation; a positive count is decremented by compare-and-swap, which reloads
  // `left` on failure and retries. With limitCreations(2), two creations succeed and the third
  // fails.
  long left = g_creationsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (g_creationsLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

Rect boxOf(const PtList& points) {
  // An empty list leaves the default rect, which is not valid.
  Rect r;
  for (const Pt& p : points) r.add(p);
  return r;
}

}  // namespace

Entity::~Entity() = default;

// An existing code is overwritten in place; a new code is appended.
void Entity::setProperty(int code, int value) {
  for (auto& [c, v] : properties_) {
    if (c == code) {
      v = value;
      return;
    }
  }
  properties_.emplace_back(code, value);
}

int Entity::property(int code) const {
  for (const auto& [c, v] : properties_) {
    if (c == code) return v;
  }
  // An unset property reads as 0, the same value as one explicitly set to 0.
  return 0;
}

Rect Entity::extent() const {
  // The display set, when present, takes precedence over the entity's own points.
  if (display_) return boxOf(display_->points);
  return boxOf(ownPoints());
}

Pt PointEntity::position() const { return at_ * transform_; }
PtList PointEntity::ownPoints() const { return {position()}; }

void LinesEntity::init(int count, const Pt* points) {
  // Copies no more than the size given at creation, and nothing for a negative count: created with
  // 3 points, init(5, p) copies 3. Points not copied keep their previous values.
  const size_t n = std::min(points_.size(), static_cast<size_t>(std::max(count, 0)));
  std::copy(points, points + n, points_.begin());
}

PtList LinesEntity::ownPoints() const {
  PtList out;
  out.reserve(points_.size());
  for (const Pt& p : points_) out.push_back(p * transform_);
  return out;
}

// The display set is a snapshot of the transformed points, so it must be rebuilt after init or
// setTransform.
void LinesEntity::regenerate() {
  PtSet set;
  set.kind = 2;
  set.points = ownPoints();
  display_ = std::move(set);
}

Rect HatchEntity::extent() const {
  Rect r;
  for (const Loop& loop : loops) {
    for (const PtList& part : loop) {
      for (const Pt& p : part) r.add(p * transform_);
    }
  }
  return r;
}

void MTextEntity::regenerate() {
  for (auto& line : lines) line->regenerate();
}

Rect MTextEntity::extent() const {
  Rect r;
  for (const auto& line : lines) r.add(line->extent());
  return r;
}

namespace {
// Blocks nested deeper than this are taken as referring to themselves.
constexpr int kMaxBlockNesting = 64;
// Per-thread depth of nested blockExtent calls, since extents of nested block references recurse
// through here.
thread_local int t_blockNesting = 0;

Rect blockExtent(const Block* block, const Tran& t) {
  Rect r;
  // Beyond 64 levels the block contributes nothing, which ends the recursion when a block refers
  // to itself.
  if (block == nullptr || t_blockNesting >= kMaxBlockNesting) return r;
  // The guard object undoes the depth increment on every exit from the function.
  struct Nest {
    Nest() { ++t_blockNesting; }
    ~Nest() { --t_blockNesting; }
  } nest;
  for (const auto& e : block->entities) {
    const Rect inner = e->extent();
    if (!inner.valid) continue;
    // All four corners are transformed so that the box still encloses the entity under rotation.
    for (const Pt& corner : {Pt{inner.left, inner.bottom, 0}, Pt{inner.right, inner.bottom, 0},
                             Pt{inner.left, inner.top, 0}, Pt{inner.right, inner.top, 0}}) {
      r.add(corner * t);
    }
  }
  return r;
}
}  // namespace

Rect BlockRefEntity::extent() const {
  // Under the row-vector convention, the block's base transform applies first and the reference
  // transform second.
  Rect r = block ? blockExtent(block, block->base * transform_) : Rect{};
  for (const auto& a : attributes) r.add(a->extent());
  return r;
}

Rect CompoundEntity::extent() const { return block ? blockExtent(block, block->base * objectTransform) : Rect{}; }

Entity* Drawing::add(std::unique_ptr<Entity> entity) {
  if (!entity) return nullptr;
  // An entity without an id gets objectCount + 1; one that already has an id keeps it, and the
  // count does not advance.
  if (entity->id == 0) entity->id = ++objectCount;
  Entity* raw = entity.get();
  // Only the front pending group collects entities; it takes priority over the open block and the
  // entity list.
  if (!pendingGroups.empty()) {
    PendingGroup& group = *pendingGroups.front();
    group.members.push_back(std::move(entity));
    // The test uses <= 0, so a group created with waiting 0 closes on its first member.
    if (--group.waiting <= 0) {
      groups.push_back(std::move(pendingGroups.front()));
      pendingGroups.erase(pendingGroups.begin());
    }
    return raw;
  }
  if (openBlock != nullptr) {
    openBlock->entities.push_back(std::move(entity));
    return raw;
  }
  // Only entities that reach the top-level list grow the drawing's extent.
  extent.add(raw->extent());
  entities.push_back(std::move(entity));
  return raw;
}

bool Drawing::remove(const Entity* entity) {
  // The pointer-list entry is removed even when the entity is not in the entity list.
  std::erase(pointerList, entity);
  auto it = std::find_if(entities.begin(), entities.end(), [entity](const auto& e) { return e.get() == entity; });
  if (it == entities.end()) return false;
  // Erasing destroys the entity, so any pointer still held to it becomes invalid.
  entities.erase(it);
  return true;
}

const LineType* Drawing::findLineType(const std::string& name) const {
  for (const auto& lt : lineTypes) {
    // The first type with the name is returned.
    if (lt->name == name) return lt.get();
  }
  return nullptr;
}

Operation* activeOperation() { return g_activeOperation.load(); }
void setActiveOperation(Operation* operation) { g_activeOperation.store(operation); }

TextStyle& textStyle() {
  // Function-local statics give one style and one set of print settings per process.
  static TextStyle style;
  return style;
}

PrintSettings& printSettings() {
  static PrintSettings settings;
  return settings;
}

// Any negative n is stored as -1, meaning no limit.
void limitCreations(long n) { g_creationsLeft.store(n < 0 ? -1 : n); }

const LineType* createLineType(Drawing& drawing, const std::string& name, double patternLength,
                               const std::vector<double>& elements) {
  // An existing type is redefined in place and does not count against the creation limit.
  LineType* type = const_cast<LineType*>(drawing.findLineType(name));
  if (type == nullptr) {
    if (!mayCreate()) return nullptr;
    drawing.lineTypes.push_back(std::make_unique<LineType>());
    type = drawing.lineTypes.back().get();
    type->name = name;
  }
  type->patternLength = patternLength;
  type->elements = elements;
  return type;
}

std::unique_ptr<LinesEntity> createLines(int count) {
  // A negative count fails without using up a creation.
  if (count < 0 || !mayCreate()) return nullptr;
  return std::make_unique<LinesEntity>(count);
}

std::unique_ptr<TextEntity> createText(const std::string& text, const std::string& font, Pt origin, double height,
                                       double widthFactor, double angle) {
  if (!mayCreate()) return nullptr;
  return std::make_unique<TextEntity>(text, font, origin, height, widthFactor, angle);
}

std::optional<std::vector<Entity*>> explodeText(Drawing& drawing, const TextEntity& text) {
  std::vector<Entity*> made;
  for (const PtSet& stroke : text.strokes()) {
    std::unique_ptr<LinesEntity> lines = createLines(static_cast<int>(stroke.points.size()));
    // On failure, the strokes already added stay in the drawing, but their pointers are not
    // returned.
    if (!lines) return std::nullopt;
    lines->init(static_cast<int>(stroke.points.size()), stroke.points.data());
    lines->regenerate();
    made.push_back(drawing.add(std::move(lines)));
  }
  return made;
}

Rect entityListRect(const std::vector<std::unique_ptr<Entity>>& list) {
  Rect r;
  // Entities whose extent is not valid are passed to Rect::add like any other.
  for (const auto& e : list) r.add(e->extent());
  return r;
}

}  // namespace ovk
