#pragma once
// The settings dialog without a toolkit: loads every row of the dialog table
// from one settings snapshot, takes the operator's events, keeps the enabling
// rules, and saves every page as one batch commit after checking them all.
#include <optional>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "platform/result.h"
#include "settings/computer_scale.h"
#include "settings/dialog_table.h"

namespace plotdesk::settings {

struct FieldState {
  bool checked = false;  // Check
  std::string text;      // edits, editable combos, hidden values
  int index = -1;        // combos: the selected item, -1 none
  int value = 0;         // Radio: the chosen transfer type
  std::string loaded;    // the value as loaded, written back when nothing was chosen
};

struct DialogEnvironment {
  std::string programFolder;               // ends with '/'
  std::vector<std::string> serialDevices;  // offered beside "COM1".."COM8"
};

// Why "Save" wrote nothing: the page and field to show, and what to say.
struct SaveProblem {
  Page page;
  int field = 0;
  std::string message;
};

struct FolderRequest {
  std::string title;
  std::string start;
};

class DialogModel {
 public:
  explicit DialogModel(DialogEnvironment env);

  void load(const SettingsReader& settings);

  // Operator events; ids are control ids of `page`.
  void setChecked(Page page, int id, bool checked);
  void setText(Page page, int id, const std::string& text);
  void select(Page page, int id, int index);
  void clickRadio(Page page, int buttonId);
  // "..." folder buttons: what the picker shows, then the chosen folder
  // (an empty answer changes nothing).
  std::optional<FolderRequest> folderRequest(Page page, int buttonId) const;
  void folderChosen(Page page, int buttonId, const std::string& folder);
  // "..." scale buttons of the IC page: the dialog's start, then its result.
  std::optional<ComputerScale> scaleRequest(Page page, int buttonId) const;
  void scaleChosen(Page page, int buttonId, const ComputerScale& scale);

  const FieldState& state(Page page, int id) const;
  bool enabled(Page page, int id) const;
  // Item texts of a combo; items named by a string id come back empty
  // (the view translates them).
  std::vector<std::string> itemTexts(const Field& field) const;

  // The first field whose text cannot be stored, in tab order.
  std::optional<SaveProblem> validate() const;
  // Every key of every row, in the pages' write order; fails with the
  // first problem.
  Result<SettingsChanges> changes() const;
  // Validates, commits in one batch (each file written once, all or
  // nothing), then runs the after-save steps. On a problem nothing is written.
  Result<bool> save(SettingsStore& store, SaveProblem* problem = nullptr);
  bool saved() const { return saved_; }

 private:
  size_t rowOf(Page page, int id) const;
  FieldState& at(Page page, int id) { return states_[rowOf(page, id)]; }
  void applyModelRule();
  void strokeOrderEdited(int id, const std::string& text);
  Result<std::string> storedText(const Field& field, const FieldState& st) const;

  DialogEnvironment env_;
  std::vector<FieldState> states_;
  bool saved_ = false;
};

// Serial devices present on this machine (/dev/serial/by-id, ttyS, ttyUSB, ttyACM).
std::vector<std::string> listSerialDevices(const std::string& devFolder = "/dev");

}  // namespace plotdesk::settings
