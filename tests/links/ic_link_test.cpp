// The inkjet-cutting job: geometry, nozzle words, packets, and both links
// end to end against the machine simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "links/ic_job.h"
#include "links/ic_machine_link.h"
#include "links/link_registry.h"
#include "tests/links/link_fixture.h"
#include "tools/ic_sim/ic_sim.h"

namespace plotdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks the inkjet-cutting job at every stage, from page geometry and nozzle word layout, through
// packet encoding and job building, to both machine links running against the simulator. The
// geometry and packet tests call the job functions directly. `build()` plans and builds a drawing
// through a send hook that only records packets. The end-to-end tests run a whole transfer against
// `IcMachineSim` and rebuild the raster it received. That raster is compared with a per-pixel
// reference of the drawing and with the preview PBM, and the cut data is compared with the
// exported HPGL.
TEST(IcGeometryTest, PageValues) {
  struct Row {
    double width, length, scale;
    int w, inches;
    double part;
    int lastRows;
  } rows[] = {
      {1500, 1200, 1, 17716, 48, 1219.2, 1200},
      {1500, 1200, 2, 17716, 48, 609.6, 1200},
      {100, 100, 1, 1180, 4, 101.6, 600},     // 1181 columns made even; 3 + 1 inches
      {1.5, 25.4, 1, 10, 2, 50.8, 300},       // 11 columns made even; 1 + 1 inches
  };
  for (const Row& r : rows) {
    // pageInches is the whole inches of length plus one (1200 mm is 47.24 in, so 48), and partMm
    // is pageInches × 25.4 / scale, for example 48 × 25.4 / 2 = 609.6.
    Result<ic::Geometry> g = ic::pageGeometry(r.width, r.length, r.scale);
    ASSERT_TRUE(g) << r.width;
    EXPECT_EQ(g->rasterWidth, r.w);
    EXPECT_EQ(g->pageInches, r.inches);
    EXPECT_NEAR(g->partMm, r.part, 1e-9);
    EXPECT_EQ(g->lastRows, r.lastRows);
  }
  EXPECT_EQ(ic::narrowRasterWidth(1000), 1018);
  EXPECT_EQ(ic::narrowRasterWidth(1001), 1020);
  // Refused before anything is sent.
  EXPECT_FALSE(ic::pageGeometry(0, 1200, 1));
  EXPECT_FALSE(ic::pageGeometry(1500, 1200, 0));
  EXPECT_FALSE(ic::pageGeometry(1500, 1200, -1));
  // The accepted nozzle width lies between these two column counts, so this 6000 mm page is
  // refused.
  EXPECT_FALSE(ic::pageGeometry(6000, 1200, 1));  // 70866 columns
  EXPECT_FALSE(ic::NozzleBlock::forWidth(70802));
  EXPECT_TRUE(ic::NozzleBlock::forWidth(70800));
}

TEST(IcNozzleTest, RowAndColumnToByteAndBit) {
  struct Row {
    int row, column;
    std::size_t byte;
    std::uint8_t value;
  } rows[] = {
      {0, 0, 0, 0x01},   {14, 0, 1, 0x40},  {15, 0, 2, 0x01},   {0, 2, 20, 0x01},  {0, 1, 0, 0x01},
      {149, 0, 19, 0x40}, {150, 0, 0, 0x01}, {7, 3, 20, 0x80},   {8, 5, 41, 0x01},
  };
  for (const Row& r : rows) {
    Result<ic::NozzleBlock> block = ic::NozzleBlock::forWidth(8);
    ASSERT_TRUE(block);
    // A cleared bit marks ink, so only the given column inks and the other seven stay blank.
    std::uint8_t bits = static_cast<std::uint8_t>(~(0x80u >> r.column));
    block->addRow(&bits, r.row);
    // Width 8 gives 4 column pairs × 10 words × 2 bytes = 80 bytes. Each 16-bit little-endian word
    // holds 15 rows, and row 150 wraps back to word 0. For example, row 8 at column 5 falls in
    // pair 2 (offset 40), bit 8, which is byte 41 with value 0x01.
    std::string expected(80, '\0');
    expected[r.byte] = static_cast<char>(r.value);
    EXPECT_EQ(block->bytes(), expected) << r.row << "," << r.column;
  }
  // A full row of ink never sets bit 15 of any word.
  Result<ic::NozzleBlock> block = ic::NozzleBlock::forWidth(16);
  const std::uint8_t ink[2] = {0, 0};
  for (int m = 0; m < 150; ++m) block->addRow(ink, m);
  // Odd bytes are the high bytes of the words, and 0x7F there is rows 8 to 14 of the word.
  for (std::size_t i = 1; i < block->byteCount(); i += 2) EXPECT_EQ(block->bytes()[i], '\x7F');
}

