/*
 * Runs FileCodeConverter in place on files in a temporary folder, with CP936 as the target code
 * page. It checks the detected SourceEncoding, the bytes left in the file and the time slept on a
 * FakeClock. A second test shows that a missing file or an unknown code page fails with a message
 * and leaves the source file as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/settings_store.h"
#include "engine/file_code_converter.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::engine {
namespace {

using namespace std::string_literals;

// "IN;LB" + two Chinese characters (U+4E2D U+6587) + ETX in several encodings.
const std::string kGbk = "IN;LB\xd6\xd0\xce\xc4\x03"s;
const std::string kUtf8 = "IN;LB\xe4\xb8\xad\xe6\x96\x87\x03"s;
const std::string kUtf16Le = "\xff\xfeI\0N\0;\0L\0B\0\x2d\x4e\x87\x65\x03\0"s;
const std::string kUtf16Be = "\xfe\xff\0I\0N\0;\0L\0B\x4e\x2d\x65\x87\0\x03"s;

// Text not valid as UTF-8 (a stray byte, a cut sequence, or GBK itself) is detected as None and
// stays byte for byte. Converted files end in zero bytes: two after UTF-16 or signed UTF-8, one
// after unsigned UTF-8.
TEST(CodeConversion, Examples) {
  struct Row {
    const char* name;
    std::string input;
    SourceEncoding encoding;
    std::string output;  // file content afterwards
  };
  const Row rows[] = {
      {"ascii untouched", "IN;PU0,0;", SourceEncoding::None, "IN;PU0,0;"},
      {"utf-16le", kUtf16Le, SourceEncoding::Utf16Le, kGbk + "\0\0"s},
      {"utf-16be", kUtf16Be, SourceEncoding::Utf16Be, kGbk + "\0\0"s},
      {"utf-8 with signature", "\xef\xbb\xbf"s + kUtf8, SourceEncoding::Utf8Bom, kGbk + "\0\0"s},
      {"utf-8 without signature", kUtf8, SourceEncoding::Utf8, kGbk + "\0"s},
      {"stray continuation byte", "IN;LB\x80\x03"s, SourceEncoding::None, "IN;LB\x80\x03"s},
      {"ends inside a sequence", "LB\xe4\xb8"s, SourceEncoding::None, "LB\xe4\xb8"s},
      {"gbk text stays", kGbk, SourceEncoding::None, kGbk},
      // A signature decides even when the rest is broken; broken bytes become "?".
      {"signature with broken rest", "\xef\xbb\xbfLB\xff\x03"s, SourceEncoding::Utf8Bom, "LB?\x03\0\0"s},
      // A character the code page lacks (U+1F600, a surrogate pair) becomes one "?".
      {"unmappable", "\xff\xfeL\0B\0\x3d\xd8\x00\xde;\0"s, SourceEncoding::Utf16Le, "LB?;\0\0"s},
      // UTF-16 text ends at the first zero unit.
      {"zero unit ends text", "\xff\xfeP\0\0\0G\0"s, SourceEncoding::Utf16Le, "P\0\0"s},
  };
  // A fresh folder and a fresh FakeClock for each row mean totalSlept counts only this row's
  // conversion.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    const std::string path = dir.file("x.plt");
    ASSERT_TRUE(writeFileAtomic(path, r.input));
    FakeClock clock;
    // Source and destination are the same path, so the converted text replaces the input file.
    FileCodeConverter converter(path, path, "CP936", clock);
    ASSERT_TRUE(converter.convert());
    EXPECT_EQ(converter.encoding(), r.encoding);
    EXPECT_EQ(*readFile(path), r.output);
    // Only rows detected as None sleep, for 100 ms; every detected encoding sleeps 0.
    EXPECT_EQ(clock.totalSlept(), std::chrono::milliseconds(r.encoding == SourceEncoding::None ? 100 : 0));
  }
  // Empty input is detected as None.
  EXPECT_EQ(detectEncoding(""), SourceEncoding::None);
}

TEST(CodeConversion, FailuresLeaveTheSourceUntouched) {
  test::TempDir dir;
  FakeClock clock;
  FileCodeConverter missing(dir.file("none.plt"), dir.file("none.plt"), "CP936", clock);
  EXPECT_FALSE(missing.convert());
  // A file that cannot be opened fails with "Open File Error".
  EXPECT_EQ(missing.message(), "Open File Error");

  const std::string path = dir.file("u.plt");
  ASSERT_TRUE(writeFileAtomic(path, kUtf8));
  FileCodeConverter unknown(path, path, "NO-SUCH-CODEPAGE", clock);
  EXPECT_FALSE(unknown.convert());
  EXPECT_EQ(unknown.message(), "Conversion Fail");
  // An unknown code page fails with "Conversion Fail" after detection, and the UTF-8 file keeps
  // its bytes.
  EXPECT_EQ(*readFile(path), kUtf8);
}

}  // namespace
}  // namespace plotdesk::engine
