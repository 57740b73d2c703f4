/*
 * Drives the settings dialog over the static field table: load fills one FieldState per table row
 * from a SettingsReader, the event methods edit those states, enabled evaluates the table's
 * disable, transfer, follow and selection rules against the current states, and save runs
 * validate, then changes, then one store commit. States are addressed by table row through rowOf,
 * so states_ stays the size of fields() and at() needs an id that has a row. It also lists the
 * serial devices the comport combo offers beyond its fixed items.
 */
#include "settings/dialog_model.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/files.h"
#include "platform/numbers.h"

namespace plotdesk::settings {

namespace {

// These ids must have rows in the table, because at() indexes states_ by rowOf, which returns
// states_.size() for an unknown id.
constexpr int kMachineCombo = 1139, kPageLength = 1129, kPageWidth = 1126;
constexpr int kSerialComport = 1047;
// 1037 is also the Channel edit of the Transfer page, so this id is only looked up together with
// Page::Options.
constexpr int kContinuePrintFile = 1037;
// The first to eighth stroke positions of the Optimize page; setText sends edits of these ids to
// strokeOrderEdited.
constexpr int kStrokeEdits[] = {1104, 1105, 1106, 1107, 1119, 1127, 1128, 1131};

// Links a "..." button to the path field it fills and to the title the folder picker shows.
struct FolderButton {
  Page page;
  int button, target;
  const char* title;
};
constexpr FolderButton kFolderButtons[] = {
    {Page::Transfer, 32847, 32846, "Please select Dir:"},
    {Page::Options, 1043, 1041, "Select the Directory you wish to Save Watcher Files..."},
};

// An IC "..." button, the hidden actual and design size rows the scale dialog reads and writes,
// and the offset edit that gets the resulting scale.
struct ScaleButton {
  int button, actual, design, scale;
};
// The X button works on 9011/9012 and writes into 1144; the Y button works on 9013/9014 and writes
// into 1141.
constexpr ScaleButton kScaleButtons[] = {{1268, 9011, 9012, 1144}, {1269, 9013, 9014, 1141}};

// Shortest fixed text that reads back as the same number (no exponent, which
// a real setting may not hold).
std::string realText(double v) {
  // A fixed-format double runs to a few hundred characters at its extremes, so 400 bytes leave
  // room; to_chars with no precision gives the shortest text that reads back exactly.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // The six-decimal form is used only when the conversion fails; normally 0.1 gives "0.1" and 2500
  // gives "2500".
  if (r.ec != std::errc()) return formatFixed(v, 6);
  return std::string(buf, r.ptr);
}

std::string loadedText(const SettingsReader& s, const KeyInfo& key) {
  // Real keys are re-rendered through realText so an edit never shows an exponent; other types
  // keep the reader's own formatting.
  if (key.type == KeyType::REAL || key.type == KeyType::REAL2) return realText(s.readReal(key));
  return s.readFormatted(key);
}

// One key's stored text through its typed setter, without a range check: a
// loaded value is written back as it was.
void putTyped(SettingsChanges& c, KeyId id, const std::string& text) {
  // The cases come from the key list: every PD_KEY whose S column is 1 becomes a case calling its
  // set_<Id> with the parsed text, and a key whose S column is 0 produces no case and reaches
  // default.
  switch (id) {
#define PD_PUT_INT(Id) c.set_##Id(parseInt(text))
#define PD_PUT_REAL(Id) c.set_##Id(parseReal(text))
#define PD_PUT_REAL2(Id) c.set_##Id(parseReal(text))
#define PD_PUT_TEXT(Id) c.set_##Id(text)
#define PD_CASE_1(Id, Type) \
  case KeyId::Id:           \
    PD_PUT_##Type(Id);      \
    break;
#define PD_CASE_0(Id, Type)
#define PD_KEY(Id, File, Section, Key, Type, Read, Created, G, S, Allowed) PD_CASE_##S(Id, Type)
#include "config/settings_keys.def"
#undef PD_KEY
#undef PD_CASE_0
#undef PD_CASE_1
#undef PD_PUT_INT
#undef PD_PUT_REAL
#undef PD_PUT_REAL2
#undef PD_PUT_TEXT
    // A key with no typed case is left out of the changes.
    default: break;
  }
}

bool isStrokeEdit(int id) { return std::ranges::find(kStrokeEdits, id) != std::end(kStrokeEdits); }

// The page length and width out of a model entry "NAME (LxW)mm".
bool modelSize(const std::string& entry, double& length, double& width) {
  // rfind takes the last '(', 'X' and ')', so the size comes from the trailing bracket; e.g.
  // "MDL-03 (1100X1300)mm" gives length 1100 and width 1300.
  size_t open = entry.rfind('('), x = entry.rfind('X'), close = entry.rfind(')');
  // An entry without that bracket, such as the final "..." item, returns false and leaves length
  // and width untouched.
  if (open == std::string::npos || x == std::string::npos || close == std::string::npos || !(open < x && x < close)) {
    return false;
  }
  length = parseReal(entry.substr(open + 1, x - open - 1));
  width = parseReal(entry.substr(x + 1, close - x - 1));
  return true;
}

}  // namespace

// One default FieldState per table row, in table order, so a row index addresses both fields() and
// states_.
DialogModel::DialogModel(DialogEnvironment env) : env_(std::move(env)), states_(fields().size()) {}

// The page is matched as well as the id, so an id used on two pages still resolves to the right
// row.
size_t DialogModel::rowOf(Page page, int id) const {
  const auto all = fields();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].page == page && all[i].id == id) return i;
  }
  // Radio buttons are addressed by their own ids too.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].page != page || all[i].kind != Kind::Radio) continue;
    for (const Item& item : all[i].items) {
      if (item.controlId == id) return i;
    }
  }
  return all.size();  // no such control; state() answers with an empty one
}