// Formats the first n bytes as upper-case hex, each followed by a space, so a whole packet head
// compares as one string.
std::string hex(const ic::Packet& p, std::size_t n) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", p[i]);
    out += buf;
  }
  return out;
}

TEST(IcPacketTest, ControlPacketsShareTheirFields) {
  ic::PacketBuffers b;
  const ic::Packet header = b.header();
  EXPECT_EQ(hex(header, 14), "51 4B 4B 4A 07 00 AA AA AA AA 00 00 00 00 ");
  EXPECT_TRUE(std::all_of(header.begin() + 14, header.end(), [](std::uint8_t v) { return v == 0; }));
  // 5000 = 0x1388 and 48768 = 0xBE80 are written little-endian at bytes 6 and 10.
  EXPECT_EQ(hex(b.pageStart(5000, 48768), 14), "51 4B 4B 4A 03 00 88 13 00 00 80 BE 00 00 ");
  // The end keeps the page start's length.
  EXPECT_EQ(hex(b.jobEnd(), 14), "51 4B 4B 4A 05 00 BB BB BB BB 80 BE 00 00 ");
  EXPECT_EQ(hex(b.stateRequest(), 14), "51 4B 4B 4A FF 00 AA AA AA AA 80 BE 00 00 ");
  EXPECT_EQ(hex(b.jobFinished(), 14), "51 4B 4B 4A 09 00 CC CC CC CC 80 BE 00 00 ");
  EXPECT_EQ(hex(b.abort(), 10), "51 4B 4B 4A 0A 00 CC CC CC CC ");
}

// Each data packet reuses one buffer, and a payload starting at byte 12 overwrites only its own
// length. A 180-byte packet after a 500-byte one therefore leaves 320 bytes of the earlier payload
// behind it.
TEST(IcPacketTest, DataPacketsKeepStaleBytes) {
  ic::PacketBuffers b;
  b.nozzle(2, 250, std::string(500, 'a'));
  const ic::Packet last = b.nozzle(1, 90, std::string(180, 'b'));
  // 0x5A = 90 is the word count of the 180-byte payload.
  EXPECT_EQ(hex(last, 12), "51 4B 4B 4A 01 00 5A 00 00 00 00 00 ");
  EXPECT_EQ(last[12 + 179], 'b');
  EXPECT_EQ(last[12 + 180], 'a');  // the previous packet's byte
  const ic::Packet cut = b.cutData("x");
  // The cut packet keeps the 90 from the nozzle packet before it and overwrites only the type byte
  // and the payload.
  EXPECT_EQ(hex(cut, 12), "51 4B 4B 4A 08 00 5A 00 00 00 00 00 ");  // fields kept
  EXPECT_EQ(cut[12], 'x');
  EXPECT_TRUE(std::all_of(cut.begin() + 13, cut.end(), [](std::uint8_t v) { return v == ';'; }));
  // The pass label alternates 2 and 1, 4 gives 3 and 0 gives 255.
  EXPECT_THAT((std::vector<int>{ic::nextPassLabel(2), ic::nextPassLabel(1), ic::nextPassLabel(4),
                                ic::nextPassLabel(0)}),
              ElementsAre(1, 2, 3, 255));
}

