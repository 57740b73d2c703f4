/*
 * Builds the Qt dialog for choosing the program's mode: a painted banner, a connect-type group
 * with three radio buttons and an IP edit, five mode buttons and a notice, each kept in controls_
 * under its ModeChooserDialog id. The widget makes no decisions itself. Button clicks go to the
 * attached logic through onButton, and the logic fills and changes the controls through setText,
 * setChecked, setEnabled, showMessage and close. runModeChooser wires the two, has the logic set
 * the controls' starting state before the dialog is shown, and returns the logic's choice as an
 * int.
 */
#include "ui/qt/mode_chooser_widget.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/strings.h"

namespace plotdesk {

namespace {
// Painted in code on a 360x90 pixmap, so the dialog needs no image file; the text rectangle covers
// the whole pixmap, and the trailing space in the text keeps the word off the right edge.
QPixmap bannerPicture() {
  // The station's banner: a cutting head over a marker.
  QPixmap pm(360, 90);
  pm.fill(QColor(32, 64, 112));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(240, 240, 240), 2));
  p.drawRect(20, 20, 320, 50);
  p.setPen(QPen(QColor(255, 200, 60), 3));
  p.drawLine(40, 60, 120, 30);
  p.drawLine(120, 30, 200, 60);
  p.drawLine(200, 60, 300, 35);
  p.setPen(QColor(255, 255, 255));
  QFont f = p.font();
  f.setPointSize(16);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 0, 360, 90), Qt::AlignRight | Qt::AlignBottom, "plotdesk ");
  return pm;
}
}  // namespace

ModeChooserWidget::ModeChooserWidget(QWidget* parent) : QDialog(parent) {
  using D = ModeChooserDialog;
  auto* root = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(bannerPicture());
  picture->setAlignment(Qt::AlignCenter);
  root->addWidget(picture);
  // Every widget the logic may address is registered under its id; control() returns null for any
  // id never registered, so the setters below do nothing for it.
  controls_[D::kPicture] = picture;

  auto* group = new QGroupBox(this);
  auto* gl = new QHBoxLayout(group);
  auto* connectLabel = new QLabel("Connect Type:", group);
  auto* m3 = new QRadioButton("M3", group);
  auto* ic = new QRadioButton("IC", group);
  auto* modbus = new QRadioButton("Modbus", group);
  auto* ipLabel = new QLabel("Machine IP:", group);
  auto* ipEdit = new QLineEdit(group);
  for (QWidget* w : std::initializer_list<QWidget*>{connectLabel, m3, ic, modbus, ipLabel, ipEdit}) gl->addWidget(w);
  root->addWidget(group);
  controls_[D::kConnectGroup] = group;
  controls_[D::kConnectLabel] = connectLabel;
  controls_[D::kRadioM3] = m3;
  controls_[D::kRadioIC] = ic;
  controls_[D::kRadioModbus] = modbus;
  controls_[D::kIpLabel] = ipLabel;
  controls_[D::kIpEdit] = ipEdit;

  auto* buttons = new QHBoxLayout();
  const std::pair<int, const char*> defs[] = {
      {D::kServer, "Server"}, {D::kClient, "Client"}, {D::kControl, "Control"},
      {D::kDemo, "Demo"},     {D::kClose, "Close"}};
  for (auto [id, text] : defs) {
    auto* b = new QPushButton(text, this);
    // Each button is named after its numeric id, so it can be found by name.
    b->setObjectName(QString("button%1").arg(id));
    buttons->addWidget(b);
    controls_[id] = b;
    // `id = id` copies the loop's structured binding, since such bindings cannot be captured
    // directly before C++20; logic_ is checked at click time because attach comes after
    // construction.
    connect(b, &QPushButton::clicked, this, [this, id = id] {
      if (logic_) logic_->onButton(id);
    });
  }
  root->addLayout(buttons);
  auto* notice = new QLabel(D::kNotice, this);
  notice->setWordWrap(true);
  root->addWidget(notice);
  controls_[kNoControlId] = notice;
}

QWidget* ModeChooserWidget::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void ModeChooserWidget::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void ModeChooserWidget::setText(int controlId, const std::string& text) {
  // A radio button is a QAbstractButton, so radio texts go through the last branch; ids of other
  // widget types, and unknown ids, are ignored.
  if (auto* e = qobject_cast<QLineEdit*>(control(controlId))) e->setText(QString::fromStdString(text));
  else if (auto* l = qobject_cast<QLabel*>(control(controlId))) l->setText(QString::fromStdString(text));
  else if (auto* b = qobject_cast<QAbstractButton*>(control(controlId))) b->setText(QString::fromStdString(text));
}

// Only radio buttons take a checked state here; any other id is ignored.
void ModeChooserWidget::setChecked(int controlId, bool checked) {
  if (auto* r = qobject_cast<QRadioButton*>(control(controlId))) r->setChecked(checked);
}

void ModeChooserWidget::setEnabled(int controlId, bool enabled) {
  if (QWidget* w = control(controlId)) w->setEnabled(enabled);
}

void ModeChooserWidget::showMessage(const std::string& text, const std::string& caption) {
  QMessageBox::critical(this, QString::fromStdString(caption), QString::fromStdString(text));
}

// Either call ends the modal exec() in runModeChooser.
void ModeChooserWidget::close(bool accepted) {
  if (accepted) accept();
  else reject();
}

// The widget is created first because the logic holds a reference to it; attach comes before exec
// so that clicks reach the logic, and init runs before exec so the controls hold their starting
// values when the dialog appears.
std::optional<int> runModeChooser(SettingsStore& store) {
  ModeChooserWidget widget;
  ModeChooserDialog logic(store, widget, programVersionText());
  widget.attach(&logic);
  logic.init();
  widget.exec();
  // The chosen mode is returned as its enum's integer value; nullopt when the logic recorded no
  // choice.
  if (auto m = logic.chosen()) return static_cast<int>(*m);
  return std::nullopt;
}

}  // namespace plotdesk