const FieldState& DialogModel::state(Page page, int id) const {
  static const FieldState none;
  size_t row = rowOf(page, id);
  // An unknown control gets a shared default state (unchecked, index -1, empty text) instead of a
  // failure.
  return row < states_.size() ? states_[row] : none;
}

std::vector<std::string> DialogModel::itemTexts(const Field& field) const {
  std::vector<std::string> out;
  // A null item text marks a string-id item and becomes an empty string.
  for (const Item& i : field.items) out.emplace_back(i.text ? i.text : "");
  // Only the Transfer comport combo gets the environment's device paths after its COM items, so
  // select() can reach indexes past the fixed items on this combo.
  if (field.page == Page::Transfer && field.id == kSerialComport) {
    for (const std::string& d : env_.serialDevices) out.push_back(d);
  }
  return out;
}

// Every row is reset before it is read, so a second load drops every unsaved edit; rows without a
// key, the buttons, keep the default state.
void DialogModel::load(const SettingsReader& settings) {
  const auto all = fields();
  for (size_t i = 0; i < all.size(); ++i) {
    const Field& f = all[i];
    FieldState& st = states_[i];
    st = FieldState{};
    if (!f.key) continue;
    const KeyInfo& key = keyInfo(*f.key);
    // The loaded text is kept for every keyed row, so a combo with nothing chosen can write back
    // exactly what was read.
    st.loaded = loadedText(settings, key);
    const int n = static_cast<int>(f.items.size());
    switch (f.kind) {
      // Only a stored 1 checks the box; 0, 2 or any other number reads as unchecked.
      case Kind::Check: st.checked = settings.readInt(key) == 1; break;
      case Kind::IndexCombo: {
        int v = settings.readInt(key);
        // An out-of-range value falls back to noMatchItem, which is -1, no selection, for the
        // IndexCombo rows in the table.
        st.index = v >= 0 && v < n ? v : f.noMatchItem;
        break;
      }
      case Kind::MappedCombo: {
        int v = settings.readInt(key);
        // The last item with the stored value wins; e.g. a LineWidth of 30 selects item 8
        // ("0.30mm"), while 31 matches nothing and keeps the no-match item 9.
        st.index = f.noMatchItem;
        for (int k = 0; k < n; ++k) {
          if (f.items[k].value == v) st.index = k;
        }
        break;
      }
      case Kind::TextCombo: {
        st.text = st.loaded;
        // The default is noMatchItem clamped to the last item, or -1; an item whose text equals
        // the loaded text then overrides it. E.g. Machine_Name has 70 items and no-match item 69,
        // so an unknown name selects "...".
        st.index = f.noMatchItem == -1 ? -1 : (f.noMatchItem < n ? f.noMatchItem : n - 1);
        for (int k = 0; k < n; ++k) {
          if (st.loaded == f.items[k].text) st.index = k;
        }
        break;
      }
      // The raw stored number is kept even if no button carries it; clickRadio later replaces it
      // with a button's value.
      case Kind::Radio: st.value = settings.readInt(key); break;
      default: st.text = st.loaded; break;
    }
  }
  // A model whose sizes were edited by more than 1 mm shows as a custom size.
  FieldState& model = at(Page::Pagination, kMachineCombo);
  const Field& modelField = *findField(Page::Pagination, kMachineCombo);
  const int custom = static_cast<int>(modelField.items.size()) - 1;
  double length = 0, width = 0;
  // Skipped with no selection, with the custom item already chosen, or when the entry has no size.
  // E.g. a 2500X1600 model with a stored length of 2502 differs by 2 and turns custom, while
  // 2500.8 keeps the model.
  if (model.index >= 0 && model.index != custom && modelSize(modelField.items[model.index].text, length, width)) {
    if (std::fabs(settings.Page_Length() - length) > 1.0 || std::fabs(settings.Page_Width() - width) > 1.0) {
      model.index = custom;
    }
  }
  // A fresh load clears the saved flag; only a successful save sets it again.
  saved_ = false;
}