// A drawing of strokes in millimetres, feed along the first coordinate.
render::RasterSource source(std::vector<render::Stroke> strokes, double lineMm = 0.3) {
  std::vector<render::PenStroke> pens;
  for (auto& s : strokes) pens.push_back({1, std::move(s)});
  // Every stroke is given pen 1.
  return render::RasterSource(std::move(pens), {}, {lineMm, 1.0, 1.0});
}

// Holds the packets, result code and message of one job build.
struct Built {
  std::vector<ic::Packet> packets;
  int result = 0;
  std::string message;
};

// Answers kAccepted to every packet so the whole job runs without a machine. A failed plan returns
// an empty Built with result 0.
Built build(render::RasterSource& src, const IcLinkSettings& s, const std::string& folder) {
  Built out;
  Result<ic::JobPlan> plan = ic::planJob(src, s);
  EXPECT_TRUE(plan) << (plan ? "" : plan.error());
  if (!plan) return out;
  ic::PacketBuffers buffers;
  ic::JobHooks hooks;
  hooks.send = [&](const ic::Packet& p) {
    out.packets.push_back(p);
    return ic::kAccepted;
  };
  hooks.cutFolder = folder;
  out.result = ic::buildJob(src, *plan, buffers, hooks, out.message);
  return out;
}

std::vector<std::uint32_t> field(const std::vector<ic::Packet>& ps, int type) {
  std::vector<std::uint32_t> out;
  for (const auto& p : ps) {
    // Bytes 6 to 9 hold the packet's little-endian u32 field, here the words still to send.
    if (p[4] == type) out.push_back(ic::readU32(&p[6]));
  }
  return out;
}

class IcJobTest : public LinkTest {};

TEST_F(IcJobTest, NarrowDrawingBlocksAndFlush) {
  // D = 1000 pixels across (84.67 mm), 10 mm along: one short block.
  auto src = source({{{0, 0}, {10, 999 * 25.4 / 300}}});
  IcLinkSettings s;
  Built b = build(src, s, home());
  ASSERT_EQ(b.result, ic::kAccepted) << b.message;
  ASSERT_GE(b.packets.size(), 44u);
  EXPECT_EQ(b.packets[0][4], 3);
  EXPECT_EQ(ic::readU32(&b.packets[0][6]), 5000u);
  EXPECT_EQ(ic::readU32(&b.packets[0][10]), 400u);  // 10 mm in 1/40 mm
  std::vector<std::uint32_t> expected;
  // 1018 columns are 509 pairs × 10 words = 5090 words per block, sent 250 per packet. That gives
  // 21 values, 5090, 4840, …, 90.
  for (int left = 5090; left > 0; left -= 250) expected.push_back(static_cast<std::uint32_t>(left));
  // A partial block with label 2, a blank block with label 1, then the end.
  EXPECT_EQ(field(b.packets, 2), expected);
  EXPECT_EQ(field(b.packets, 1), expected);
  EXPECT_EQ(b.packets[1][12] & 0x01, 0x01);  // ink at row 0, column 0
  // Packet 43 follows the page start and two blocks of 21 packets each.
  EXPECT_EQ(b.packets[43][4], 5);
  // The last packet of a block carries 180 bytes and 320 stale ones.
  const ic::Packet& lastOfFirst = b.packets[21];
  const ic::Packet& before = b.packets[20];
  // Byte 192 is the 12-byte head plus the 90 words (180 bytes) of the last packet.
  EXPECT_TRUE(std::equal(lastOfFirst.begin() + 192, lastOfFirst.end(), before.begin() + 192));
  // Cut data: the exported HPGL, padded with ';'.
  std::string cut;
  for (auto& p : b.packets)
    if (p[4] == 8) cut.append(reinterpret_cast<const char*>(&p[12]), 500);
  const std::string hpgl = src.cutHpgl(src.extents().along0, src.extents().along1);
  EXPECT_EQ(cut.substr(0, hpgl.size()), hpgl);
  // Plotter units are 40 per mm, so 10 mm is 400.
  EXPECT_EQ(hpgl, "IN;SP1;PU0,0;PD400,3383;PU;");
}

