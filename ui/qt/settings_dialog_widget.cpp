/*
 * Shows the settings model as a tabbed Qt dialog with one tab per settings page, built from the
 * static field table. Each control is registered in controls_ under its page and field id, and
 * each radio button under its own control id. Control signals push changes into
 * settings::DialogModel and then call refresh, which rewrites every control from the model's state
 * with its signals blocked and sets whether it is enabled. After each change, therefore, the
 * controls show what the model holds. Save first takes any unconfirmed edits, then lets the model
 * write the SettingsStore; on failure it moves to the reported field and shows the error.
 */
#include "ui/qt/settings_dialog_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/strings.h"

namespace plotdesk {

using settings::Field;
using settings::Kind;
using settings::Page;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Settings hold bytes; they are shown as UTF-8. A text goes back to the model
// only when the operator changed it, so bytes of another code page that show
// as replacement characters are never written back altered.
QString shown(const std::string& bytes) {
  // Passing the length explicitly keeps any bytes after an embedded NUL.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A non-zero labelId selects the translated string; otherwise the field's own UTF-8 label is used.
QString labelOf(const Field& f) { return f.labelId ? qs(plotdesk::tr(f.labelId)) : QString::fromUtf8(f.label); }

// Item texts; the few in the old code page (the Chinese font names) are shown
// as what they are, GB2312 bytes, when they are not UTF-8.
QStringList itemsOf(const settings::DialogModel& model, const Field& f) {
  QStringList out;
  std::vector<std::string> texts = model.itemTexts(f);
  for (size_t i = 0; i < texts.size(); ++i) {
    // The model may return more texts than the field lists items: with 2 items and 5 texts, the
    // last 3 are shown as the model's bytes, as is any item without a textId.
    if (i < f.items.size() && f.items[i].textId)
      out << qs(plotdesk::tr(f.items[i].textId));
    else
      out << shown(texts[i]);
  }
  return out;
}

constexpr int kScaleButtons[] = {1268, 1269};

// The "Computer Scale" dialog over its toolkit-free model.
bool runComputerScale(settings::ComputerScale& scale, QWidget* parent) {
  // The edits write straight into scale, so after Cancel it still holds the typed text; the caller
  // passes it to the model only when this returns true.
  QDialog dialog(parent);
  dialog.setWindowTitle("Computer Scale");
  auto* form = new QFormLayout(&dialog);
  auto* design = new QLineEdit(qs(scale.design));
  auto* actual = new QLineEdit(qs(scale.actual));
  auto* result = new QLineEdit;
  result->setReadOnly(true);
  design->setObjectName("1270");
  actual->setObjectName("1271");
  result->setObjectName("1273");
  form->addRow("Design Size(mm):", design);
  form->addRow("Actual Size(mm):", actual);
  form->addRow("Scale:", result);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  form->addRow(buttons);
  // Runs on every keystroke in either edit, recomputing the scale text and whether OK may be
  // pressed; it is also called once before the connections so the initial values are reflected.
  auto update = [&] {
    scale.design = design->text().toStdString();
    scale.actual = actual->text().toStdString();
    result->setText(qs(scale.scaleText()));
    ok->setEnabled(scale.okEnabled());
  };
  update();
  QObject::connect(design, &QLineEdit::textChanged, &dialog, update);
  QObject::connect(actual, &QLineEdit::textChanged, &dialog, update);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// The model is loaded before the pages are built because the combo items come from it; refresh at
// the end then puts the loaded values into the controls.
SettingsDialogWidget::SettingsDialogWidget(const std::string& programFolder, QWidget* parent)
    : QDialog(parent), folder_(programFolder), model_({programFolder, settings::listSerialDevices()}) {
  setWindowTitle("Setting");
  setObjectName("135");
  model_.load(SettingsStore(folder_).snapshot());
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget;
  tabs_->setObjectName("1018");
  for (const settings::PageInfo& p : settings::pages()) {
    auto* page = new QWidget;
    buildPage(p.page, page);
    tabs_->addTab(page, qs(plotdesk::tr(p.titleId)));
  }
  layout->addWidget(tabs_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* saveButton = new QPushButton("Save");
  saveButton->setObjectName("1011");
  // With autoDefault off, Enter in a line edit does not click Save or Cancel; QDialog would
  // otherwise make such a button the default.
  saveButton->setAutoDefault(false);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("1009");
  cancel->setAutoDefault(false);
  row->addWidget(saveButton);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(saveButton, &QPushButton::clicked, this, &SettingsDialogWidget::save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  refresh();
}

// Rows are counted first so each block's height is known at the moment it is placed.
void SettingsDialogWidget::buildPage(Page page, QWidget* into) {
  // Group boxes fill two columns, each going where fewer rows stand so far.
  std::map<std::string, int> groupRows;
  int topRows = 0;
  for (const Field& f : settings::fields()) {
    if (f.page != page || f.kind == Kind::Hidden) continue;
    if (f.group)
      ++groupRows[f.group];
    else
      ++topRows;
  }
  auto* outer = new QHBoxLayout(into);
  QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
  int height[2] = {0, 0};
  outer->addLayout(columns[0], 1);
  outer->addLayout(columns[1], 1);
  auto place = [&](QLayout* layout, QWidget* widget, int rows) {
    // Each block goes to the shorter column, and ties go to the left. For example, a top form of 3
    // rows makes the heights 4 and 0, so a 2-row group goes right (3); a 5-row group then also
    // goes right (9), and the next goes left.
    int c = height[1] < height[0] ? 1 : 0;
    if (layout)
      columns[c]->addLayout(layout);
    else
      columns[c]->addWidget(widget);
    height[c] += rows + 1;
  };
  // The ungrouped form exists only when the page has ungrouped fields; it is placed first, so it
  // heads the left column.
  QFormLayout* top = topRows > 0 ? new QFormLayout : nullptr;
  if (top) place(top, nullptr, topRows);
  std::map<std::string, QFormLayout*> groups;
  for (const Field& f : settings::fields()) {
    if (f.page != page || f.kind == Kind::Hidden) continue;
    QFormLayout* form = top;
    if (f.group) {
      auto it = groups.find(f.group);
      if (it == groups.end()) {
        auto* box = new QGroupBox(QString::fromUtf8(f.group));
        // Keying by a std::string copy of the group text makes fields whose group texts are equal
        // share one box.
        it = groups.emplace(f.group, new QFormLayout(box)).first;
        place(nullptr, box, groupRows[f.group]);
      }
      form = it->second;
    }
    QWidget* w = makeControl(f, into);
    ++counts_[static_cast<int>(page)];
    // Check boxes and radio groups carry their own labels and span the row; buttons get an empty
    // label so they line up with the field column.
    if (f.kind == Kind::Check || f.kind == Kind::Radio) {
      form->addRow(w);
    } else if (f.kind == Kind::Button) {
      form->addRow("", w);
    } else {
      form->addRow(labelOf(f), w);
    }
  }
  columns[0]->addStretch();
  columns[1]->addStretch();
}

QWidget* SettingsDialogWidget::makeControl(const Field& f, QWidget* parent) {
  const Page page = f.page;
  const int id = f.id;
  QWidget* w = nullptr;
  switch (f.kind) {
    case Kind::Check: {
      auto* box = new QCheckBox(labelOf(f), parent);
      connect(box, &QCheckBox::clicked, this, [this, page, id](bool on) {
        model_.setChecked(page, id, on);
        refresh();
      });
      w = box;
      break;
    }
    case Kind::IntEdit:
    case Kind::RealEdit:
    case Kind::TextEdit:
    case Kind::PathEdit: {
      auto* edit = new QLineEdit(parent);
      // A path edit is filled only through its folder button, so its editingFinished handler
      // returns at once.
      edit->setReadOnly(f.kind == Kind::PathEdit);
      connect(edit, &QLineEdit::editingFinished, this, [this, page, id, edit] {
        if (edit->isReadOnly()) return;
        pushText(page, id, edit->text());
        refresh();
      });
      w = edit;
      break;
    }
    case Kind::IndexCombo:
    case Kind::TextCombo:
    case Kind::MappedCombo:
    case Kind::EditableCombo: {
      auto* combo = new QComboBox(parent);
      combo->addItems(itemsOf(model_, f));
      combo->setEditable(f.kind == Kind::EditableCombo);
      // activated fires only on the operator's choice, not when refresh sets the index.
      connect(combo, &QComboBox::activated, this, [this, page, id](int index) {
        model_.select(page, id, index);
        refresh();
      });
      // Only the editable kind has a line edit, and typed text goes to the model through it.
      if (combo->lineEdit()) {
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, page, id, combo] {
          pushText(page, id, combo->currentText());
          refresh();
        });
      }
      w = combo;
      break;
    }
    case Kind::Radio: {
      auto* box = new QGroupBox(labelOf(f), parent);
      auto* row = new QHBoxLayout(box);
      for (const settings::Item& item : f.items) {
        auto* radio = new QRadioButton(QString::fromUtf8(item.text), box);
        radio->setObjectName(QString::number(item.controlId));
        // Each radio is registered under its item's control id; the group box is registered under
        // the field id below.
        const int button = item.controlId;
        connect(radio, &QRadioButton::clicked, this, [this, page, button] {
          model_.clickRadio(page, button);
          refresh();
        });
        row->addWidget(radio);
        controls_[{static_cast<int>(page), button}] = radio;
      }
      w = box;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(labelOf(f), parent);
      connect(button, &QPushButton::clicked, this, [this, &f] { buttonClicked(f); });
      w = button;
      break;
    }
    case Kind::Hidden: break;
  }
  if (w) {
    // A radio group box gets no object name, since its radios carry their control ids as names.
    if (f.kind != Kind::Radio) w->setObjectName(QString::number(id));
    controls_.emplace(std::make_pair(static_cast<int>(page), id), w);
  }
  return w;
}

QWidget* SettingsDialogWidget::control(Page page, int id) const {
  auto it = controls_.find({static_cast<int>(page), id});
  return it == controls_.end() ? nullptr : it->second;
}

int SettingsDialogWidget::controlCount(Page page) const {
  auto it = counts_.find(static_cast<int>(page));
  return it == counts_.end() ? 0 : it->second;
}

void SettingsDialogWidget::buttonClicked(const Field& f) {
  // The model decides what a button does; a button with neither request only refreshes.
  if (auto request = model_.folderRequest(f.page, f.id)) {
    QString chosen = QFileDialog::getExistingDirectory(this, qs(request->title), qs(request->start));
    // A cancelled chooser returns an empty string, which is passed on as well.
    model_.folderChosen(f.page, f.id, chosen.toStdString());
  } else if (auto scale = model_.scaleRequest(f.page, f.id)) {
    if (runComputerScale(*scale, this)) model_.scaleChosen(f.page, f.id, *scale);
  }
  refresh();
}

void SettingsDialogWidget::refresh() {
  for (const Field& f : settings::fields()) {
    QWidget* w = control(f.page, f.id);
    if (!w) continue;
    const settings::FieldState& st = model_.state(f.page, f.id);
    // Blocking signals keeps the values set here from reaching the handlers, which would write
    // them back into the model and refresh again.
    QSignalBlocker block(w);
    switch (f.kind) {
      case Kind::Check: static_cast<QCheckBox*>(w)->setChecked(st.checked); break;
      case Kind::IntEdit:
      case Kind::RealEdit:
      case Kind::TextEdit:
      case Kind::PathEdit: {
        auto* edit = static_cast<QLineEdit*>(w);
        // Comparing first leaves an unchanged edit's cursor and selection alone, since setText
        // resets them.
        if (edit->text() != shown(st.text)) edit->setText(shown(st.text));
        break;
      }
      case Kind::EditableCombo: static_cast<QComboBox*>(w)->setCurrentText(shown(st.text)); break;
      case Kind::IndexCombo:
      case Kind::TextCombo:
      case Kind::MappedCombo: static_cast<QComboBox*>(w)->setCurrentIndex(st.index); break;
      case Kind::Radio:
        for (const settings::Item& item : f.items) {
          QWidget* radio = control(f.page, item.controlId);
          QSignalBlocker blockRadio(radio);
          // The radio whose item value equals the field's state value is checked and the others
          // are cleared.
          static_cast<QRadioButton*>(radio)->setChecked(item.value == st.value);
        }
        break;
      default: break;
    }
    // Disabling a radio group box also disables the radios inside it.
    w->setEnabled(model_.enabled(f.page, f.id));
  }
}

void SettingsDialogWidget::pushText(Page page, int id, const QString& text) {
  // Comparing against the shown form means untouched bytes that are not valid UTF-8, such as
  // GB2312 text shown with replacement characters, are never converted and written back.
  if (text != shown(model_.state(page, id).text)) model_.setText(page, id, text.toStdString());
}

// Edits not yet confirmed (the focus is still in them) count too.
void SettingsDialogWidget::takeEdits() {
  for (const Field& f : settings::fields()) {
    QWidget* w = control(f.page, f.id);
    if (!w) continue;
    // Path edits are left out because they are read-only and their value is set only through the
    // model.
    if (f.kind == Kind::IntEdit || f.kind == Kind::RealEdit || f.kind == Kind::TextEdit) {
      pushText(f.page, f.id, static_cast<QLineEdit*>(w)->text());
    } else if (f.kind == Kind::EditableCombo) {
      pushText(f.page, f.id, static_cast<QComboBox*>(w)->currentText());
    }
  }
}

void SettingsDialogWidget::save() {
  // Edits still in focus are taken first, and refresh then shows the values the model accepted
  // before saving.
  takeEdits();
  refresh();
  SettingsStore store(folder_);
  // A field of 0 means there is no control to point at; the model fills in the page and field on
  // failure.
  settings::SaveProblem problem{Page::Transfer, 0, {}};
  auto result = model_.save(store, &problem);
  if (result) {
    accept();
    return;
  }
  if (problem.field != 0) {
    // The tab index is taken as the page's enum value.
    tabs_->setCurrentIndex(static_cast<int>(problem.page));
    if (QWidget* w = control(problem.page, problem.field)) w->setFocus();
  }
  QMessageBox::warning(this, qs(plotdesk::tr(IDS_ERROR)), qs(result.error()));
  // Saved but the kept print files could not be removed: the settings stand.
  if (model_.saved()) accept();
}

bool runSettingsDialog(const std::string& programFolder, QWidget* parent) {
  SettingsDialogWidget dialog(programFolder, parent);
  // True only when the dialog was accepted and the model saved; Cancel gives false.
  return dialog.exec() == QDialog::Accepted && dialog.model().saved();
}

}  // namespace plotdesk