void DialogModel::applyModelRule() {
  const Field& f = *findField(Page::Pagination, kMachineCombo);
  const FieldState& model = at(Page::Pagination, kMachineCombo);
  double length = 0, width = 0;
  // No selection or the custom last item leaves the length and width edits as the operator typed
  // them.
  if (model.index < 0 || model.index + 1 == static_cast<int>(f.items.size())) return;
  if (!modelSize(f.items[model.index].text, length, width)) return;
  // realText writes e.g. "2500" and not "2500.000000" into the edits.
  at(Page::Pagination, kPageLength).text = realText(length);
  at(Page::Pagination, kPageWidth).text = realText(width);
}

// Only Check rows react; unchecking touches nothing else, while checking clears the partner of
// every exclusion pair on the page, e.g. checking 1220 on OptimizeOther unchecks 1233.
void DialogModel::setChecked(Page page, int id, bool checked) {
  const Field* f = findField(page, id);
  if (!f || f->kind != Kind::Check) return;
  at(page, id).checked = checked;
  if (!checked) return;
  for (const Exclusion& e : exclusions()) {
    if (e.page != page) continue;
    if (e.a == id) at(page, e.b).checked = false;
    if (e.b == id) at(page, e.a).checked = false;
  }
}

void DialogModel::setText(Page page, int id, const std::string& text) {
  const Field* f = findField(page, id);
  if (!f) return;
  switch (f->kind) {
    case Kind::IntEdit:
    case Kind::RealEdit:
    case Kind::TextEdit:
    case Kind::EditableCombo: break;
    // Text from the view is ignored for kinds the operator cannot type into.
    default: return;  // read-only, hidden and chosen-only controls
  }
  // Stroke positions take the swap path below instead of a plain store.
  if (page == Page::Optimize && isStrokeEdit(id)) return strokeOrderEdited(id, text);
  at(page, id).text = text;
}

// Stroke positions hold a pen order: a number 1..8 typed into one position
// trades places with the first other position holding it; anything else
// restores the position's value. Works on whatever the file held, so it never
// makes a duplicate of its own.
void DialogModel::strokeOrderEdited(int id, const std::string& text) {
  FieldState& edited = at(Page::Optimize, id);
  // Text the key's validation rejects is dropped, so every position keeps its value.
  if (validateValue(keyInfo(*findField(Page::Optimize, id)->key), text).ok() == false) return;
  const std::string old = edited.text;
  // The same text again changes nothing; a different spelling of the same number, such as "03" for
  // "3", still goes on and is stored.
  if (parseInt(text) == parseInt(old) && text == old) return;
  // Example: positions one to three hold 1, 2 and 3; typing 3 into position one gives position
  // three the old 1. Only the first holder trades, and empty positions are passed over.
  for (int other : kStrokeEdits) {
    if (other == id) continue;
    FieldState& st = at(Page::Optimize, other);
    if (parseInt(st.text) == parseInt(text) && !st.text.empty()) {
      st.text = old;
      break;
    }
  }
  edited.text = text;
}

