#pragma once
// A program folder with fresh settings files and a dialog model over them.
#include <gtest/gtest.h>

#include <string>

#include "config/settings_store.h"
#include "platform/files.h"
#include "settings/dialog_model.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::settings::test {

class SettingsFixture {
 public:
  SettingsFixture() : store_(dir_.slash()) {}

  SettingsStore& store() { return store_; }
  const std::string& home() const { return home_; }
  // Stores `text` as it is, without the range check an operator gets.
  void put(KeyId key, const std::string& text) { ASSERT_TRUE(store_.writeText(keyInfo(key), text).ok()); }
  std::string stored(KeyId key) const { return SettingsStore(home_).readText(keyInfo(key)); }
  std::string file(SettingsFile f) const {
    auto content = readFile(store_.path(f));
    return content ? *content : std::string("<missing>");
  }

  DialogModel& load() {
    model_ = DialogModel({home_, {"/dev/ttyUSB0"}});
    model_.load(store_.snapshot());
    return model_;
  }
  DialogModel& model() { return model_; }
  bool save() { return model_.save(store_).ok(); }

 private:
  plotdesk::test::TempDir dir_;
  std::string home_ = dir_.slash();
  SettingsStore store_;
  DialogModel model_{{}};
};

}  // namespace plotdesk::settings::test
