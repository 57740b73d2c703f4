#pragma once
// The CAD kernel as the HPGL plug-in sees it.
//
// The plug-in never touches kernel internals: it creates entities, fills their
// point sets, adds them to the active drawing and walks the drawing's lists
// through this interface. The CAD program's own kernel sits behind it in the
// product; the in-memory kernel (ovhpgl/memkernel) implements it so the plug-in
// runs and is tested without that program. The kernel's original names are
// given in comments where they help to match a call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define OVK_API __attribute__((visibility("default")))

namespace ovk {

// Ov_Pt: a point in drawing units (millimetres).
struct Pt {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Ov_Vec.
struct Vec {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  // angle2D: direction in the x-y plane, radians.
  OVK_API double angle2D() const;
};

// Ov_Tran: a 2-D affine transform applied to row vectors, p' = p * T:
// x' = a x + c y + tx, y' = b x + d y + ty.
struct OVK_API Tran {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
  // This transform first, then `then`.
  Tran operator*(const Tran& then) const;
  Tran& operator*=(const Tran& then);
  bool isIdentity() const;
};
OVK_API Pt operator*(const Pt& p, const Tran& t);
OVK_API Tran translateTransf(const Vec& v);       // translate_transf
OVK_API Tran scaleTransf(double sx, double sy);   // scale_transf
OVK_API Tran rotateTransf(double angle);          // rotate_transf (radians)

// resabs: absolute tolerance of the kernel; same_point compares within it.
OVK_API double resabs();
OVK_API void setResabs(double tolerance);
OVK_API bool samePoint(const Pt& a, const Pt& b);

// Ov_Pt_List.
using PtList = std::vector<Pt>;
// merge_list: joins `other` onto `into` when one of its ends meets one of
// `into`'s ends (within resabs); `into` then holds the combined polyline.
// False, and `into` unchanged, when no ends meet or a list is empty.
OVK_API bool mergeList(PtList& into, const PtList& other);

// Ov_Pt_Set: a display point set. Kinds 2 and 4 hold one polyline; kinds 3
// and 5 hold several, whose sizes are in partSizes.
struct PtSet {
  int kind = 2;
  PtList points;
  std::vector<int> partSizes;
};

// Extent: first corner (left, top), second corner (right, bottom); y grows upwards.
struct Rect {
  bool valid = false;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  OVK_API void add(const Pt& p);
  OVK_API void add(const Rect& r);
  double width() const { return right - left; }
  double height() const { return top - bottom; }
};

// Category and type codes of entities.
inline constexpr int kCategoryGeometry = 6;
inline constexpr int kTypeLines = 24;
inline constexpr int kTypeCompound = 22;
inline constexpr int kTypeHatch = 44;
inline constexpr int kTypeBlockRef = 45;
inline constexpr int kTypeText = 88;
inline constexpr int kTypeMText = 97;
inline constexpr int kTypePoint = 98;
// Integer property that holds an entity's pen number.
inline constexpr int kPropertyPen = -205;

struct LineType {
  std::string name;
  double patternLength = 0.0;
  std::vector<double> elements;  // dashes positive, gaps negative
};

// An entity of the drawing. Colour, the further attribute, the line type and
// its scale are written directly by the kernel's users.
class OVK_API Entity {
 public:
  virtual ~Entity();
  virtual int category() const { return kCategoryGeometry; }
  virtual int type() const = 0;
  // Integer property by code; 0 when never set.
  virtual void setProperty(int code, int value);
  virtual int property(int code) const;
  virtual void setTransform(const Tran& t) { transform_ = t; }
  const Tran& transform() const { return transform_; }
  // Rebuilds what is derived from the entity's data (display points, strokes).
  virtual void regenerate() {}
  // The display point set; null when the entity has none.
  const PtSet* displayPoints() const { return display_ ? &*display_ : nullptr; }
  void setDisplayPoints(std::optional<PtSet> set) { display_ = std::move(set); }
  // The entity's own points in drawing coordinates.
  virtual PtList ownPoints() const { return {}; }
  virtual Rect extent() const;