// Only combos are selectable; -1 clears the choice, and an index past the item texts, appended
// devices included, is ignored.
void DialogModel::select(Page page, int id, int index) {
  const Field* f = findField(page, id);
  if (!f) return;
  if (f->kind != Kind::IndexCombo && f->kind != Kind::TextCombo && f->kind != Kind::MappedCombo &&
      f->kind != Kind::EditableCombo) {
    return;
  }
  const std::vector<std::string> texts = itemTexts(*f);
  if (index < -1 || index >= static_cast<int>(texts.size())) return;
  FieldState& st = at(page, id);
  // An editable combo keeps no index: picking copies the item text into its edit, so a chosen
  // device path becomes the comport text, and -1 leaves the text alone.
  if (f->kind == Kind::EditableCombo) {
    if (index >= 0) st.text = texts[index];
    return;
  }
  st.index = index;
  // The shown text follows the choice; storedText still writes the item text found by index.
  if (f->kind == Kind::TextCombo && index >= 0) st.text = texts[index];
  // Choosing a machine model pushes its size into the length and width edits.
  if (page == Page::Pagination && id == kMachineCombo) applyModelRule();
}

void DialogModel::clickRadio(Page page, int buttonId) {
  // rowOf also matches a radio button's own id, which leads from the button to its Radio row.
  size_t row = rowOf(page, buttonId);
  if (row >= states_.size()) return;
  const Field& f = fields()[row];
  if (f.kind != Kind::Radio) return;
  for (const Item& item : f.items) {
    // The row takes the clicked button's value, e.g. button 1022 stores 2.
    if (item.controlId == buttonId) states_[row].value = item.value;
  }
}

std::optional<FolderRequest> DialogModel::folderRequest(Page page, int buttonId) const {
  for (const FolderButton& b : kFolderButtons) {
    // The picker starts at the target path field's current text, whether loaded or edited.
    if (b.page == page && b.button == buttonId) return FolderRequest{b.title, state(page, b.target).text};
  }
  return std::nullopt;
}

void DialogModel::folderChosen(Page page, int buttonId, const std::string& folder) {
  // An empty answer is a cancelled picker and leaves the path as it was.
  if (folder.empty()) return;
  for (const FolderButton& b : kFolderButtons) {
    if (b.page == page && b.button == buttonId) at(page, b.target).text = folder;
  }
}

std::optional<ComputerScale> DialogModel::scaleRequest(Page page, int buttonId) const {
  if (page != Page::Ic) return std::nullopt;
  for (const ScaleButton& b : kScaleButtons) {
    if (b.button == buttonId) {
      // The dialog opens on the hidden design and actual sizes of the matching axis, which open()
      // formats with two decimals.
      return ComputerScale::open(parseReal(state(page, b.design).text), parseReal(state(page, b.actual).text));
    }
  }
  return std::nullopt;
}

void DialogModel::scaleChosen(Page page, int buttonId, const ComputerScale& scale) {
  // An answer whose OK would be disabled, a size not above zero, changes nothing.
  if (page != Page::Ic || !scale.okEnabled()) return;
  for (const ScaleButton& b : kScaleButtons) {
    if (b.button != buttonId) continue;
    // Sizes are parsed again and stored through realText, e.g. "100.00" becomes "100", and the
    // offset edit gets the six-decimal scale, e.g. "1.020408".
    at(page, b.design).text = realText(parseReal(scale.design));
    at(page, b.actual).text = realText(parseReal(scale.actual));
    at(page, b.scale).text = scale.scaleText();
  }
}

