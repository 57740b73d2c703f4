/*
 * Tests the status text format. buildStatusText writes a StationStatus as <folder|watcher rows
 * each followed by '*', then the dispose line|queue rows each followed by '*', then the print
 * line>. parseLastStatusText reads back the last whole text in a chunk, and StatusTextReader joins
 * texts that are split across receives.
 */
#include "net/status_text.h"

#include <gtest/gtest.h>

namespace plotdesk {
namespace {

// The wire text already holds what a client shows. Rows lose their folders and leading slash, and
// a status line keeps what follows its last slash or backslash, so "Printing /out/p.plt" becomes
// "p.plt". The watch folder stays whole.
TEST(StatusText, BuildAndParseRoundTrip) {
  struct Case {
    const char* name;
    StationStatus status;  // as the station holds it
    std::string text;      // as it goes on the wire
    StationStatus shown;   // as a client shows it
  };
  const Case cases[] = {
      {"example",
       {"C:\\In", {"/b.plt", "/c.plt"}, "C:\\In\\a.plt is Disposing ... ...", {"/a_20110405_134501_001.plt"}, ""},
       "<C:\\In|b.plt*c.plt*a.plt is Disposing ... ...|a_20110405_134501_001.plt*>",
       {"C:\\In", {"b.plt", "c.plt"}, "a.plt is Disposing ... ...", {"a_20110405_134501_001.plt"}, ""}},
      {"empty lists and lines", {"/srv/in", {}, "", {}, ""}, "</srv/in||>", {"/srv/in", {}, "", {}, ""}},
      {"rows in sub folders, status lines with paths",
       {"/in", {"/sub/x.plt"}, "/in/y.plt is Disposing", {}, "Printing /out/p.plt"},
       "</in|x.plt*y.plt is Disposing|p.plt>",
       {"/in", {"x.plt"}, "y.plt is Disposing", {}, "p.plt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildStatusText(c.status), c.text);
    auto parsed = parseLastStatusText(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.shown);
  }
}

// The last complete text in a chunk wins, and a chunk with no '>' yields nothing. A text cut off
// at its start still parses, so "b|s|t>" gives the folder "b".
TEST(StatusText, ParsesTheLastCompleteTextOfAChunk) {
  struct Case {
    const char* name;
    std::string chunk;
    bool found;
    StationStatus shown;
  };
  const Case cases[] = {
      {"two texts: the last", "</a|x*|></b|y*z*busy|q*done>", true, {"/b", {"y", "z"}, "busy", {"q"}, "done"}},
      {"a complete text and the start of the next", "</a|s|t></b|", true, {"/a", {}, "s", {}, "t"}},
      {"no closing mark", "</a|x*|", false, {}},
      {"tail of a text cut off at the start", "b|s|t>", true, {"b", {}, "s", {}, "t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseLastStatusText(c.chunk);
    ASSERT_EQ(parsed.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*parsed, c.shown);
    }
  }
}

TEST(StatusText, ReaderShowsTextsSplitOverReceivesWhole) {
  StationStatus big{"/in", {}, "", {}, ""};
  for (int i = 0; i < 400; ++i) big.watcherRows.push_back("part_" + std::to_string(i) + ".plt");
  std::string text = buildStatusText(big);
  // 400 rows push the text past 4096 bytes, so it spans several 1000-byte feeds.
  ASSERT_GT(text.size(), 4096u);

  StatusTextReader reader;
  int shown = 0;
  StationStatus last;
  // The leading junk is dropped. The final 10 bytes begin a second text, which stays buffered
  // instead of being shown.
  std::string stream = "junk" + text + text.substr(0, 10);
  for (size_t at = 0; at < stream.size(); at += 1000) {
    if (auto s = reader.feed(std::string_view(stream).substr(at, 1000))) {
      ++shown;
      last = *s;
    }
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(last.watcherRows, big.watcherRows);
  EXPECT_EQ(reader.buffered(), 10u);  // the start of the next text waits

  // Bytes outside any text are not kept, and the buffer stays bounded.
  StatusTextReader bounded(64);
  EXPECT_FALSE(bounded.feed(std::string(100, 'x')));
  EXPECT_EQ(bounded.buffered(), 0u);
  EXPECT_FALSE(bounded.feed("<" + std::string(100, 'x')));
  EXPECT_EQ(bounded.buffered(), 0u);
  EXPECT_TRUE(bounded.feed("</a|s|t>"));
}

}  // namespace
}  // namespace plotdesk
