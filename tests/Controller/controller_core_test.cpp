// The channel buffers, the multiplexer and demultiplexer, channel modes,
// status, close, capture and flush, over a scripted transport.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Controller/capture_file.h"
#include "tests/Controller/rig.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::controller::test {
namespace {

// Kept as a std::string so cases can join it with '+'. In the literal cases "\x1b" is split from
// the next digit because a hex escape would swallow a following hex digit.
const std::string ESC = "\x1b";

// One write call of a case: the channel and the bytes handed to it.
struct Write {
  int channel;
  std::string bytes;
};

// A multiplexer case: writes done in order, the exact main-line bytes expected, and whether a line
// is still pending afterwards.
struct MuxCase {
  const char* name;
  bool multiplexed;
  std::vector<Write> writes;
  std::string wire;
  bool pendingAfter;
};

class MultiplexerTest : public ::testing::TestWithParam<MuxCase> {};

TEST_P(MultiplexerTest, PutsTheChannelsOnTheMainLine) {
  const MuxCase& c = GetParam();
  Rig rig;
  if (c.multiplexed) rig.multiplexed();
  // ASSERT stops the case at the first refused write, so a later wire mismatch always comes from
  // the bytes themselves.
  for (const Write& w : c.writes) ASSERT_TRUE(rig.write(w.channel, w.bytes));
  EXPECT_EQ(rig.port->wire(), c.wire);
  // A pending line shows as kLinePending. Every other case must end idle.
  EXPECT_EQ(rig.controller.status(), c.pendingAfter ? Controller::kLinePending : Controller::kIdle);
}

// For example, "A" on 0 then "X" on 5 gives "A", ESC, "5", "X": "A" goes out without a selector,
// and a selector appears only when the channel changes. Outside multiplexed mode, writes on any
// channel are joined byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiplexerTest,
    ::testing::Values(
        MuxCase{"SelectorOnChannelChange", true, {{0, "A"}, {5, "X"}}, "A" + ESC + "5X", false},
        MuxCase{"NoSelectorForTheSameChannel", true, {{5, "X"}, {5, "Y"}}, ESC + "5XY", false},
        MuxCase{"SelectedChannelIsSlash", true, {{-1, "Q"}}, ESC + "/Q", false},
        MuxCase{"LineChannelCrBecomesLfDc4", true, {{8, "RUN\r"}}, "\x1b" "8RUN\n\x14", false},
        MuxCase{"LineWithoutCrStaysPending", true, {{8, "AB"}}, "\x1b" "8AB", true},
        // One thread: the held-back channel 0 data goes out after the CR.
        MuxCase{"HeldBackDataFollowsTheCr", true, {{8, "AB"}, {0, "Z"}, {8, "\r"}},
                "\x1b" "8AB\n\x14\x1b" "0Z", false},
        // Only the first CR of a chunk ends the line; the next goes out as is.
        MuxCase{"FirstCrOfAChunkIsTranslated", true, {{9, "A\rB\r"}}, "\x1b" "9A\n\x14" "B\r", false},
        // A data ESC is not escaped: the controller reads ESC '0' as a selector.
        MuxCase{"DataEscIsNotEscaped", true, {{5, ESC + "0x"}}, ESC + "5" + ESC + "0x", false},
        MuxCase{"NormalModeSendsBytesAsTheyAre", false, {{5, "X"}, {8, "R\r"}}, "XR\r", false}),
    [](const auto& info) { return std::string(info.param.name); });

// With a 32-byte transport block, 100 bytes leave as four transport writes of 32+32+32+4.
TEST(Multiplexer, BlocksAreNoLargerThanTheTransportBlock) {
  Rig rig(kMainLine, 32);
  ASSERT_TRUE(rig.write(0, std::string(100, 'a')));
  std::vector<size_t> sizes;
  for (auto& w : rig.state.writes) sizes.push_back(w.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{32, 32, 32, 4}));
}

// failWrites = 1 fails the first main-line write. The controller reconnects once and does not
// resend that block, so only "kept" reaches the wire.
TEST(Multiplexer, FailedWriteReconnectsAndDropsTheBlock) {
  Rig rig;
  rig.state.failWrites = 1;
  ASSERT_TRUE(rig.write(0, "lost"));
  ASSERT_TRUE(rig.write(0, "kept"));
  EXPECT_EQ(rig.state.reconnects, 1);
  EXPECT_EQ(rig.port->wire(), "kept");
}