  std::int64_t id = 0;  // 0 until the entity joins a drawing
  std::uint32_t colour = 0;  // red in the low byte; 0xFFFFFFFF is "none" (-1)
  int attribute = 0;
  const LineType* lineType = nullptr;
  double lineTypeScale = 1.0;

 protected:
  Tran transform_;
  std::optional<PtSet> display_;
  std::vector<std::pair<int, int>> properties_;
};

// A single point (type 98); it has no display point set.
class OVK_API PointEntity : public Entity {
 public:
  explicit PointEntity(Pt at) : at_(at) {}
  int type() const override { return kTypePoint; }
  PtList ownPoints() const override;
  Pt position() const;

 private:
  Pt at_;
};

// A polyline; regenerate() builds its display set (kind 2).
class OVK_API LinesEntity : public Entity {
 public:
  explicit LinesEntity(int count) : points_(static_cast<size_t>(count)) {}
  int type() const override { return kTypeLines; }
  // init of Ov_Pt_Set: copies `count` points (no more than were created).
  void init(int count, const Pt* points);
  void regenerate() override;
  PtList ownPoints() const override;

 private:
  PtList points_;
};

// A loop of a hatch: its boundary parts in order.
using Loop = std::vector<PtList>;

// Ov_Hatch_Type: a pattern of parallel lines, one definition string per line
// family: "angle,x0,y0,dx,dy" (degrees, drawing units); dy is the spacing.
class OVK_API HatchType {
 public:
  HatchType() = default;
  explicit HatchType(std::string name) : name(std::move(name)) {}
  void addDefineString(const std::string& definition);  // add_define_string
  void clearDefinitions() { definitions.clear(); }
  // render_loops_to_ptsets_list: fill lines clipped by the loops (even-odd),
  // one two-point set per piece, at most kMaxPieces of them.
  std::vector<PtSet> renderLoopsToPtsetsList(const std::vector<Loop>& loops) const;
  static constexpr std::size_t kMaxPieces = 20000;

  std::string name;
  std::vector<std::string> definitions;
};

class OVK_API HatchEntity : public Entity {
 public:
  int type() const override { return kTypeHatch; }
  Rect extent() const override;

  std::vector<Loop> loops;
  std::string patternName;
};

// A single-line text. regenerate() draws it with the stroke font: strokes()
// holds one set per stroke; with an outline font (text style font kind 1)
// fillParts() also holds the fill of its closed strokes by fillHatch.
class OVK_API TextEntity : public Entity {
 public:
  TextEntity(std::string text, std::string font, Pt origin, double height, double widthFactor, double angle);
  int type() const override { return kTypeText; }
  void regenerate() override;
  Rect extent() const override;
  const std::vector<PtSet>& strokes() const { return strokes_; }  // set_to_list of Ov_Pt_Sets
  const std::vector<PtSet>& fillParts() const { return fill_; }
  const std::string& text() const { return text_; }
  Pt origin() const { return origin_; }
  double height() const { return height_; }
  double angle() const { return angle_; }

  HatchType fillHatch;