// Any failing rule disables the control: the fixed list, then the transfer rows, then follow
// rules, then selection rules; a control that no rule names stays enabled.
bool DialogModel::enabled(Page page, int id) const {
  for (const AlwaysDisabled& d : alwaysDisabled()) {
    if (d.page == page && d.id == id) return false;
  }
  if (page == Page::Transfer && std::ranges::find(transferControlled(), id) != transferControlled().end()) {
    const int type = state(page, kTransferTypeRadio).value;
    const int link = state(page, kLinkTypeCombo).index;
    bool listed = false;
    // Rows of type 0 apply only when no row names the current type; with the table as given that
    // is type 3, where 1033 passes and 1031 needs link type 0.
    for (const TransferRow& r : transferRows()) listed = listed || r.transferType == type;
    bool allowed = false;
    for (const TransferRow& r : transferRows()) {
      bool typeMatches = r.transferType == type || (r.transferType == 0 && !listed);
      // A row link type of -1 matches any link, including no selection (-1).
      bool linkMatches = r.linkType == -1 || r.linkType == link;
      if (typeMatches && linkMatches && std::ranges::find(r.enabled, id) != r.enabled.end()) allowed = true;
    }
    if (!allowed) return false;
  }
  // A dependent needs at least one of a rule's masters checked, and every rule naming it must
  // pass, e.g. 1101 on Optimize needs both 1089 and 1099 checked.
  for (const FollowRule& r : followRules()) {
    if (r.page != page || std::ranges::find(r.dependents, id) == r.dependents.end()) continue;
    bool any = false;
    for (int m : r.masters) any = any || state(page, m).checked;
    if (!any) return false;
  }
  for (const SelectionRule& r : selectionRules()) {
    if (r.page != page || std::ranges::find(r.dependents, id) == r.dependents.end()) continue;
    const Field* combo = findField(page, r.combo);
    const int index = state(page, r.combo).index;
    const int last = static_cast<int>(combo->items.size()) - 1;
    bool match = false;
    // A -1 in the rule means the combo's last item; e.g. 1129 and 1126 open only while the custom
    // "..." model (index 69) is selected.
    for (int item : r.items) match = match || (item == -1 ? index == last : index == item);
    if (!match) return false;
  }
  return true;
}

// Gives the text a row writes to its key, or, for kinds the operator types into, the key's
// validation error prefixed with the field label.
Result<std::string> DialogModel::storedText(const Field& f, const FieldState& st) const {
  const KeyInfo& key = keyInfo(*f.key);
  switch (f.kind) {
    case Kind::Check: return std::string(st.checked ? "1" : "0");
    case Kind::IntEdit:
    case Kind::RealEdit:
    case Kind::TextEdit:
    case Kind::PathEdit:
    case Kind::EditableCombo: {
      if (Status s = validateValue(key, st.text); !s) return fail(std::string(f.label) + " " + s.error());
      return st.text;
    }
    case Kind::IndexCombo:
      if (st.index >= 0) return formatInt(st.index);
      // With nothing selected, whenNone chooses between the row's fixed noneValue and the text as
      // loaded, so an untouched unknown value goes back unchanged.
      return f.whenNone == WhenNone::Value ? formatInt(f.noneValue) : st.loaded;
    case Kind::MappedCombo:
      if (st.index >= 0) return formatInt(f.items[st.index].value);
      return f.whenNone == WhenNone::Value ? formatInt(f.noneValue) : st.loaded;
    // With nothing selected the loaded text goes back as it was read.
    case Kind::TextCombo: return st.index >= 0 ? std::string(f.items[st.index].text) : st.loaded;
    case Kind::Radio: return formatInt(st.value);
    case Kind::Hidden: return st.text;
    case Kind::Button: break;
  }
  return fail("no value");
}

// Pages are checked in pages() order and rows in table order within a page, so the first problem
// found is the one reported.
std::optional<SaveProblem> DialogModel::validate() const {
  const auto all = fields();
  for (const PageInfo& p : pages()) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].page != p.page || !all[i].key) continue;
      auto text = storedText(all[i], states_[i]);
      if (!text) return SaveProblem{p.page, all[i].id, text.error()};
    }
  }
  return std::nullopt;
}

