#pragma once
// Qt view of the settings dialog: each page is built from the dialog table
// (group boxes, form rows, one control per row), events go to the model and
// every control re-reads the model's state afterwards.
#include <QDialog>
#include <map>
#include <string>

#include "config/settings_store.h"
#include "settings/dialog_model.h"

class QTabWidget;

namespace plotdesk {

class SettingsDialogWidget final : public QDialog {
 public:
  explicit SettingsDialogWidget(const std::string& programFolder, QWidget* parent = nullptr);

  settings::DialogModel& model() { return model_; }
  QTabWidget* tabs() const { return tabs_; }
  // The control of row (page, id); radio buttons by their own ids.
  QWidget* control(settings::Page page, int id) const;
  int controlCount(settings::Page page) const;
  // "Save": checks every page, writes all or nothing, closes when written.
  void save();
  // Re-reads every control from the model.
  void refresh();

 private:
  void buildPage(settings::Page page, QWidget* into);
  QWidget* makeControl(const settings::Field& field, QWidget* parent);
  void buttonClicked(const settings::Field& field);
  void takeEdits();
  void pushText(settings::Page page, int id, const QString& text);

  std::string folder_;
  settings::DialogModel model_;
  QTabWidget* tabs_ = nullptr;
  std::map<std::pair<int, int>, QWidget*> controls_;
  std::map<int, int> counts_;
};

// Runs the dialog modally; true when it was closed with "Save".
bool runSettingsDialog(const std::string& programFolder, QWidget* parent = nullptr);

}  // namespace plotdesk