// Channel 98 data is logged in remoteWritten instead of writes, so the main-line wire stays empty.
TEST(Multiplexer, RemoteChannelGoesOnTheRemoteLine) {
  Rig rig(kMainLine | kRemoteLine);
  rig.multiplexed();
  ASSERT_TRUE(rig.write(98, "REMOTE"));
  EXPECT_EQ(rig.state.remoteWritten, "REMOTE");
  EXPECT_EQ(rig.port->wire(), "");
}

// A channel missing from the map must read empty.
struct DemuxCase {
  const char* name;
  bool multiplexed;
  std::vector<std::string> reads;
  std::map<int, std::string> channels;
};

class DemultiplexerTest : public ::testing::TestWithParam<DemuxCase> {};

TEST_P(DemultiplexerTest, SortsTheMainLineIntoChannels) {
  const DemuxCase& c = GetParam();
  Rig rig;
  if (c.multiplexed) rig.multiplexed();
  for (const std::string& r : c.reads) rig.state.reads.push_back(r);
  // Each listed channel is read once; -1 is the channel the '/' selector names.
  for (int channel : {0, 5, 6, 7, 8, 9, -1}) {
    auto it = c.channels.find(channel);
    EXPECT_EQ(rig.read(channel), it == c.channels.end() ? "" : it->second) << "channel " << channel;
  }
}

