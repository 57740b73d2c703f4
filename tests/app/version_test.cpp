// One version everywhere: the project's version in the build files is the one
// --version, the chooser, the main window's caption and the manual pages show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sstream>

#include "app/app_main.h"
#include "platform/files.h"
#include "ui/main_window.h"
#include "ui/mode_chooser.h"

namespace plotdesk {
namespace {

// Finds "project(plotdesk VERSION " in the top CMakeLists.txt and keeps the digits and dots after
// it, so "1.4.2)" gives "1.4.2". It returns empty when the file or the key is missing.
std::string projectVersion() {
  auto top = readFile(std::string(PLOTDESK_TEST_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string key = "project(plotdesk VERSION ";
  size_t at = top ? top->find(key) : std::string::npos;
  if (at == std::string::npos) return "";
  at += key.size();
  return top->substr(at, top->find_first_not_of("0123456789.", at) - at);
}

// "YYYY-MM-DD" with a month and day that exist.
bool isIsoDate(const std::string& d) {
  // Length 10 with dashes at positions 4 and 7; every other position must be a digit, checked
  // before stoi runs.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  int month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  // The year must start with "20". The day is only checked to be within 1..31, so 2021-02-31 also
  // passes.
  return d.rfind("20", 0) == 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

TEST(Version, OneVersionStringEverywhere) {
  const std::string version = projectVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(programVersion(), version);

  std::ostringstream out, err;
  EXPECT_EQ(plotdeskMain({"--version"}, AppHooks{}, out, err), 0);
  EXPECT_EQ(out.str(), "plotdesk " + version + " (built " + programBuildDate() + ")\n");
  EXPECT_TRUE(isIsoDate(programBuildDate())) << programBuildDate();

  EXPECT_EQ(ModeChooserDialog::title(programVersionText()), "Plotdesk [  Ver:<" + version + "> ] ");
  // titleFor puts its first argument after the version and a dot, and its second in brackets. Only
  // the start of the title is compared.
  EXPECT_EQ(MainWindow::titleFor("1", "x").rfind("Plotdesk - Ver:<" + version + ".1> [x]", 0), 0u);

  int pages = 0;
  // Every file in packaging/man must name the version in quotes, and at least seven pages must
  // exist.
  for (const auto& page : std::filesystem::directory_iterator(std::string(PLOTDESK_TEST_SOURCE_DIR) + "/packaging/man")) {
    auto text = readFile(page.path().string());
    ASSERT_TRUE(text) << page.path();
    EXPECT_NE(text->find("\"plotdesk " + version + "\""), std::string::npos) << page.path();
    ++pages;
  }
  EXPECT_GE(pages, 7);
}

}  // namespace
}  // namespace plotdesk