TEST_F(IcJobTest, FlushEndsWithALabelOneBlock) {
  struct Row {
    double lengthMm;
    std::vector<int> labels;  // one per block, then the end
  } rows[] = {
      {10, {2, 1, 5}},     // 120 rows: partial block 2, blank block 1
      {20, {2, 1, 5}},     // 238 rows: full block 2, partial block 1 only
      {30, {2, 1, 2, 1, 5}},
  };
  for (const Row& r : rows) {
    auto src = source({{{0, 0}, {r.lengthMm, 1}}});  // 30 columns: 300-byte blocks
    Built b = build(src, IcLinkSettings{}, home());
    ASSERT_EQ(b.result, ic::kAccepted);
    std::vector<int> labels;
    // Starting at 1 skips the page-start packet. Each 150-row block fits one packet, so the types
    // read off as block labels. A job ending on a label-2 block gets a blank label-1 block before
    // the end: 30 mm gives blocks 2, 1, 2 plus the blank 1.
    for (std::size_t i = 1; i < b.packets.size(); ++i) {
      const int type = b.packets[i][4];
      if (type == 1 || type == 2 || type == 5) labels.push_back(type);  // one packet per block here
    }
    EXPECT_EQ(labels, r.labels) << r.lengthMm;
  }
}

TEST_F(IcJobTest, WideRasterGivesFortyPackets) {
  IcLinkSettings s;
  // A drawing 1982 pixels wide is rasterised 2000 columns wide.
  auto src = source({{{0, 0}, {0, 1981.5 * 25.4 / 300}}, {{30, 0}, {30, 1}}});
  Built b = build(src, s, home());
  ASSERT_EQ(b.result, ic::kAccepted);
  std::vector<std::uint32_t> words = field(b.packets, 2);
  ASSERT_GE(words.size(), 40u);
  EXPECT_EQ(ic::readU32(&b.packets[0][6]), 9910u);
  EXPECT_EQ(words[0], 10000u);
  EXPECT_EQ(words[39], 250u);
}

TEST_F(IcJobTest, CutFileOf1001BytesGivesThreePackets) {
  ic::PacketBuffers b;
  std::string cut(1001, 'c');
  std::vector<ic::Packet> ps;
  // Takes 500-byte slices, 500 + 500 + 1, so the third packet holds one 'c' followed by 499 ';' of
  // padding.
  for (std::string_view rest = cut; !rest.empty(); rest.remove_prefix(std::min<std::size_t>(500, rest.size())))
    ps.push_back(b.cutData(rest.substr(0, 500)));
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[2][12], 'c');
  EXPECT_EQ(std::count(ps[2].begin() + 12, ps[2].end(), ';'), 499);
}

TEST_F(IcJobTest, RefusesBeforeSending) {
  struct Row {
    std::vector<render::Stroke> strokes;
    double width, scale;
    const char* message;
  } rows[] = {
      {{}, 1500, 1, "Null"},
      {{{{0, 0}, {10, 10}}}, 0, 1, "width"},
      {{{{0, 0}, {10, 10}}}, 1500, 0, "scale"},
      {{{{0, 0}, {10, 6100}}}, 7000, 1, "wider"},
  };
  for (const Row& r : rows) {
    auto src = source(r.strokes);
    IcLinkSettings s;
    s.pageWidthMm = r.width;
    s.lengthScale = r.scale;
    // planJob fails with a message holding the row's text, so no packet is ever built.
    Result<ic::JobPlan> plan = ic::planJob(src, s);
    ASSERT_FALSE(plan) << r.message;
    EXPECT_THAT(plan.error(), HasSubstr(r.message));
  }
}

