// The dialog table itself and one generated round of tests per row: load and
// save of the key, range probes of number edits, and every combo item against
// its stored value.
#include "settings/dialog_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/numbers.h"
#include "settings/dialog_model.h"
#include "tests/settings/settings_fixture.h"

namespace plotdesk::settings {
namespace {

using test::SettingsFixture;

// Buttons carry no key. Every other field's key, looked up again by section and name, must be the
// same KeyInfo entry. It must have both a getter and a setter, and a type that fits the control
// kind.
TEST(DialogTable, EveryRowNamesAKeyOfTheKeyTableWithAFittingType) {
  for (const Field& f : fields()) {
    SCOPED_TRACE(std::to_string(f.id));
    if (f.kind == Kind::Button) {
      EXPECT_FALSE(f.key);
      continue;
    }
    ASSERT_TRUE(f.key);
    const KeyInfo& key = keyInfo(*f.key);
    const KeyInfo* byName = findKey(key.section, key.key);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, &key);
    EXPECT_TRUE(key.hasGetter && key.hasSetter) << key.key;
    EXPECT_TRUE(kindFitsKey(f.kind, key.type)) << key.key;
  }
}

// Each (page, id) pair appears once, and no key is edited by two fields. Every page counted by
// kPageCount has at least one field.
TEST(DialogTable, IdsAreUniquePerPageAndEveryPageHasControls) {
  std::set<std::pair<int, int>> seen;
  std::set<KeyId> keys;
  std::set<int> pagesWithFields;
  for (const Field& f : fields()) {
    EXPECT_TRUE(seen.insert({static_cast<int>(f.page), f.id}).second) << f.id;
    if (f.key) {
      EXPECT_TRUE(keys.insert(*f.key).second) << keyInfo(*f.key).key << " is edited twice";
    }
    pagesWithFields.insert(static_cast<int>(f.page));
  }
  EXPECT_EQ(pagesWithFields.size(), static_cast<size_t>(kPageCount));
}

// Combo-like kinds, which include Radio, have items and no other kind does. noMatchItem must be
// below the item count; it may be negative. Every id a rule names must exist, and follow-rule
// masters must be checks.
TEST(DialogTable, CombosHaveItemsAndRulesNameExistingControls) {
  for (const Field& f : fields()) {
    bool combo = f.kind == Kind::IndexCombo || f.kind == Kind::TextCombo || f.kind == Kind::MappedCombo ||
                 f.kind == Kind::EditableCombo || f.kind == Kind::Radio;
    EXPECT_EQ(combo, !f.items.empty()) << f.id;
    EXPECT_LT(f.noMatchItem, static_cast<int>(f.items.size())) << f.id;
  }
  auto exists = [](Page p, int id) { return findField(p, id) != nullptr; };
  for (const FollowRule& r : followRules()) {
    for (int id : r.masters) EXPECT_TRUE(exists(r.page, id) && findField(r.page, id)->kind == Kind::Check) << id;
    for (int id : r.dependents) EXPECT_TRUE(exists(r.page, id)) << id;
  }
  for (const SelectionRule& r : selectionRules()) {
    EXPECT_TRUE(exists(r.page, r.combo));
    for (int id : r.dependents) EXPECT_TRUE(exists(r.page, id)) << id;
  }
  for (const Exclusion& e : exclusions()) EXPECT_TRUE(exists(e.page, e.a) && exists(e.page, e.b));
  for (const AlwaysDisabled& d : alwaysDisabled()) EXPECT_TRUE(exists(d.page, d.id));
  for (int id : transferControlled()) EXPECT_TRUE(exists(Page::Transfer, id)) << id;
  // Every id a transfer row enables must be one of the ids that enabledOf compares, so no row
  // enables an id that is never checked.
  for (const TransferRow& r : transferRows()) {
    for (int id : r.enabled) EXPECT_NE(std::ranges::find(transferControlled(), id), transferControlled().end()) << id;
  }
}

// Indexes 0 to 68 are models, with sizes in their names; index 69 is "...". The model example
// saves these indexes as Machine_Type.
TEST(DialogTable, MachineModelsListSixtyNineModelsThenCustom) {
  const Field* f = findField(Page::Pagination, 1139);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->items.size(), 70u);
  EXPECT_STREQ(f->items[0].text, "MDL-01 (2500X1700)mm");
  EXPECT_STREQ(f->items[56].text, "MDL-57 (12000X900)mm");
  EXPECT_STREQ(f->items[68].text, "MDL-69 (1500X1200)mm");
  EXPECT_STREQ(f->items[69].text, "...");
}