// Validation is repeated so changes() can be used alone; keyed rows are then ordered by their
// page's saveRank and, within a page, by saveOrder.
Result<SettingsChanges> DialogModel::changes() const {
  if (auto problem = validate()) return fail(problem->message);
  const auto all = fields();
  std::vector<size_t> order;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].key) order.push_back(i);
  }
  // stable_sort keeps table order for rows whose rank and saveOrder are equal.
  std::ranges::stable_sort(order, [&](size_t a, size_t b) {
    int ra = pageInfo(all[a].page).saveRank, rb = pageInfo(all[b].page).saveRank;
    return ra != rb ? ra < rb : all[a].saveOrder < all[b].saveOrder;
  });
  SettingsChanges c;
  for (size_t i : order) {
    const Field& f = all[i];
    // validate() above has accepted every keyed row, so this result holds text.
    std::string text = *storedText(f, states_[i]);
    if (f.kind == Kind::Hidden || f.kind == Kind::Radio || f.kind == Kind::IndexCombo || f.kind == Kind::MappedCombo ||
        f.kind == Kind::TextCombo) {
      // Edit kinds below go through setParsed, and any failure there aborts the whole batch.
      putTyped(c, *f.key, text);  // chosen or loaded values go back as they are
    } else if (Status s = c.setParsed(keyInfo(*f.key), text); !s) {
      return fail(std::string(f.label) + " " + s.error());
    }
  }
  // The model's index goes with its name.
  const FieldState& model = state(Page::Pagination, kMachineCombo);
  // Machine_Type, a Hidden row, was already written with its loaded text; here it is set again to
  // the selected model's index so index and name agree.
  if (model.index >= 0) c.set_Machine_Type(model.index);
  // Errors from the typed setters surface through firstError, and any one of them fails the whole
  // result.
  if (!c.firstError().empty()) return fail(c.firstError());
  return c;
}

Result<bool> DialogModel::save(SettingsStore& store, SaveProblem* problem) {
  // Validation runs first so the caller learns the failing page and field through problem; after
  // it, changes() can fail only on parsing or setter errors.
  if (auto found = validate()) {
    if (problem) *problem = *found;
    return fail(found->message);
  }
  auto c = changes();
  if (!c) return fail(c.error());
  if (Status s = store.commit(*c); !s) return fail(s.error());
  // saved_ is set only after the commit succeeds.
  saved_ = true;
  // Continuing old print files is switched on by starting afresh: the kept
  // files of the last run go.
  if (state(Page::Options, kContinuePrintFile).checked) {
    // The folder name is appended to programFolder() with no separator added, and a missing folder
    // is not an error.
    const std::string folder = store.programFolder() + "ContinueFile_Folder";
    if (folderExists(folder)) {
      // The settings are already committed, so saved_ stays true even when deleting the folder
      // fails.
      if (Status s = deleteTree(folder); !s) return fail("the settings were saved, but " + s.error());
    }
  }
  return true;
}

// By-id links come first, sorted by name, then the numbered ttyS, ttyUSB and ttyACM nodes; a
// folder that cannot be opened adds nothing.
std::vector<std::string> listSerialDevices(const std::string& devFolder) {
  std::vector<std::string> out;
  const std::string byId = devFolder + "/serial/by-id";
  if (DIR* d = ::opendir(byId.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // Leaves out '.', '..' and other dot entries.
      if (e->d_name[0] != '.') out.push_back(byId + "/" + e->d_name);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  std::vector<std::string> ttys;
  if (DIR* d = ::opendir(devFolder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        // Only the prefix followed by digits alone matches, e.g. ttyUSB0 but not ttyUSB or ttyS0a.
        if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix &&
            n.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
          ttys.push_back(devFolder + "/" + std::string(n));
        }
      }
    }
    ::closedir(d);
  }
  // Natural order: ttyS2 before ttyS10.
  std::sort(ttys.begin(), ttys.end(), [](const std::string& a, const std::string& b) {
    // Shorter paths come first, so ttyS2 precedes ttyS10, and across prefixes length also wins,
    // e.g. ttyS9 before ttyACM0.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  out.insert(out.end(), ttys.begin(), ttys.end());
  return out;
}

}  // namespace plotdesk::settings