// AutoRotateAngle turns the drawing about its centre before it is rasterised.
TEST(IcDrawingTest, QuarterTurnsAboutTheCentre) {
  struct Row {
    int turns;
    std::array<double, 2> a, b;  // where (0,0) and (10,4) go; the centre is (5,2)
  } rows[] = {
      {0, {0, 0}, {10, 4}}, {1, {7, -3}, {3, 7}}, {2, {10, 4}, {0, 0}}, {3, {3, 7}, {7, -3}}, {4, {0, 0}, {10, 4}},
  };
  // One turn maps the point (x, y) relative to the centre to (-y, x): (0,0) is (-5,-2) from the
  // centre and goes to (2,-5), which is (7,-3). Four turns come back to the start.
  for (const Row& r : rows) {
    std::vector<render::PenStroke> strokes{{1, {{0, 0}, {10, 4}}}};
    ic::rotateQuarterTurns(strokes, r.turns);
    EXPECT_EQ(strokes[0].points[0], r.a) << r.turns;
    EXPECT_EQ(strokes[0].points[1], r.b) << r.turns;
  }
}

// Only the file name's last dot counts, so a dot in a folder is ignored. A name with no dot, or
// one that already ends in .jprt, gives "".
TEST(IcJobFileTest, NameCutAtTheFileNamesLastDot) {
  EXPECT_EQ(icJobFilePath("/jobs/part.plt"), "/jobs/part.jprt");
  EXPECT_EQ(icJobFilePath("/jobs.v2/part.a.plt"), "/jobs.v2/part.a.jprt");
  EXPECT_EQ(icJobFilePath("/jobs.v2/part"), "");
  EXPECT_EQ(icJobFilePath("part"), "");
  EXPECT_EQ(icJobFilePath("/jobs/part.jprt"), "");
}

