// The settings dialog and the print view in Qt, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>

#include "platform/files.h"
#include "tests/settings/settings_fixture.h"
#include "ui/qt/print_view_widget.h"
#include "ui/qt/settings_dialog_widget.h"
#include "ui/strings.h"

namespace plotdesk::settings {
namespace {

// Builds the single QApplication all tests share on the first call. argc and argv are static
// because QApplication keeps referring to them for as long as it lives. The offscreen platform is
// set before construction, so no display is needed.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test_settings_qt";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication a(argc, argv);
  return a;
}

// Counts the rows of `page` that get a control, which is every row on that page whose kind is not
// Hidden. Each comparison adds 0 or 1. The page test checks the dialog's control count against
// this.
int fieldsShown(Page page) {
  int n = 0;
  for (const Field& f : fields()) n += f.page == page && f.kind != Kind::Hidden;
  return n;
}

class QtPage : public testing::TestWithParam<PageInfo> {};

// Every page is built from its rows: one control per shown row, each
// addressed by its id, and the enabling of the model applied to it.
TEST_P(QtPage, ShowsOneControlPerRowWithTheModelsEnabling) {
  app();
  test::SettingsFixture fx;
  SettingsDialogWidget dialog(fx.home());
  const Page page = GetParam().page;
  EXPECT_EQ(dialog.controlCount(page), fieldsShown(page));
  // The tab index is the page's enum value, so the pages must be added as tabs in enum order.
  EXPECT_EQ(dialog.tabs()->tabText(static_cast<int>(page)).toStdString(), englishString(GetParam().titleId));
  for (const Field& f : fields()) {
    if (f.page != page || f.kind == Kind::Hidden) continue;
    QWidget* w = dialog.control(page, f.id);
    ASSERT_NE(w, nullptr) << f.id;
    // A control's enabled state must match what the model says for the same page and id once the
    // dialog is built.
    EXPECT_EQ(w->isEnabled(), dialog.model().enabled(page, f.id)) << f.id;
  }
}

// Runs the page test once for each entry of pages(). Each test is named after the page's English
// title with every non-alphanumeric character removed, so a title with spaces or punctuation still
// gives a valid test name.
INSTANTIATE_TEST_SUITE_P(Pages, QtPage, testing::ValuesIn(pages().begin(), pages().end()),
                         [](const testing::TestParamInfo<PageInfo>& i) {
                           std::string name = englishString(i.param.titleId);
                           // The cast to unsigned char keeps std::isalnum defined for bytes above
                           // 0x7F.
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

TEST(QtSettingsDialog, TickingAMasterCheckEnablesItsGroup) {
  app();
  test::SettingsFixture fx;
  // Writes "0" straight into the store before the dialog loads, so master box 1089 starts clear
  // and the control it governs starts disabled.
  fx.put(KeyId::Optimize_Function, "0");
  SettingsDialogWidget dialog(fx.home());
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Setting");
  EXPECT_EQ(dialog.tabs()->count(), 10);
  auto* master = static_cast<QCheckBox*>(dialog.control(Page::Optimize, 1089));
  QWidget* delay = dialog.control(Page::Optimize, 1092);
  EXPECT_FALSE(delay->isEnabled());
  // click() toggles the box and emits its signals, so the dialog re-applies the model's enabling
  // at once.
  master->click();
  EXPECT_TRUE(delay->isEnabled());
  // Control 1104 also depends on box 1100, which is still clear, so ticking 1089 alone does not
  // enable it.
  EXPECT_FALSE(dialog.control(Page::Optimize, 1104)->isEnabled());  // its own master is clear
  static_cast<QCheckBox*>(dialog.control(Page::Optimize, 1100))->click();
  EXPECT_TRUE(dialog.control(Page::Optimize, 1104)->isEnabled());
}

TEST(QtSettingsDialog, SaveWritesTypedTextsAndRefusesABadField) {
  app();
  test::SettingsFixture fx;
  const std::string data = fx.file(SettingsFile::DATA);
  SettingsDialogWidget dialog(fx.home());
  // "9" is refused for control 1031, while "3" is accepted and stored under RS232_No.
  static_cast<QLineEdit*>(dialog.control(Page::Transfer, 1031))->setText("9");
  // The refusal is said in a message box; close it as the operator would.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
    }
  });
  dialog.save();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // A refused save rejects the dialog, turns to the tab holding the bad field and leaves the data
  // file byte for byte as it was.
  EXPECT_EQ(dialog.tabs()->currentIndex(), static_cast<int>(Page::Transfer));
  EXPECT_EQ(fx.file(SettingsFile::DATA), data);
  static_cast<QLineEdit*>(dialog.control(Page::Transfer, 1031))->setText("3");
  dialog.save();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The value is read back through a fresh SettingsStore, so it comes from the file rather than
  // from the dialog's memory.
  EXPECT_EQ(fx.stored(KeyId::RS232_No), "3");
}

TEST(QtPrintView, PaintsTheStrokesStretchedAndReadsAgainOnResize) {
  app();
  test::SettingsFixture fx;
  const std::string path = fx.home() + "part.plt";
  // The pen goes down from 0,0 to 100,0 and then to 100,100, which draws an L along the bottom and
  // up the right side. Stretched onto 200 by 100 pixels with y pointing up, x 100 lands on column
  // 199 and y 0 on row 99, so the centre pixel stays white.
  ASSERT_TRUE(writeFileAtomic(path, "IN;SP1;PU0,0;PD100,0,100,100;PU;").ok());
  PrintViewWidget view(path);
  EXPECT_EQ(view.windowTitle().toStdString(), "Print-View [ " + path + " ] ");
  // The size is set before show() so the first paint already uses it. grab() renders the widget
  // into a pixmap that can be sampled.
  view.resize(200, 100);
  view.show();
  QImage image = view.grab().toImage();
  EXPECT_EQ(image.pixelColor(100, 99), QColor(Qt::black));  // along the bottom edge
  EXPECT_EQ(image.pixelColor(199, 50), QColor(Qt::black));  // and up the right edge
  EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::white));
  // Emptying the file and resizing makes the view read the file again. processEvents() delivers
  // the resize, after which there is nothing to draw.
  ASSERT_TRUE(writeFileAtomic(path, "").ok());
  view.resize(210, 100);
  QApplication::processEvents();
  EXPECT_TRUE(view.drawing().empty());
  EXPECT_EQ(view.grab().toImage().pixelColor(100, 99), QColor(Qt::white));
}

}  // namespace
}  // namespace plotdesk::settings