// The split case shows a trailing ESC is held across reads until its selector byte arrives.
// "LastChannelHolds" shows the selected channel stays in force across a read boundary.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemultiplexerTest,
    ::testing::Values(
        DemuxCase{"Selectors", true, {"A" + ESC + "5B" + ESC + "0C"}, {{0, "AC"}, {5, "B"}}},
        DemuxCase{"NormalModeKeepsEverything", false, {"A" + ESC + "5B" + ESC + "0C"}, {{0, "A" + ESC + "5B" + ESC + "0C"}}},
        DemuxCase{"SlashSelectsTheSelectedChannel", true, {ESC + "/Q"}, {{-1, "Q"}}},
        DemuxCase{"EscSplitAcrossReads", true, {"A" + ESC, "7B"}, {{0, "A"}, {7, "B"}}},
        DemuxCase{"NonSelectorKeepsEscAndByte", true, {ESC + "xY"}, {{0, ESC + "xY"}}},
        DemuxCase{"LastChannelHolds", true, {ESC + "9ab", "cd"}, {{9, "abcd"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 10000 bytes arrive as one scripted chunk, more than one read returns. Up to 100 reads gather
// them, and the result must match in order with nothing dropped.
TEST(Demultiplexer, FullInputBufferLosesNothing) {
  Rig rig;
  std::string sent;
  for (int i = 0; i < 10000; ++i) sent += static_cast<char>('a' + i % 26);
  rig.state.reads.push_back(sent);
  std::string got;
  for (int i = 0; i < 100 && got.size() < sent.size(); ++i) got += rig.read(0);
  EXPECT_EQ(got, sent);
}

// The nullopt entry makes the transport read fail, so the first read returns empty and triggers
// one reconnect. The next read is served "after".
TEST(Demultiplexer, FailedReadReconnects) {
  Rig rig;
  rig.state.reads = {std::nullopt, "after"};
  EXPECT_EQ(rig.read(0), "");  // the pass ends with the failure
  EXPECT_EQ(rig.read(0), "after");
  EXPECT_EQ(rig.state.reconnects, 1);
}

// With no transport, 4095 bytes are accepted (1). The next byte is refused (0) because the buffer
// is full and nothing can drain it.
TEST(Buffers, HoldAtMost4095Bytes) {
  Controller c;  // no transport: nothing drains
  std::string bytes(4095, 'x');
  EXPECT_EQ(c.write(5, bytes.data(), 4095), 1);
  EXPECT_EQ(c.write(5, "y", 1), 0);  // full, and no line to drain it
}

// 5000 bytes exceed the 4095-byte buffer, and channel 98 has no remote line in this rig to drain
// it, so write returns 0 without waiting.
TEST(Buffers, FullBufferWithoutALineFailsAtOnce) {
  Rig rig(kMainLine);  // no remote line
  std::string bytes(5000, 'r');
  EXPECT_EQ(rig.controller.write(98, bytes.data(), 5000), 0);
}

// An empty script still counts as success: the return is 1 and length is set to 0.
TEST(Buffers, ReadWithNothingReceivedReturnsLengthZero) {
  Rig rig;
  char buffer[8];
  int length = sizeof buffer;
  EXPECT_EQ(rig.controller.read(0, buffer, &length), 1);
  EXPECT_EQ(length, 0);
}

// Each of these numbers is refused with 0 by read, write and flush, and startCapture refuses
// channel 3.
TEST(Buffers, OtherChannelNumbersAreRefused) {
  Rig rig;
  char buffer[8];
  for (int channel : {1, 4, 10, 97, 99, -2, -99}) {
    int length = sizeof buffer;
    EXPECT_EQ(rig.controller.read(channel, buffer, &length), 0) << channel;
    EXPECT_EQ(rig.controller.write(channel, "x", 1), 0) << channel;
    EXPECT_EQ(rig.controller.flush(channel), 0) << channel;
  }
  EXPECT_EQ(rig.controller.startCapture(3), 0);
}

TEST(Status, WordsForEachState) {
  EXPECT_EQ(Controller().status(), Controller::kNoTransport);
  Rig rig;
  EXPECT_EQ(rig.controller.status(), Controller::kIdle);
  // An error word of -1 on the port, or a closed main line, both report kNotReady.
  rig.port->setError(-1);  // reconnecting
  EXPECT_EQ(rig.controller.status(), Controller::kNotReady);
  rig.port->setError(0);
  rig.port->close(kMainLine);
  EXPECT_EQ(rig.controller.status(), Controller::kNotReady);
}

// The first switch sends ESC "0", CR, "MPE(1)", CR because the old mode is in force. A repeat with
// force 0 sends nothing, and force 1 sends it again. The recorded line modes show one setLineMode
// call per switch sent plus one for the transparent switch.
TEST(ChannelMode, SwitchCommandsAndLineModes) {
  Rig rig;
  const std::string on = ESC + "0\rMPE(1)\r";
  rig.controller.setChannelMode(kMultiplexedMode, 0);
  EXPECT_EQ(rig.port->wire(), on);  // unmultiplexed: the old mode is in force
  rig.controller.setChannelMode(kMultiplexedMode, 0);
  EXPECT_EQ(rig.port->wire(), on);  // same mode, no force: nothing
  rig.controller.setChannelMode(kMultiplexedMode, 1);
  EXPECT_EQ(rig.port->wire(), on + on);  // forced: sent again
  rig.controller.setChannelMode(kTransparentMode, 0);
  EXPECT_EQ(rig.controller.channelMode(), kTransparentMode);
  EXPECT_EQ(rig.state.lineModes, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {3, 1}}));
}

// The held "d" goes out on channel 5 first. An ESC "0" selector returns to channel 0 before the
// switch command goes out in the same form.
TEST(ChannelMode, SwitchingOffGoesOutMultiplexed) {
  Rig rig;
  rig.multiplexed();
  ASSERT_TRUE(rig.write(5, "d"));
  rig.controller.setChannelMode(kNormalMode, 0);
  EXPECT_EQ(rig.port->wire(), ESC + "5d" + ESC + "0" + ESC + "0\rMPE(0)\r");
}

// The last transport block is the selector and MPE(0), showing it is written before the transport
// is dropped. The mode setting is not reset.
TEST(Close, MultiplexedModeSendsMpe0FirstAndDropsTheTransport) {
  Rig rig;
  rig.multiplexed();
  ASSERT_TRUE(rig.write(6, "x"));
  rig.controller.close(kAllLines);
  EXPECT_EQ(rig.state.writes.back(), ESC + "0MPE(0)\r");
  EXPECT_EQ(rig.controller.status(), Controller::kNoTransport);
  EXPECT_EQ(rig.controller.channelMode(), kMultiplexedMode);  // survives closing
}

// Every write fails and each reconnect closes all lines and returns 0. Close must still return and
// leave no transport.
TEST(Close, LineGoneDoesNotHang) {
  Rig rig;
  rig.multiplexed();
  rig.state.failWrites = 1000;
  rig.state.reconnectCloses = true;
  rig.controller.close(kAllLines);
  EXPECT_EQ(rig.controller.status(), Controller::kNoTransport);
}

// serviceInput moves "stale" into channel 0's buffer. After close and a new transport, channel 0
// reads nothing, so close discards buffered input.
TEST(Close, NewTransportStartsWithEmptyBuffers) {
  Rig rig;
  rig.state.reads.push_back("stale");
  rig.controller.serviceInput();
  rig.controller.close(kAllLines);
  FakePort::State fresh;
  rig.controller.openWith(std::make_unique<FakePort>(fresh, kMainLine), [](Port&) { return 1; }, "fake");
  EXPECT_EQ(rig.read(0), "");
}

// Binary mode, so CR and LF bytes in the trace come back unchanged.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The second open returns 1 and everything still goes to the first file. Records are separated by
// "]\n". RAW records name control bytes (<CR>, <LF>), while the channel record keeps them raw.
// Nothing written after stopCapture appears.
TEST(Capture, ExactText) {
  plotdesk::test::TempDir dir;
  Rig rig;
  ASSERT_EQ(rig.controller.openCaptureFile(dir.file("trace.txt").c_str()), 1);
  EXPECT_EQ(rig.controller.openCaptureFile(dir.file("other.txt").c_str()), 1);  // already open
  rig.controller.startCapture(0);
  rig.controller.startCapture(kRawChannel);
  ASSERT_TRUE(rig.write(0, "AB\r"));
  rig.state.reads.push_back("AB\r\n>>");
  EXPECT_EQ(rig.read(0), "AB\r\n>>");
  rig.controller.stopCapture(0);
  rig.controller.stopCapture(kRawChannel);
  ASSERT_TRUE(rig.write(0, "not logged"));
  rig.controller.closeCaptureFile();
  EXPECT_EQ(fileText(dir.file("trace.txt")),
            "AB\r"
            "]\nPut RAW[pc_to_controller]: AB<CR>"
            "]\nGet RAW[controller_to_pc]: AB<CR><LF>>>"
            "]\nGet Channel[0][controller_to_pc]: AB\r\n>>"
            "]\n");
}

// With no transport, only 4095 of the 5000 bytes are taken before write gives up. The trace holds
// exactly those 4095 bytes, then "]\n" from closing.
TEST(Capture, RetriedPutLogsOnlyTheBytesTaken) {
  plotdesk::test::TempDir dir;
  Controller c;  // no transport: the buffer fills and stays full
  ASSERT_EQ(c.openCaptureFile(dir.file("trace.txt").c_str()), 1);
  c.startCapture(5);
  std::string bytes(5000, 'z');
  EXPECT_EQ(c.write(5, bytes.data(), 5000), 0);
  c.closeCaptureFile();
  EXPECT_EQ(fileText(dir.file("trace.txt")), std::string(4095, 'z') + "]\n");
}

TEST(Capture, UnwritableFileFails) {
  Controller c;
  EXPECT_EQ(c.openCaptureFile("/nonexistent-dir/trace.txt"), 0);
}

// Control bytes become bracketed names, while 16, printable 'A' and 200 come back as the single
// byte itself.
TEST(Capture, TranslatedBytes) {
  const std::vector<std::pair<unsigned char, std::string>> cases{
      {0, "<NUL>"}, {9, "<HT>"}, {13, "<CR>"}, {16, std::string(1, '\x10')}, {19, "<DC3>"},
      {26, "<SIB>"}, {27, "<ESC>"}, {31, "<US>"}, {127, "<DEL>"}, {'A', "A"}, {200, std::string(1, '\xc8')}};
  for (auto& [byte, text] : cases) EXPECT_EQ(translatedByte(byte), text) << int(byte);
}

// Block size 4 and three scripted chunks (4, 4 and 300 bytes). Flush discards them all and sleeps
// 100 ms at least three times on the rig's clock before returning 1, and no sleep has any other
// length.
TEST(Flush, DiscardsUntilAQuiet100Ms) {
  Rig rig(kMainLine, 4);
  rig.state.reads = {"abcd", "efgh"};
  rig.state.reads.push_back(std::string(300, 'q'));
  EXPECT_EQ(rig.controller.flush(0), 1);
  EXPECT_EQ(rig.read(0), "");
  EXPECT_TRUE(rig.state.reads.empty());
  EXPECT_GE(rig.clock.sleeps().size(), 3u);
  for (auto s : rig.clock.sleeps()) EXPECT_EQ(s, std::chrono::milliseconds(100));
}

// The pending channel-8 line holds channel 0 back, so 4095 bytes fill channel 0's buffer. With
// cancel set, the next write returns 0 instead of waiting, and the cancel flag stays 1.
TEST(Cancel, StopsAWriteToAFullBuffer) {
  Rig rig;
  rig.multiplexed();
  ASSERT_TRUE(rig.write(8, "AB"));  // line pending holds channel 0 back
  std::string bytes(4095, 'h');
  ASSERT_TRUE(rig.write(0, bytes));
  rig.controller.setCancel(1);
  EXPECT_EQ(rig.controller.write(0, "more", 4), 0);
  EXPECT_EQ(rig.controller.cancel(), 1);
}

}  // namespace
}  // namespace plotdesk::controller::test
