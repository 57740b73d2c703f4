// Stage 1 (normalising), stage 2 (converting) and the stroke font's placement.
#include <gtest/gtest.h>

#include <string>

#include "zuda/core/convert.h"
#include "zuda/core/normalise.h"
#include "zuda/core/stroke_font.h"

namespace zuda {
namespace {

// One input text and the exact text expected for it; the name is printed when the two differ.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

// PA takes the pen state of the PU or PD before it, and a PA with no pen state before it loses its
// A. Label text, including blanks and the letters PA, is copied as it stands up to CR LF.
TEST(Normalise, RewritesPenCommandsAndKeepsLabels) {
  const TextCase cases[] = {
      {"PA after PD becomes PD", "PD10,20;PA100,200;", "PD10,20;PD100,200;"},
      {"PA after PU becomes PU", "PU1,2;PA3,4;", "PU1,2;PU3,4;"},
      {"leading PA loses its A", "PA100,200;PD1,1;", "P100,200;PD1,1;"},
      {"blanks and line breaks dropped", "IN;\r\nPU 1, 2;\n PD3,4 ;", "IN;PU1,2;PD3,4;"},
      {"label text verbatim to CR LF", "PU0,0;LBA B\r\nPA1,1;", "PU0,0;LBA B\r\nPU1,1;"},
      {"PA inside a label is text", "PD0,0;LBx PA;PA5,5;", "PD0,0;LBx PA;PD5,5;"},
      {"label ends before PU and a digit", "LBab PU1,2;", "LBab PU1,2;"},
      {"unterminated label runs to the end", "PU0,0;LB a b", "PU0,0;LB a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise(c.in), c.out) << c.name;
}

// LT1 on a 1000-long line: a gap to 320, a dash to 440, a gap to 760, a dash to 880, then a gap to
// the end. On the diagonal of length 500, 320 along the line is 192,256. The pattern carries over
// corners, and each new start begins with a gap.
TEST(Convert, WritesPenMovesAndPassesOtherCommands) {
  const TextCase cases[] = {
      {"negative numbers become absolute", "PD-100,50;", "PD100,50;"},
      {"decimals are truncated", "PU10.7,-20.2;PD.5,3;", "PU10,20;PD0,3;"},
      {"number lists stay lists", "PD1,2,3,4;", "PD1,2,3,4;"},
      {"numbers saturate", "PD99999999999,1;", "PD2147483647,1;"},
      {"pen commands without numbers are copied", "PU;PD;", "PU;PD;"},
      {"pens 3 and 4 become pen 2", "SP3;PD1,1;SP1;SP4;", "SP2;PD1,1;SP1;SP2;"},
      {"size, direction and declared size are consumed", "PS5000,6000;SI1,1;DI0,1;DI;IN;", "IN;"},
      {"dashed line as gaps of 320 and dashes of 120", "LT1;PU0,0;PD1000,0;",
       "PU0,0;PU320,0;PD440,0;PU760,0;PD880,0;PU1000,0;"},
      {"dash pattern runs on across a corner until LT", "LT1;PU0,0;PD400,0,400,400;LT;PD0,0;",
       "PU0,0;PU320,0;PD400,0;PD400,40;PU400,360;PD400,400;PD0,0;"},
      {"diagonal dash points truncated", "LT2;PU0,0;PD300,400;PG;", "PU0,0;PU192,256;PD264,352;PU300,400;PG;"},
      {"a segment too long to dash is drawn solid", "LT1;PU0,0;PD2000000000,0;PD2000000500,0;",
       "PU0,0;PD2000000000,0;PU2000000320,0;PD2000000440,0;PU2000000500,0;"},
      {"dashing restarts with a gap at each start", "LT1;PU0,0;PD400,0;PU0,10;PD400,10;",
       "PU0,0;PU320,0;PD400,0;PU0,10;PU320,10;PD400,10;"},
      {"label 1 at 1000,500", "PU1000,500;LB1;",
       "PU1000,500;PU1041,424;PD1054,437;PD1054,436;PU1058,440;PD1058,376;PD1058,334;PD1075,334;PD1075,333;"
       "PU1041,334;PD1056,333;PD1056,332;"},
      {"control bytes in label text are dropped", "PU0,0;LB\x03#\x03;",
       "PU0,0;PU41,-61;PD41,-158;PU26,-93;PD88,-94;PU73,-61;PD73,-158;PU26,-125;PD88,-125;"},
      {"character without glyph is the box", "PU0,0;LB~;", "PU0,0;PU200,0;PD200,-200;PD0,-200;PD0,0;PD200,0;"},
      {"lead byte at the end draws the box", "PU0,0;LB\xD6;", "PU0,0;PU200,0;PD200,-200;PD0,-200;PD0,0;PD200,0;"},
      {"blank draws nothing and advances 100", "PU0,0;LB ~;", "PU0,0;PU300,0;PD300,-200;PD100,-200;PD100,0;PD300,0;"},
      {"double-byte character advances 200", "PU0,0;LB\xD6\xD0~\r\nPD1,1;",
       "PU0,0;PU200,0;PD200,-200;PD0,-200;PD0,0;PD200,0;PU400,0;PD400,-200;PD200,-200;PD200,0;PD400,0;PD1,1;"},
      {"size factors scale the glyph", "SI1,0.25;PU0,0;LB~;", "PU0,0;PU100,0;PD100,-400;PD0,-400;PD0,0;PD100,0;"},
  };
  // The override set is empty, so labels here use the built-in glyphs only.
  for (const auto& c : cases) EXPECT_EQ(convert(c.in, {}).text, c.out) << c.name;
}

// The declared size is taken only near the start; with 100 semicolons before it, sizeX stays 0.
TEST(Convert, ReportsPenTwoAndDeclaredSize) {
  Converted c = convert("PS5000,6000;SP2;PD1,1;", {});
  EXPECT_TRUE(c.hasPen2);
  EXPECT_EQ(c.sizeX, 5000);
  EXPECT_EQ(c.sizeY, 6000);
  // The declared size counts only near the start of the file.
  EXPECT_EQ(convert(std::string(100, ';') + "PS5000,6000;", {}).sizeX, 0);
  EXPECT_FALSE(convert("SP1;PD1,1;", {}).hasPen2);
}

// Single bytes keep their own value and two-byte sequences give negative codes. A lead byte with
// nothing after it gives kNoGlyphCode; every case consumes all its bytes.
TEST(StrokeFont, CharacterCodes) {
  struct Case {
    std::string bytes;
    std::int32_t code;
  };
  const Case cases[] = {
      {"A", 65}, {"\xD6\xD0", -4248}, {"\xB0\xA1", -8095}, {"\xB0\x80", -80128}, {"\xD6", kNoGlyphCode}};
  for (const auto& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(nextCharacterCode(c.bytes, pos), c.code) << c.bytes;
    EXPECT_EQ(pos, c.bytes.size());
  }
}

TEST(StrokeFont, BuiltInGlyphs) {
  EXPECT_EQ(glyphFor('#', {}), "PU61,41;PD158,41;PU93,26;PD94,88;PU61,73;PD158,73;PU125,26;PD125,88;E");
  EXPECT_EQ(glyphFor('1', {}),
            "PU76,41;PD63,54;PD64,54;PU60,58;PD124,58;PD166,58;PD166,75;PD167,75;PU166,41;PD167,56;PD168,56;E");
  EXPECT_EQ(glyphFor(-4248, {}), kBoxGlyph);
  EXPECT_EQ(kBoxGlyph, "PU0,200;PD200,200;PD200,0;PD0,0;PD0,200;E");
  // A blank, code 0 and -6500 draw nothing, unlike unmapped codes, which draw the box.
  for (std::int32_t empty : {std::int32_t{' '}, 0, -6500}) EXPECT_EQ(glyphFor(empty, {}), "") << empty;
  // Every single-byte character of the font has strokes inside the grid and
  // within its advance.
  for (char c : std::string("*+,-./0123456789:=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    std::string_view g = glyphFor(c, {});
    ASSERT_NE(g, kBoxGlyph) << c;
    auto items = parseGlyph(g);
    ASSERT_FALSE(items.empty()) << c;
    for (const GlyphItem& item : items) {
      // A stays within 0..200 and b within 0..100 for every item.
      EXPECT_TRUE(item.a >= 0 && item.a <= 200 && item.b >= 0 && item.b <= 100) << c;
    }
  }
}

TEST(StrokeFont, OverridesNeedAValueBeginningWithP) {
  // Only key 1 counts, and only when its value begins with P. Blanks around the key and value are
  // trimmed, and lines may end with CR LF or LF alone.
  GlyphOverrides o = parseGlyphOverrides(
      "[65]\r\n1=PU0,0;PD100,100;E\r\n[66]\n1=XPU0,0;E\n[-4248]\n 1 = PD5,5;E \n[67]\n2=PU1,1;E\n");
  EXPECT_EQ(glyphFor(65, o), "PU0,0;PD100,100;E");
  EXPECT_EQ(glyphFor(66, o), glyphFor(66, {}));
  EXPECT_EQ(glyphFor(-4248, o), "PD5,5;E");
  EXPECT_EQ(glyphFor(67, o), glyphFor(67, {}));
  // Values are read whole, however long.
  std::string longGlyph;
  for (int i = 0; i < 200; ++i) longGlyph += "PD" + std::to_string(i) + "," + std::to_string(i) + ";";
  longGlyph += "E";
  EXPECT_EQ(glyphFor(70, parseGlyphOverrides("[70]\n1=" + longGlyph + "\n")), longGlyph);
}

TEST(StrokeFont, PlacementFollowsTheDirection) {
  // One item (10, 20) for "A"; two characters show the advance of 100.
  const GlyphOverrides o{{65, "PD10,20;E"}};
  struct Case {
    double run;
    double rise;
    std::string strokes;
  };
  // With run 1 and rise 0, the item 10,20 becomes 20,-10, and the second character is shifted 100
  // along x. With run 0 and rise -1, it becomes -10,-20, and the second one lands at -120.
  const Case cases[] = {
      {1, 1, "PD10,20;PD10,120;"},     {1, 0, "PD20,-10;PD120,-10;"},   {1, -1, "PD10,20;PD10,120;"},
      {0, 1, "PD10,20;PD10,120;"},     {0, -1, "PD-10,-20;PD-10,-120;"}, {-1, 0, "PD-20,10;PD-120,10;"},
      {2, 5, "PD10,20;PD10,120;"},     {1.9, 0.5, "PD20,-10;PD120,-10;"},
  };
  for (const auto& c : cases) {
    LabelState s;
    s.run = c.run;
    s.rise = c.rise;
    std::string out;
    appendLabel(out, "AA", s, o);
    EXPECT_EQ(out, c.strokes) << c.run << "," << c.rise;
  }
  // Override numbers beyond the grid saturate instead of overflowing.
  std::string huge;
  appendLabel(huge, "A", LabelState{}, GlyphOverrides{{65, "PD2147483647,-2147483648;E"}});
  // Under the default direction the item's second number becomes x and its negated first number
  // becomes y.
  EXPECT_EQ(huge, "PD-2147483648,-2147483647;");
  LabelState moved;
  moved.originX = 1000;
  moved.originY = -500;
  std::string out;
  appendLabel(out, "A", moved, o);
  // The origin is added after placing: 20,-10 plus 1000,-500 gives 1020,-510.
  EXPECT_EQ(out, "PD1020,-510;");
}

}  // namespace
}  // namespace zuda
