#pragma once
// The settings dialog as data: one row per control (page, id, kind, key,
// items, rules for stored values that match no item) and the enabling rules.
// The model (dialog_model.h) and the Qt view both walk these tables; a key's
// type, section and file come from the one key table (config/settings_keys.def).
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings_keys.h"

namespace plotdesk::settings {

// Tabs in their order on screen.
enum class Page { Transfer, Pagination, Optimize, OptimizeOther, Ic, IcOther, ControlMac, Options, Label, Receipt };
inline constexpr int kPageCount = 10;

struct PageInfo {
  Page page;
  int titleId;   // string table id of the tab title
  int saveRank;  // pages are written in this order
};
std::span<const PageInfo> pages();
const PageInfo& pageInfo(Page page);

enum class Kind {
  Check,          // 1 ticked, 0 clear; only a stored 1 counts as ticked
  IntEdit,        // whole number within the key's range
  RealEdit,       // plain decimal number
  TextEdit,       // text (an address key is checked as an address)
  PathEdit,       // read-only folder text, changed by its "..." button
  IndexCombo,     // the item index is stored
  TextCombo,      // the item text is stored; only listed items can be chosen
  EditableCombo,  // the typed or chosen text is stored
  MappedCombo,    // each item stands for a stored value
  Radio,          // a group of radio buttons, each with its own id and value
  Hidden,         // not shown; the loaded value is written back unchanged
  Button,         // no key; its action is a hook
};

// What an index or mapped combo saves when nothing is selected.
enum class WhenNone {
  KeepLoaded,  // the loaded value, unchanged
  Value,       // Field::noneValue
};

struct Item {
  const char* text = nullptr;  // literal text, or nullptr when textId names it
  int textId = 0;              // string table id
  int value = 0;               // MappedCombo and Radio: the stored value
  int controlId = 0;           // Radio: the button's id
};

struct Field {
  Page page;
  int id;  // control id, unique within its page
  Kind kind;
  std::optional<KeyId> key;      // none for buttons
  const char* label = "";        // English label (labelId 0) ...
  int labelId = 0;               // ... or a string table id
  const char* group = nullptr;   // group box title, nullptr: none
  std::vector<Item> items = {};  // combos and radio groups
  int noMatchItem = -1;          // item selected when the stored value matches none (-1: none)
  WhenNone whenNone = WhenNone::KeepLoaded;
  int noneValue = 0;
  int saveOrder = 0;  // position in its page's write order
};

std::span<const Field> fields();
const Field* findField(Page page, int id);

// Dependents are enabled only while one of the masters is ticked (several
// rules on one control must all allow it).
struct FollowRule {
  Page page;
  std::vector<int> masters;
  std::vector<int> dependents;
};
std::span<const FollowRule> followRules();

// Dependents are enabled only while combo `combo` selects one of `items`.
struct SelectionRule {
  Page page;
  int combo;
  std::vector<int> items;  // -1 stands for the last item
  std::vector<int> dependents;
};
std::span<const SelectionRule> selectionRules();

// Ticking one clears the other.
struct Exclusion {
  Page page;
  int a, b;
};
std::span<const Exclusion> exclusions();

struct AlwaysDisabled {
  Page page;
  int id;
};
std::span<const AlwaysDisabled> alwaysDisabled();

// The transfer tab: which controls the chosen transfer type (and, for the
// controller link, the link type) enables. Controls in `transferControlled()`
// are enabled only when a row that matches lists them.
struct TransferRow {
  int transferType;  // 0: any type not listed elsewhere
  int linkType;      // -1: any
  std::vector<int> enabled;
};
std::span<const TransferRow> transferRows();
std::span<const int> transferControlled();
inline constexpr int kTransferTypeRadio = 1020;  // row id of the radio group
inline constexpr int kLinkTypeCombo = 1029;

// Which setting types a control kind can edit.
bool kindFitsKey(Kind kind, KeyType type);

}  // namespace plotdesk::settings