 private:
  std::string text_;
  std::string font_;
  Pt origin_;
  double height_;
  double widthFactor_;
  double angle_;
  std::vector<PtSet> strokes_;
  std::vector<PtSet> fill_;
};

class OVK_API MTextEntity : public Entity {
 public:
  int type() const override { return kTypeMText; }
  void regenerate() override;
  Rect extent() const override;
  std::vector<std::unique_ptr<TextEntity>> lines;
};

struct Block {
  std::string name;
  Tran base;
  std::vector<std::unique_ptr<Entity>> entities;
};

// A reference to a block (type 45); transform() is the reference transform.
class OVK_API BlockRefEntity : public Entity {
 public:
  int type() const override { return kTypeBlockRef; }
  Rect extent() const override;
  const Block* block = nullptr;
  std::vector<std::unique_ptr<Entity>> attributes;
};

// A compound object (type 22) whose referenced object holds a block.
class OVK_API CompoundEntity : public Entity {
 public:
  int type() const override { return kTypeCompound; }
  Rect extent() const override;
  const Block* block = nullptr;  // the referenced object's block
  Tran objectTransform;          // the referenced object's transform
};

// A group that collects the next `waiting` new entities.
struct PendingGroup {
  int waiting = 0;
  std::vector<std::unique_ptr<Entity>> members;
};

// Ov_Drawing.
class OVK_API Drawing {
 public:
  // add_tail + deal_max_rect, by the kernel's rule for new objects: an entity
  // without an id gets objectCount + 1; then it joins the first pending group
  // (which moves to `groups` when its waiting count reaches 0), else the
  // open block, else the entity list, growing the extent.
  Entity* add(std::unique_ptr<Entity> entity);
  // delete_object: removes an entity from the entity list and the pointer list.
  bool remove(const Entity* entity);
  const LineType* findLineType(const std::string& name) const;

  std::vector<std::unique_ptr<Entity>> entities;  // the entity list
  std::vector<Entity*> pointerList;               // the second list (a selection)
  std::int64_t objectCount = 0;
  std::vector<std::unique_ptr<PendingGroup>> pendingGroups;
  std::vector<std::unique_ptr<PendingGroup>> groups;  // groups no longer waiting
  Block* openBlock = nullptr;
  Rect extent;
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<std::unique_ptr<LineType>> lineTypes;
};

// Ov_Operation: one open document of the CAD program.
struct Operation {
  Drawing drawing;
  double plotterUnits = 40.0;  // plotter units per drawing unit
};

// g_operation_list / g_active_operation: null when no document is open.
OVK_API Operation* activeOperation();
OVK_API void setActiveOperation(Operation* operation);

// g_text_style: font kind 1 is an outline font.
struct TextStyle {
  int fontKind = 0;
};
OVK_API TextStyle& textStyle();

// g_print_x_scale, g_print_y_scale, and the keystone lengths g_shijichang
// (actual), g_zuocechang (left side), g_youcechang (right side).
struct PrintSettings {
  double xScale = 0.0;
  double yScale = 0.0;
  double actualLength = 0.0;
  double leftLength = 0.0;
  double rightLength = 0.0;
};
OVK_API PrintSettings& printSettings();

// api_ov_create_line_type: creates (or redefines) a line type of the drawing.
OVK_API const LineType* createLineType(Drawing& drawing, const std::string& name, double patternLength,
                                       const std::vector<double>& elements);
// api_ov_create_lines: a polyline of `count` points; null when creation fails.
OVK_API std::unique_ptr<LinesEntity> createLines(int count);
// api_ov_create_text; null when creation fails.
OVK_API std::unique_ptr<TextEntity> createText(const std::string& text, const std::string& font, Pt origin,
                                               double height, double widthFactor, double angle);
// api_explode_text: one polyline entity per stroke of the text, added to the
// drawing; nullopt when an entity could not be created.
OVK_API std::optional<std::vector<Entity*>> explodeText(Drawing& drawing, const TextEntity& text);
// api_ov_get_entity_list_rect: the extent of an entity list.
OVK_API Rect entityListRect(const std::vector<std::unique_ptr<Entity>>& list);

// Stroke font used to draw texts (QKHZK.dat). Found at the path set here,
// else $OVHPGL_FONT, else next to the kernel library, else in
// ../share/plotdesk beside it. Without a font texts have no strokes;
// strokeFontStatus() says why.
OVK_API void setStrokeFontPath(const std::string& path);
OVK_API std::string strokeFontStatus();

// Fault injection for tests: entity creation fails once `n` more entities
// have been created (a negative n: never).
OVK_API void limitCreations(long n);

}  // namespace ovk
