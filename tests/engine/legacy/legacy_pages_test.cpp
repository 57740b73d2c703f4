// The older engine's reader and page writers: input plot text to page file bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/legacy/legacy_reader.h"
#include "engine/legacy/legacy_writer.h"
#include "engine/plot_reader.h"

namespace plotdesk::engine {
namespace {

// Pages of 1000 x 1000 mm (40000 units), no division (type 5), nothing else on.
LegacySettings plain() {
  LegacySettings s;
  s.splitPageEnabled = true;
  s.fileType = 5;
  s.pageLength = 1000;
  s.pageWidth = 1000;
  s.removeSawtooth = false;
  s.deletePoints = false;
  s.addPoints = false;
  s.autoCutMaterial = false;
  s.autoFeedMaterial = false;
  return s;
}

// A font of two glyphs: "A" as two strokes meeting at the top, "-" as any stroke.
const StrokeFont& testFont() {
  // Built once on first use; the entries go through the same parser a font file would, and the
  // dereference relies on that parse succeeding.
  static const StrokeFont font = [] {
    std::string bytes;
    // The two strokes of the first glyph share the point 100,0, so the letter comes out as a
    // single stroke with its apex at the top.
    const GlyphSegment a[] = {{0, 700, 100, 0}, {100, 0, 200, 700}};
    const GlyphSegment dash[] = {{0, 0, 10, 10}};
    appendGlyphEntry(bytes, "QKASCII65", a);
    appendGlyphEntry(bytes, "QKASCII45", dash);
    return *StrokeFont::parse(bytes);
  }();
  return font;
}

// files stays empty whenever status holds a failure.
struct Disposed {
  Status status;
  std::vector<std::string> files;
};

// The reader gets the test font through its provider. Pages are written only after a successful
// scan, and each file's bytes are kept in writing order.
Disposed pagesOf(const LegacySettings& s, std::string_view input) {
  LegacyReader reader(s, []() -> Result<const StrokeFont*> { return &testFont(); });
  LegacyDrawing drawing;
  Disposed d;
  d.status = reader.scan(input, drawing);
  if (!d.status) return d;
  for (LegacyPageFile& f : writeLegacyPages(drawing, s)) d.files.push_back(std::move(f.bytes));
  return d;
}

// One case: a name for SCOPED_TRACE, a change applied to plain(), the input text and the exact
// bytes of every page file in order.
struct Row {
  const char* name;
  void (*settings)(LegacySettings&);
  const char* input;
  std::vector<std::string> files;
};

void none(LegacySettings&) {}
void type0(LegacySettings& s) { s.fileType = 0; }
void type1(LegacySettings& s) { s.fileType = 1; }
void type2(LegacySettings& s) { s.fileType = 2; }
void type3(LegacySettings& s) { s.fileType = 3; }
void type4(LegacySettings& s) { s.fileType = 4; }

// The comparison covers the number of page files as well as their bytes, so an extra or missing
// page fails too.
void check(const Row& r) {
  SCOPED_TRACE(r.name);
  LegacySettings s = plain();
  r.settings(s);
  Disposed d = pagesOf(s, r.input);
  ASSERT_TRUE(d.status) << d.status.error();
  EXPECT_EQ(d.files, r.files);
}

TEST(LegacyPages, ReaderRulesAndPlainWriter) {
  // Strips are 40000 units long. Type 4 cuts the stroke 30000..90000 at 40000 and 80000 and shifts
  // each piece by its strip start, giving 30000..40000, 0..40000 and 0..10000; going left from
  // 50000,100 to 30000,300 the cut falls halfway, at y 200. Type 2 sends 45000 to page 2 as 5000.
  // Each page ends with JS at the largest x and y, counted from 0,0, so an empty page writes JS0,0
  // and a stroke at negative x writes JS0,100.
  const Row rows[] = {
      {"one page", none, "IN;SP1;PU0,0;PD100,0,100,100;", {"LT;SP1;PU0,0;PD100,0,100,100;JS100,100;\r\n"}},
      {"an empty source still gets its page", none, "", {"JS0,0;\r\n"}},
      {"type 0 drops a stroke leaving the page whole and keeps the next", type0,
       "PU0,0;PD50000,0;PU100,100;PD200,200;", {"LT;SP1;PU100,100;PD200,200;JS200,200;\r\n"}},
      {"type 2 puts a stroke on the strip it starts in", type2, "PU45000,100;PD46000,100;",
       {"JS0,0;\r\n", "IN;LT;SP1;PU5000,100;PD6000,100;JS6000,100;\r\n"}},
      {"type 4 splits a stroke at every strip boundary", type4, "PU30000,100;PD90000,100;",
       {"LT;SP1;PU30000,100;PD40000,100;JS40000,100;\r\n", "IN;LT;SP1;PU0,100;PD40000,100;JS40000,100;\r\n",
        "IN;LT;SP1;PU0,100;PD10000,100;JS10000,100;\r\n"}},
      {"a stroke starting exactly at the first strip's end stays on the page in force", type2,
       "PU41000,0;PD42000,0;PU40000,0;PD41000,0;",
       {"JS0,0;\r\n", "IN;LT;SP1;PU1000,0;PD2000,0;PU0,0;PD1000,0;JS2000,0;\r\n"}},
      {"type 4 going left", type4, "PU50000,100;PD30000,300;",
       {"LT;SP1;PU40000,200;PD30000,300;JS40000,300;\r\n", "IN;LT;SP1;PU10000,100;PD0,200;JS10000,200;\r\n"}},
      {"a PG page break with type 3", [](LegacySettings& s) { s.fileType = 3, s.splitLabel = "PG;"; }, "PU0,0;PD100,0;PU;PG;PU0,0;PD0,100;",
       {"LT;SP1;PU0,0;PD100,0;JS100,0;\r\n", "IN;LT;SP1;PU0,0;PD0,100;JS0,100;\r\n"}},
      {"two page breaks leave an empty page with its trailer", type3, "PU0,0;PD100,0;PU;PG;PG;PU0,0;PD0,100;",
       {"LT;SP1;PU0,0;PD100,0;JS100,0;\r\n", "IN;JS0,0;\r\n", "IN;LT;SP1;PU0,0;PD0,100;JS0,100;\r\n"}},
      {"PG is ignored with type 1", type1, "PU0,0;PD100,0;PG;PD200,0;", {"LT;SP1;PU0,0;PD100,0,200,0;JS200,0;\r\n"}},
      {"SP while drawing goes on with the new pen from the same point", none, "PU0,0;PD100,0;SP2;PD100,100;",
       {"LT;SP1;PU0,0;PD100,0;SP2;PU100,0;PD100,100;JS100,100;\r\n"}},
      {"LT inside a stroke applies to the next stroke", none, "PU0,0;PD100,0;LT2,4;PD200,0;PU0,100;PD100,100;",
       {"LT;SP1;PU0,0;PD100,0,200,0;LT2,4;PU0,100;PD100,100;JS200,100;\r\n"}},
      {"another pattern length writes a new line type", none, "LT1,4;PU0,0;PD100,0;LT1,2;PU0,100;PD100,100;",
       {"LT1,4;SP1;PU0,0;PD100,0;LT1,2;PU0,100;PD100,100;JS100,100;\r\n"}},
      {"another mode alone does not", none, "LT1,4,0;PU0,0;PD100,0;LT1,4,1;PU0,100;PD100,100;",
       {"LT1,4,0;SP1;PU0,0;PD100,0;PU0,100;PD100,100;JS100,100;\r\n"}},
      {"dotted lines drawn solid", [](LegacySettings& s) { s.dotlineToLine = true; },
       "LT1,4,0;PU0,0;PD100,0;", {"LT;SP1;PU0,0;PD100,0;JS100,0;\r\n"}},
      {"a circle stays a CI text at its vertex", none, "PU0,0;CI50;PU100,0;", {"LT;SP1;PU0,0;CI50.0000;JS0,0;\r\n"}},
      {"an arc stays an AA text", none, "PU100,0;PD100,10;AA0,0,90;PD0,100;",
       {"LT;SP1;PU100,0;PD100,10;AA0.0000,0.0000,90.0000;PD0,100;JS100,100;\r\n"}},
      {"labels as records with their attribute texts", none, "SP2;DI1,0;SI0.3,0.4;PU10,20;LBAB\x03",
       {"SP2;DI1,0SI0.3,0.4DT\x03PU10,20;LBAB\x03LT;SP2;JS10,20;\r\n"}},
      {"labels as strokes of the font, built-in dash", [](LegacySettings& s) { s.fontDispose = true; },
       "SI0.4,1;PU1000,1000;LBA-\x03PU0,0;",
       {"LT;SP1;PU1000,1000;PD1100,2050,1200,1000;PU1700,1525;PD2000,1525;JS2000,2050;\r\n"}},
      {"scale", [](LegacySettings& s) { s.graphicsZoom = 50; }, "PU0,0;PD100,0;", {"LT;SP1;PU0,0;PD50,0;JS50,0;\r\n"}},
      {"relative moves", none, "PU10,10;PR;PD10,0,0,10;", {"LT;SP1;PU10,10;PD20,10,20,20;JS20,20;\r\n"}},
      {"two PD runs that only line breaks separate form one run for the filters",
       [](LegacySettings& s) { s.deletePoints = true; }, "PU0,0;PD1,0,2,0,3,0;\r\nPD4,0,5,0,6,0;",
       {"LT;SP1;PU0,0;PD1,0,2,0,5,0,6,0;JS6,0;\r\n"}},
      // Decided behaviour where the older engine cut the wrong way.
      {"a pen-up move to the current point keeps the stroke open", none, "PU10,10;PD20,20;PU20,20;PD30,30;",
       {"LT;SP1;PU10,10;PD20,20,30,30;JS30,30;\r\n"}},
      {"a pen-up move elsewhere ends the stroke", none, "PU10,10;PD20,20;PU20,20;PA40,40;PD50,50;",
       {"LT;SP1;PU10,10;PD20,20;PU40,40;PD50,50;JS50,50;\r\n"}},
      {"a stroke takes the pen in force at its second vertex", none, "PU0,0;SP2;PD100,0;",
       {"LT;SP2;PU0,0;PD100,0;JS100,0;\r\n"}},
      {"a stroke drawn before PG stays on its page", type3, "PU0,0;PD100,0;PG;",
       {"LT;SP1;PU0,0;PD100,0;JS100,0;\r\n", "IN;JS0,0;\r\n"}},
      {"drawing on after PG starts from the current point", type3, "PU0,0;PD100,0;PG;PD200,0;",
       {"LT;SP1;PU0,0;PD100,0;JS100,0;\r\n", "IN;LT;SP1;PU100,0;PD200,0;JS200,0;\r\n"}},
      {"a stroke left of the first strip stays on page 0", type4, "PU-50000,100;PD-49000,100;",
       {"LT;SP1;PU-50000,100;PD-49000,100;JS0,100;\r\n"}},
      {"a page length of 0 or less means no pagination",
       [](LegacySettings& s) { s.fileType = 0, s.pageLength = -1, s.optimise = true; }, "PU0,0;PD50000,0;",
       {"LT;SP1;PU0,0;PD50000,0;JS50000,0;\r\n"}},
  };
  // In the point-deletion case the filter sees both PD commands as one run across the line break,
  // so 3,0 and 4,0 are dropped together. In the font case the letter spans 1000 to 2050 in y, and
  // the dash is drawn level at their middle, 1525, not as the font's diagonal glyph.
  for (const Row& r : rows) check(r);
}

TEST(LegacyPages, OptimisedWriters) {
  // At 40 units per mm the V-cut cases stop 40 units short: in the cutter form the last segment
  // ends at 260 instead of 300, and the V-cut form turns 0..400 into 40..360 on each side. In the
  // cutter form the out-and-back spike from 200,0 to 200,100 is drawn with pen 1 while the rest
  // keeps pen 2.
  const Row rows[] = {
      {"cutter form: spikes cut with pen 1",
       [](LegacySettings& s) { s.optimise = true, s.cutterHandle = true; },
       "SP2;PU0,0;PD100,0,200,0,200,100,200,0,300,0,400,0;",
       {"LT;SP2;SP2;PU0,0;PD100,0;PD200,0;SP1;PU200,0;PD200,100;PD200,0;SP2;PU200,0;PD200,0;PD300,0;PD400,0;"
        "JS400,100;\r\n"}},
      {"cutter form, V-cut pen 2: the last segment stops short",
       [](LegacySettings& s) { s.optimise = s.cutterHandle = s.leaveCut = s.spDecomp[1] = true; },
       "SP2;PU0,0;PD100,0,200,0,300,0;", {"LT;SP2;SP2;PU0,0;PD100,0;PD200,0;PD260,0;JS300,0;\r\n"}},
      {"V-cut form: every segment shortened at both ends",
       [](LegacySettings& s) { s.optimise = s.leaveCut = s.spDecomp[2] = true; }, "SP3;PU0,0;PD400,0,400,400;",
       {"LT;SP3;PU40,0;PD360,0;PU400,40;PD400,360;JS400,400;\r\n"}},
      {"pen order: the slots, then pens named by SP",
       [](LegacySettings& s) { s.optimise = s.spOrder = true, s.spOut = {2, 1, 3, 4, 5, 6, 7, 8}; },
       "SP1;PU0,0;PD10,0;SP9;PU0,10;PD10,10;SP2;PU0,20;PD10,20;",
       {"LT;SP2;PU0,20;PD10,20;SP1;PU0,0;PD10,0;SP9;PU0,10;PD10,10;JS10,20;\r\n"}},
      {"pen order with a page break after each pen",
       [](LegacySettings& s) { s.optimise = s.spOrder = s.sooAddPagebreak = true; },
       "SP2;PU0,0;PD10,0;SP1;PU0,10;PD10,10;", {"LT;SP1;PU0,10;PD10,10;PG;SP2;PU0,0;PD10,0;PG;JS10,10;\r\n"}},
      {"a file per pen and page",
       [](LegacySettings& s) { s.fileType = 3, s.optimise = s.spOrder = s.addSPNewFile = true; },
       "SP1;PU0,0;PD10,0;PU;SP2;PU0,10;PD10,10;PU;PG;SP1;PU0,20;PD10,20;PU;SP2;PU0,30;PD10,30;",
       {"LT;SP1;PU0,0;PD10,0;JS10,0;\r\n", "IN;SP2;PU0,10;PD10,10;JS10,10;\r\n",
        "IN;LT;SP1;PU0,20;PD10,20;JS10,20;\r\n", "IN;SP2;PU0,30;PD10,30;JS10,30;\r\n"}},
      {"linking joins strokes of one pen that meet",
       [](LegacySettings& s) { s.optimise = s.autoLink = true; }, "PU100,0;PD100,100;PU0,0;PD100,0;",
       {"LT;SP1;PU0,0;PD100,0,100,100;JS100,100;\r\n"}},
      {"linking closes a ring and keeps other pens apart",
       [](LegacySettings& s) { s.optimise = s.autoLink = true; },
       "PU0,0;PD100,0,100,100;PU0,0;PD0,100,100,100;PU;SP2;PU100,100;PD200,200;",
       {"LT;SP1;PU0,0;PD100,0,100,100,0,100,0,0;SP2;PU100,100;PD200,200;JS200,200;\r\n"}},
      {"trailer: marks, extent, material cut, feed, pump and PG in their order",
       [](LegacySettings& s) {
         // Type 3 with the PG in the input gives two pages, so the trailer can be compared on a
         // page that is followed by another and on the last one.
         s.fileType = 3;
         // The pen 2 line stands 200 units right of the page's farthest x (100 gives 300, 0 gives
         // 200) and runs up to 40000; only the first page's trailer has SK before its PG.
         s.holdPosition = s.inkjetMark = s.autoCutMaterial = s.autoFeedMaterial = s.addPagiPG = s.addPG = true;
       },
       "PU0,0;PD100,0;PG;PU0,0;PD0,100;",
       {"LT;SP1;PU0,0;PD100,0;SP1;LT;PU0,0;PD1600,0;SP1;LT;PU0,0;PD1600,0;JS100,0;\r\n"
        "SP2;LT;PU300,0;PD300,40000;AM100,-100;\r\nSK;PG;",
        "IN;LT;SP1;PU0,0;PD0,100;SP1;LT;PU0,0;PD1600,0;SP1;LT;PU0,0;PD1600,0;JS0,100;\r\n"
        "SP2;LT;PU200,0;PD200,40000;AM0,0;\r\nPG;"}},
  };
  for (const Row& r : rows) check(r);
}

// Each case must fail inside scan, before any page is written.
TEST(LegacyPages, Failures) {
  struct Failure {
    const char* name;
    void (*settings)(LegacySettings&);
    const char* input;
    const char* message;
  };
  // A page length of 1 mm is 40 units, so x 400000000 would need ten million strips, far above
  // 9999; 1e15 is above the 1e12 limit the message names.
  const Failure rows[] = {
      {"type 2 and a stroke leaving its page", type2, "PU0,0;PD50000,0;PU100,100;PD200,200;", "file type 2"},
      {"more than 9999 pages", [](LegacySettings& s) { s.fileType = 2, s.pageLength = 1; }, "PU400000000,0;",
       "9999 pages"},
      {"unsafe coordinate", none, "PU0,0;PD1000000000000000,0;", "1e12"},
      {"labels as strokes without a font", [](LegacySettings& s) { s.fontDispose = true; }, "LBA\x03", "font"},
  };
  for (const Failure& r : rows) {
    SCOPED_TRACE(r.name);
    LegacySettings s = plain();
    r.settings(s);
    // The font provider always fails, so the fontDispose case must report that no font is
    // available.
    LegacyReader reader(s, []() -> Result<const StrokeFont*> { return fail("no font here"); });
    LegacyDrawing drawing;
    Status st = reader.scan(r.input, drawing);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(r.message), std::string::npos) << st.error();
  }
}

// Labels drawn as strokes are cut at the reader's label limit, like the main engine's.
TEST(LegacyPages, OverlongLabelsAreCutAsStrokes) {
  LegacySettings s = plain();
  s.fontDispose = true;
  // Gives the size of the first page file for a label of the given number of letters, or 0 when no
  // page was written.
  auto bytesFor = [&](size_t letters) {
    Disposed d = pagesOf(s, "PU0,0;LB" + std::string(letters, 'A') + "\x03");
    EXPECT_TRUE(d.status) << d.status.error();
    return d.files.empty() ? size_t{0} : d.files[0].size();
  };
  // A label at the limit writes more than one a letter shorter, while four times the limit writes
  // exactly the same bytes, so everything past kMaxLabelBytes is dropped.
  const size_t atLimit = bytesFor(kMaxLabelBytes);
  EXPECT_GT(atLimit, bytesFor(kMaxLabelBytes - 1));
  EXPECT_EQ(bytesFor(kMaxLabelBytes * 4), atLimit);
}

TEST(LegacyPages, ArcsAndPointAdditionStayBounded) {
  LegacySettings s = plain();
  s.aaToLine = true;
  s.addPoints = true;
  // Repeats, lengths and angles are set wide open, so only a cap inside point addition can stop it
  // from adding points.
  s.apTimes = 1000000;
  s.apMinLength = 0;
  s.apMaxLength = 1e9;
  s.apMinAngle = 0;
  s.apMaxAngle = 360;
  // A sweep of a thousand turns draws one circle; point addition stops at its cap.
  Disposed d = pagesOf(s, "PU1000,0;AA0,0,360000;PD0,5,7,9,3,11,20,30,1,40,25,47;");
  ASSERT_TRUE(d.status) << d.status.error();
  ASSERT_EQ(d.files.size(), 1U);
  // The size bound shows the arc and point addition both stopped; the PD check shows the page
  // still carries strokes.
  EXPECT_LT(d.files[0].size(), 40'000'000U);
  EXPECT_NE(d.files[0].find("PD"), std::string::npos);
}

}  // namespace
}  // namespace plotdesk::engine