// ---- generated per row ----

std::vector<const Field*> rowsOf(std::initializer_list<Kind> kinds) {
  // An empty kinds list means every keyed field. Buttons never appear because they have no key.
  std::vector<const Field*> out;
  for (const Field& f : fields()) {
    if (f.key && (kinds.size() == 0 || std::ranges::find(kinds, f.kind) != kinds.end())) out.push_back(&f);
  }
  return out;
}

std::string rowName(const testing::TestParamInfo<const Field*>& info) {
  // Key names are unique across fields, as checked above, so the generated test names do not
  // collide.
  return std::string(keyInfo(*info.param->key).key);
}

class EachRow : public testing::TestWithParam<const Field*> {
 protected:
  // gtest builds a new fixture object for each parameter, so every row starts from fresh files.
  SettingsFixture fx;
};

// A stored value other than the factory one, as an operator could choose it.
std::string sampleValue(const Field& f) {
  // A check flips its read default: "1" becomes "0" and anything else becomes "1". Int edits use
  // min + 1. An index combo uses its last index. A text combo uses its second-to-last item, so it
  // needs at least two items. A mapped combo uses its last item's value.
  const KeyInfo& key = keyInfo(*f.key);
  switch (f.kind) {
    case Kind::Check: return key.readDefault.text && std::string(key.readDefault.text) == "1" ? "0" : "1";
    case Kind::IntEdit: return formatInt(key.range.min + 1);
    case Kind::RealEdit: return "12.5";
    case Kind::TextEdit: return key.range.kind == ValueKind::Address ? "10.0.0.7" : "PG;|XY";
    case Kind::PathEdit: return "/srv/plots/out";
    case Kind::IndexCombo: return formatInt(static_cast<long long>(f.items.size()) - 1);
    case Kind::TextCombo: return f.items[f.items.size() - 2].text;
    case Kind::EditableCombo: return key.type == KeyType::INT ? "2" : "custom";
    case Kind::MappedCombo: return formatInt(f.items.back().value);
    case Kind::Radio: return "6";
    case Kind::Hidden: return key.type == KeyType::TEXT ? "x" : "3";
    case Kind::Button: break;
  }
  return "";
}

// The text the key's setter would store for `text`.
std::string asStored(const KeyInfo& key, const std::string& text) {
  // TEXT keys, and text the setter refuses, go in as typed. Other text goes in as the setter
  // formats it, so a load followed by an unchanged save can compare the same stored text.
  SettingsChanges c;
  if (key.type == KeyType::TEXT || !c.setParsed(key, text).ok()) return text;
  return c.values().front().second;
}

TEST_P(EachRow, LoadsAndSavesItsKeyUnchanged) {
  const Field& f = *GetParam();
  const KeyInfo& key = keyInfo(*f.key);
  const std::string sample = sampleValue(f);
  fx.put(*f.key, asStored(key, sample));
  // Page sizes must fit the model for it to stay chosen.
  if (f.page == Page::Pagination && f.id == 1139) {
    fx.put(KeyId::Page_Length, "1500");
    fx.put(KeyId::Page_Width, "1200");
  }
  // The value is read back through the fixture, so the comparison uses the stored form.
  const std::string before = fx.stored(*f.key);
  fx.load();
  ASSERT_TRUE(fx.save()) << key.key;
  // A sample Machine_Type of "3" is expected back as "69", the index of the "..." entry.
  if (f.kind == Kind::Hidden && *f.key == KeyId::Machine_Type) {
    EXPECT_EQ(fx.stored(*f.key), "69");  // the custom size entry's index goes with its name
  } else {
    EXPECT_EQ(fx.stored(*f.key), before) << key.key;
  }
}

class EachNumberEdit : public EachRow {};