// End to end: a rectangle and a diagonal, rebuilt by the simulator, against a
// per-pixel reference.
class IcEndToEndTest : public LinkTest {
 protected:
  // 1600 plotter units at 40 per mm make the 40 mm side.
  std::string drawing() {
    // 40 x 20 mm rectangle and its diagonal, in plotter units.
    return writeFile("part.plt", "IN;SP1;PU0,0;PD1600,0,1600,800,0,800,0,0;PU0,0;PD1600,800;PU;");
  }
  // Keeps the link on loopback at the simulator's port. `stream` sets oldProgramMode, which makes
  // makeMachineLink hand back the stream link that the tests cast to IcStreamLink.
  LinkContext icContext(int port, bool stream) {
    LinkContext c = context();
    c.settings.tcp.address = "127.0.0.1";
    c.settings.tcp.port = port;
    c.settings.tcp.oldProgramMode = stream;
    c.settings.ic.streamPort = port;
    c.settings.programFolder = withTrailingSlash(home());
    return c;
  }
  void expectReference(const IcRaster& raster) {
    // k is pixels per mm at 300 dpi, and h is half the 0.3 mm line width in pixels (about 1.77).
    const double k = 300 / 25.4, h = 0.3 * k / 2;
    const double pts[][2] = {{0, 0}, {40, 0}, {40, 20}, {0, 20}, {0, 0}};
    auto ink = [&](int c, int m) {
      auto near = [&](double r0, double c0, double r1, double c1) {
        double dr = r1 - r0, dc = c1 - c0, l2 = dr * dr + dc * dc;
        // The projection is clamped to the segment, so distances near the ends are measured to the
        // endpoints.
        double t = std::clamp(((m - r0) * dr + (c - c0) * dc) / l2, 0.0, 1.0);
        double a = r0 + t * dr - m, b = c0 + t * dc - c;
        // A pixel inks when it lies within max(h, 0.5) pixels of any segment, with rows along the
        // first coordinate.
        return a * a + b * b <= std::max(h, 0.5) * std::max(h, 0.5);
      };
      for (int i = 0; i < 4; ++i)
        if (near(pts[i][0] * k, pts[i][1] * k, pts[i + 1][0] * k, pts[i + 1][1] * k)) return true;
      return near(0, 0, 40 * k, 20 * k);
    };
    // 40 mm × k = 472.44, so at least 473 rows.
    const int rows = static_cast<int>(40 * k) + 1;
    ASSERT_GE(raster.rows, rows);
    int mismatches = 0;
    for (int m = 0; m < raster.rows; ++m) {
      for (int p = 0; p < raster.pairs; ++p) {
        // One raster cell covers columns 2p and 2p+1 and is inked if either is.
        const bool want = ink(2 * p, m) || ink(2 * p + 1, m);
        if (raster.at(m, p) != want) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
};

TEST_F(IcEndToEndTest, StreamLinkDeliversTheJob) {
  // One busy answer makes the header go twice, as the 7, 7 below shows.
  IcMachineSim sim({.busyHeaders = 1, .resendAt = 3});
  ASSERT_TRUE(sim.start());
  RecordingOwner owner;
  LinkContext c = icContext(sim.port(), true);
  auto link = makeMachineLink(kTransferIc, owner, drawing(), 0, c);
  SendResult r = link->transfer();
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(dynamic_cast<IcStreamLink&>(*link).status(), 1);
  std::vector<int> types = sim.typesReceived();
  ASSERT_GE(types.size(), 4u);
  EXPECT_THAT(std::vector<int>(types.begin(), types.begin() + 3), ElementsAre(7, 7, 3));
  EXPECT_EQ(types.back(), 9);
  const auto packets = sim.packets();
  expectReference(rebuildRaster(packets));
  auto src = ic::loadDrawing(drawing(), c.settings.ic, c.settings.programFolder);
  ASSERT_TRUE(src);
  EXPECT_EQ(cutDataOf(packets), src->cutHpgl(src->extents().along0, src->extents().along1));
  // The preview image holds the rows the machine got, pixel pairs joined.
  Result<ic::JobPlan> plan = ic::planJob(*src, c.settings.ic);
  ASSERT_TRUE(plan);
  Result<std::string> pbm = ic::rasterPbm(*src, *plan);
  ASSERT_TRUE(pbm);
  const IcRaster raster = rebuildRaster(packets);
  // 256 pixels per row make 32 bytes per PBM row, 475 rows long.
  const std::string head = "P4\n256 475\n";
  ASSERT_EQ(pbm->substr(0, head.size()), head);
  int mismatches = 0;
  for (int m = 0; m < raster.rows; ++m) {
    for (int p = 0; p < raster.pairs; ++p) {
      // Each pair takes two bits, four pairs to a byte from the top. Any set bit counts as ink,
      // and rows past 475 count as blank.
      const bool ink = m < 475 && ((*pbm)[head.size() + static_cast<std::size_t>(m) * 32 + p / 4] >> (6 - 2 * (p % 4)) & 3);
      if (ink != raster.at(m, p)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(IcEndToEndTest, JobFileLinkDeliversTheJobAndRemovesTheFile) {
  // In job-file mode the whole job goes through part.jprt, which the link removes once the job is
  // finished.
  IcMachineSim sim({.jobFileMode = true});
  ASSERT_TRUE(sim.start());
  RecordingOwner owner;
  LinkContext c = icContext(sim.port(), false);
  auto link = makeMachineLink(kTransferIc, owner, drawing(), 0, c);
  SendResult r = link->transfer();
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(sim.jobsFinished(), 1);
  EXPECT_FALSE(fileExists(file("part.jprt")));
  const auto packets = sim.packets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.front()[4], 7);
  expectReference(rebuildRaster(packets));
  // A link built with no drawing is used only to ask the machine's state afterwards.
  IcMachineLink query(owner, "", c);
  EXPECT_EQ(query.queryState(), kIcIdle);
}

TEST_F(IcEndToEndTest, BusyHeaderIsSentAgainEverySecond) {
  // Three busy answers give four headers. The fake clock records one 500 ms sleep and then a 1000
  // ms sleep before each resend.
  IcMachineSim sim({.busyHeaders = 3});
  ASSERT_TRUE(sim.start());
  RecordingOwner owner;
  IcStreamLink link(owner, drawing(), 0, icContext(sim.port(), true));
  ASSERT_TRUE(link.transfer().ok()) << link.message();
  std::vector<int> types = sim.typesReceived();
  EXPECT_THAT(std::vector<int>(types.begin(), types.begin() + 5), ElementsAre(7, 7, 7, 7, 3));
  std::vector<Clock::Ms> sleeps = clock_.sleeps();
  ASSERT_GE(sleeps.size(), 4u);
  EXPECT_THAT(std::vector<Clock::Ms>(sleeps.begin(), sleeps.begin() + 4),
              ElementsAre(Clock::Ms(500), Clock::Ms(1000), Clock::Ms(1000), Clock::Ms(1000)));
}

TEST_F(IcEndToEndTest, UserStopSendsTheAbort) {
  struct Row {
    int stopAtProgressCall;  // 2: at the header; 3: while building
    std::vector<int> firstTypes;
  } rows[] = {{2, {10}}, {3, {7, 3}}};
  for (const Row& row : rows) {
    IcMachineSim sim({});
    ASSERT_TRUE(sim.start());
    RecordingOwner owner;
    int calls = 0;
    owner.onProgress = [&](int) {
      if (++calls == row.stopAtProgressCall) owner.requestStop();
    };
    IcStreamLink link(owner, drawing(), 0, icContext(sim.port(), true));
    SendResult r = link.transfer();
    EXPECT_EQ(r.outcome, SendOutcome::Cancelled);
    EXPECT_EQ(link.status(), 2);
    EXPECT_EQ(r.message, ic::kCancelledText);
    // The abort travels last; wait for it to arrive.
    for (int i = 0; i < 200 && (sim.typesReceived().empty() || sim.typesReceived().back() != 10); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<int> types = sim.typesReceived();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), 10);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + static_cast<long>(row.firstTypes.size())),
              row.firstTypes);
  }
}

// An owner whose watcher pause the operator switches during the build.
class PausingOwner final : public LinkOwner {
 public:
  std::stop_token stopToken() const override { return stop_.get_token(); }
  void setProgress(int) override {}
  // Counts job-progress calls and turns the pause on at pauseAtCall. Since calls start at 1, -1
  // never matches.
  void setJobProgress(int) override {
    if (++calls == pauseAtCall) paused = true;
  }
  bool watcherPaused() const override { return paused.load(); }
  int pauseAtCall = -1;
  int calls = 0;
  std::atomic<bool> paused{false};

 private:
  std::stop_source stop_;
};

TEST_F(IcEndToEndTest, WatcherPauseTurningOnStopsTheBuildOnly) {
  struct Row {
    bool pausedBefore;
    int pauseAtCall;
    bool ok;
  } rows[] = {{true, -1, true}, {false, 3, false}};
  for (const Row& row : rows) {
    IcMachineSim sim({.jobFileMode = true});
    ASSERT_TRUE(sim.start());
    PausingOwner owner;
    owner.paused = row.pausedBefore;
    owner.pauseAtCall = row.pauseAtCall;
    IcMachineLink link(owner, drawing(), icContext(sim.port(), false));
    SendResult r = link.transfer();
    EXPECT_EQ(r.ok(), row.ok) << r.message;
    EXPECT_EQ(sim.jobsFinished(), row.ok ? 1 : 0);
    EXPECT_EQ(owner.paused.load(), row.pausedBefore || !row.ok);  // the link never clears it
    EXPECT_FALSE(fileExists(file("part.jprt")));
  }
}

TEST_F(IcEndToEndTest, StreamAnswersDecideTheEnd) {
  struct Row {
    IcSimOptions sim;
    bool ok;
    int status;
    const char* message;
  } rows[] = {
      {{.cancelAt = 2}, false, 3, "Canceled whit Machine"},
      {{.closeAt = 2}, false, 3, "Receive"},
  };
  for (const Row& row : rows) {
    IcMachineSim sim(row.sim);
    ASSERT_TRUE(sim.start());
    RecordingOwner owner;
      LinkContext c = icContext(sim.port(), true);
      IcStreamLink link(owner, drawing(), 0, c);
    SendResult r = link.transfer();
    EXPECT_EQ(r.ok(), row.ok);
    EXPECT_EQ(link.status(), row.status);
    EXPECT_THAT(r.message, HasSubstr(row.message));
    EXPECT_EQ(r.outcome, SendOutcome::OpenFailed);
  }
}

}  // namespace
}  // namespace plotdesk::test