TEST_P(EachNumberEdit, TakesItsRangeAndRefusesTheRest) {
  const Field& f = *GetParam();
  const KeyInfo& key = keyInfo(*f.key);
  struct Probe {
    std::string text;
    bool ok;
  };
  // Text that is not a number and empty text are refused for every number edit. Int edits are
  // probed one past each bound and at each bound. Real edits must accept "-2.25" and refuse "1e5".
  std::vector<Probe> probes = {{"abc", false}, {"", false}};
  if (f.kind != Kind::RealEdit) {
    probes.push_back({formatInt(key.range.min - 1), false});
    probes.push_back({formatInt(key.range.min), true});
    probes.push_back({formatInt(key.range.max), true});
    probes.push_back({formatInt(key.range.max + 1), false});
  } else {
    probes.push_back({"-2.25", true});
    probes.push_back({"1e5", false});
  }
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.text);
    // A fresh load for each probe, so an earlier probe's text cannot affect this one.
    DialogModel& m = fx.load();
    m.setText(f.page, f.id, p.text);
    auto problem = m.validate();
    // These ids, 1104 to 1131, are the stroke position edits. The model drops their bad input when
    // it is typed, so validate() finds nothing to report.
    if (f.page == Page::Optimize && f.id >= 1104 && f.id <= 1131) {
      // Stroke positions refuse a bad number as it is typed.
      EXPECT_FALSE(problem);
      continue;
    }
    EXPECT_EQ(!problem, p.ok);
    if (problem) {
      EXPECT_EQ(problem->page, f.page);
      EXPECT_EQ(problem->field, f.id);
      // The message must name the field's label and the allowed values, as in "Comport: ... (a
      // whole number from 1 to 4)".
      EXPECT_NE(problem->message.find(f.label), std::string::npos);
      EXPECT_NE(problem->message.find(allowedValuesText(key)), std::string::npos) << problem->message;
    }
  }
}

class EachCombo : public EachRow {};

TEST_P(EachCombo, EveryItemMatchesItsStoredValue) {
  const Field& f = *GetParam();
  for (size_t k = 0; k < f.items.size(); ++k) {
    SCOPED_TRACE(k);
    // The form each item is stored in: its index for an index combo, its mapped value for a mapped
    // combo, and its text otherwise.
    std::string stored = f.kind == Kind::IndexCombo    ? formatInt(static_cast<long long>(k))
                         : f.kind == Kind::MappedCombo ? formatInt(f.items[k].value)
                                                       : std::string(f.items[k].text);
    fx.put(*f.key, stored);
    // The model combo keeps a model only when the page sizes fit. The length is read from the text
    // after the last '(' and the width from the text after the last 'X', as in "(1100X1300)". The
    // "..." item needs no sizes.
    if (f.id == 1139 && f.page == Page::Pagination) {
      double length = 0, width = 0;
      std::string t = f.items[k].text;
      if (t != "...") {
        length = parseReal(t.substr(t.rfind('(') + 1));
        width = parseReal(t.substr(t.rfind('X') + 1));
        fx.put(KeyId::Page_Length, formatFixed(length));
        fx.put(KeyId::Page_Width, formatFixed(width));
      }
    }
    DialogModel& m = fx.load();
    EXPECT_EQ(m.state(f.page, f.id).index, static_cast<int>(k));
    // Choosing the item stores its value.
    fx.put(*f.key, f.kind == Kind::TextCombo ? "none of the items" : "99");
    m.select(f.page, f.id, static_cast<int>(k));
    ASSERT_TRUE(fx.save());
    EXPECT_EQ(fx.stored(*f.key), stored);
  }
}

// One round for every keyed field, named by its key.
INSTANTIATE_TEST_SUITE_P(Fields, EachRow, testing::ValuesIn(rowsOf({})), rowName);
// Number edits, and editable combos that store a number (the parallel port).
std::vector<const Field*> numberRows() {
  // Int and real edits, plus editable combos whose key holds an INT.
  std::vector<const Field*> out = rowsOf({Kind::IntEdit, Kind::RealEdit});
  for (const Field* f : rowsOf({Kind::EditableCombo})) {
    if (keyInfo(*f->key).type == KeyType::INT) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Fields, EachNumberEdit, testing::ValuesIn(numberRows()), rowName);
// Only fixed-item combos; editable combos and radios are left out.
INSTANTIATE_TEST_SUITE_P(Fields, EachCombo,
                         testing::ValuesIn(rowsOf({Kind::IndexCombo, Kind::TextCombo, Kind::MappedCombo})), rowName);

}  // namespace
}  // namespace plotdesk::settings
