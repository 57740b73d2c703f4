/*
 * Tests the profile-file helpers: iniLookup, which reads one value from text, iniApplyWrite and
 * iniApplyWrites, which return edited text, and the file functions built on them. The tables fix
 * lookup rules for case, trimming, quotes, line breaks and defaults, and how an edit keeps every
 * other byte and the file's line-break style. Later tests check that content judged by
 * iniContentProblem to be no profile file is never edited, and that iniWriteFiles changes all
 * named files or none. They also check that concurrent writers from two processes and threads lose
 * no key.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

struct LookupCase {
  const char* name;
  const char* content;
  const char* section;
  const char* key;
  // "dflt" here means the lookup found nothing and returned its default.
  const char* expected;
};

TEST(IniFile, LookupRules) {
  const LookupCase cases[] = {
      {"plain", "[S]\nk=v\n", "S", "k", "v"},
      {"section case", "[sEcTiOn]\nk=v\n", "Section", "k", "v"},
      {"key case", "[S]\nKeY=v\n", "S", "key", "v"},
      {"first key wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
      {"first section wins", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
      {"key and value trimmed", "[S]\n  k \t=  v w  \n", "S", "k", "v w"},
      {"first equals splits", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"double quotes removed", "[S]\nk=\"q v\"\n", "S", "k", "q v"},
      {"single quotes removed", "[S]\nk='q'\n", "S", "k", "q"},
      {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
      {"unbalanced quote kept", "[S]\nk=\"x\n", "S", "k", "\"x"},
      {"semicolon is data", "[S]\nk=*.plt;*.HPG;\n", "S", "k", "*.plt;*.HPG;"},
      {"crlf", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"bom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
      {"no final newline", "[S]\nk=v", "S", "k", "v"},
      {"other section", "[A]\nk=v\n[B]\n", "B", "k", "dflt"},
      {"missing section", "[A]\nk=v\n", "C", "k", "dflt"},
      {"missing key", "[S]\nx=v\n", "S", "k", "dflt"},
      {"empty value", "[S]\nk=\n", "S", "k", ""},
      {"comment line", "[S]\n;k=c\nk=v\n", "S", "k", "v"},
      {"header spaces", "  [ S ]  \nk=v\n", "S", "k", "v"},
  };
  for (const auto& c : cases) {
    // Each case passes "dflt" as default so a missing key is told apart from an empty value.
    EXPECT_EQ(iniLookup(c.content, c.section, c.key, "dflt"), c.expected) << c.name;
  }
}

TEST(IniFile, ReadsAreCutTo259Bytes) {
  std::string longValue(300, 'x');
  // A 300-byte value comes back cut to 259 bytes.
  EXPECT_EQ(iniLookup("[S]\nk=" + longValue + "\n", "S", "k", "").size(), 259u);
  // The default is cut to the same length when it is what gets returned.
  EXPECT_EQ(iniLookup("", "S", "k", longValue).size(), 259u);
}

struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST(IniFile, WriteKeepsEveryOtherByte) {
  const WriteCase cases[] = {
      {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
      {"replace in place", "; c\n[S]\na=1\nk=old ; x\nb=2\n", "s", "K", "new", "; c\n[S]\na=1\nK=new\nb=2\n"},
      {"insert at section end", "[S]\na=1\n\n[T]\nb=2\n", "S", "k", "v", "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
      {"append section", "[S]\na=1\n", "T", "k", "v", "[S]\na=1\n[T]\nk=v\n"},
      {"append after missing newline", "[S]\na=1", "T", "k", "v", "[S]\na=1\n[T]\nk=v\n"},
      {"insert after missing newline", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
      {"insert after a final bare CR", "[S]\r\na=1\r", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
      {"append after a final bare CR", "[S]\r\na=1\r", "T", "k", "v", "[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
      {"crlf file keeps crlf", "[S]\r\na=1\r\n", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
      {"crlf replace keeps its break", "[S]\r\nk=1\r\n", "S", "k", "2", "[S]\r\nk=2\r\n"},
      {"line breaks in values become blanks", "", "S", "k", "a\r\nb=c", "[S]\nk=a  b=c\n"},
      {"bom kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "2", "\xEF\xBB\xBF[S]\nk=2\n"},
      {"empty section header", "[S]\n[T]\n", "S", "k", "v", "[S]\nk=v\n[T]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iniApplyWrite(c.before, c.section, c.key, c.value), c.after) << c.name;
  }
}

TEST(IniFile, FileReadWriteAndRemove) {
  test::TempDir dir;
  std::string path = dir.file("a.ini");
  EXPECT_EQ(iniRead(path, "S", "k", "missing"), "missing");
  ASSERT_TRUE(iniWrite(path, "S", "k", "1"));
  ASSERT_TRUE(iniWrite(path, "S", "j", "2"));
  EXPECT_EQ(iniRead(path, "S", "k", ""), "1");
  ASSERT_TRUE(iniRemoveKey(path, "S", "k"));
  // After the removal only j is left, and a file created by iniWrite uses LF breaks.
  EXPECT_EQ(*readFile(path), "[S]\nj=2\n");
  // A path in a missing folder makes the write fail.
  EXPECT_FALSE(iniWrite(dir.file("no/such/folder.ini"), "S", "k", "v"));
}

TEST(IniFile, ManyWritesEqualTheSingleWrites) {
  // The edits mix section and key case, a value with a line break and an empty value, so batching
  // must match single writes in each of those cases.
  const std::vector<IniEdit> edits = {
      {"S", "k", "new"}, {"T", "a", "1"}, {"s", "j", "2"}, {"T", "A", "3\r\nx"}, {"U", "z", ""}};
  for (const char* before : {"", "; c\n[S]\nk=old\n\n[T]\nb=0", "\xEF\xBB\xBF[S]\r\nk=1\r\n"}) {
    std::string expected = before;
    // The expected text is built by applying single writes one after another, in list order.
    for (const auto& e : edits) expected = iniApplyWrite(expected, e.section, e.key, e.value);
    EXPECT_EQ(iniApplyWrites(before, edits), expected) << before;
  }
}

TEST(IniFile, RecognisesFilesThatAreNoProfileFiles) {
  const std::pair<std::string, const char*> cases[] = {
      {"", nullptr},
      {" \r\n\n", nullptr},
      {"[S]\nk=v", nullptr},
      {"; only a note\n", nullptr},
      {"stray words\nk=v\n", nullptr},
      {"\xEF\xBB\xBFk=v", nullptr},
      {std::string("[S]\nk=v\0\n", 9), "binary data"},
      {std::string("\0\0\0\0", 4), "binary data"},
      {"MZ\x90\x03 garbage\nmore words\n", "no section, key or comment line"},
  };
  for (const auto& [content, problem] : cases) {
    auto found = iniContentProblem(content);
    EXPECT_EQ(found.has_value(), problem != nullptr) << content;
    // The message is compared only when both sides have one; a mismatch in presence is already
    // reported above.
    if (found && problem) {
  EXPECT_EQ(*found, problem) << content;
    }
  }
}

// A file that is no profile file is never edited: every kind of write fails
// with a message naming it, and its bytes stay as they were.
TEST(IniFile, WritesLeaveNonProfileFilesAlone) {
  test::TempDir dir;
  std::string path = dir.file("bad.ini");
  // The literal is split so the hex escape stops where it should, and the embedded NUL makes the
  // content binary data.
  const char bytes[] = "\x7F""ELF\0\x01[S]\nk=v\n";
  // sizeof minus one drops only the literal's terminating NUL and keeps the embedded one.
  const std::string garbage(bytes, sizeof bytes - 1);
  ASSERT_TRUE(writeFileAtomic(path, garbage));
  // Covers the single write, the batch write and key removal; each must refuse the file.
  const Status results[] = {iniWrite(path, "S", "k", "1"), iniWriteMany(path, {{"S", "k", "1"}}),
                            iniRemoveKey(path, "S", "k")};
  for (const Status& s : results) {
    EXPECT_FALSE(s);
    EXPECT_NE(s.error().find(path), std::string::npos) << s.error();
    EXPECT_NE(s.error().find("binary data"), std::string::npos) << s.error();
  }
  EXPECT_EQ(*readFile(path), garbage);
}

TEST(IniFile, WriteFilesIsAllOrNothing) {
  test::TempDir dir;
  const std::string a = dir.file("a.ini"), b = dir.file("b.ini");
  ASSERT_TRUE(writeFileAtomic(a, "[S]\r\nk=1\r\n"));
  ASSERT_TRUE(iniWriteFiles({{a, {{"S", "k", "2"}, {"S", "j", "3"}}}, {b, {{"T", "x", "y"}}}}));
  // The existing file keeps CR LF while the new file b is created with LF.
  EXPECT_EQ(*readFile(a), "[S]\r\nk=2\r\nj=3\r\n");
  EXPECT_EQ(*readFile(b), "[T]\nx=y\n");

  // A later file that cannot be written leaves the earlier one untouched.
  ASSERT_TRUE(writeFileAtomic(dir.file("garbage.ini"), std::string("\0", 1)));
  // One failure comes from a missing folder and one from binary content; both must stop the whole
  // batch.
  const std::string failing[] = {dir.file("no/such/folder.ini"), dir.file("garbage.ini")};
  for (const auto& bad : failing) {
    EXPECT_FALSE(iniWriteFiles({{a, {{"S", "k", "9"}}}, {bad, {{"T", "x", "z"}}}})) << bad;
    EXPECT_EQ(*readFile(a), "[S]\r\nk=2\r\nj=3\r\n") << bad;
  }
  auto entries = scanFolder(dir.path(), false);
  ASSERT_TRUE(entries);
  // The folder holds only a.ini, b.ini and garbage.ini.
  EXPECT_EQ(entries->size(), 3u);  // no temporary file is left behind
  // An empty edit list succeeds and leaves the bytes as they were.
  EXPECT_TRUE(iniWriteMany(a, {}));
  EXPECT_EQ(*readFile(a), "[S]\r\nk=2\r\nj=3\r\n");
}

TEST(IniFile, ConcurrentWritersLoseNothing) {
  test::TempDir dir;
  std::string path = dir.file("c.ini");
  constexpr int kKeys = 20;
  // Two processes and two threads each write their own keys.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  auto writeKeys = [&](const std::string& prefix) {
    for (int i = 0; i < kKeys; ++i) (void)iniWrite(path, "S", prefix + std::to_string(i), "x");
  };
  if (child == 0) {
    writeKeys("child");
    // _exit ends the child without running the test framework's exit handling.
    _exit(0);
  }
  {
    std::jthread a([&] { writeKeys("a"); });
    std::jthread b([&] {  // the many-key write takes the same locks
      for (int i = 0; i < kKeys; ++i) (void)iniWriteMany(path, {{"S", "b" + std::to_string(i), "x"}});
    });
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto content = readFile(path);
  ASSERT_TRUE(content);
  for (const char* prefix : {"child", "a", "b"}) {
    for (int i = 0; i < kKeys; ++i) {
      // "lost" as default flags any key that a competing writer overwrote away.
      EXPECT_EQ(iniLookup(*content, "S", prefix + std::to_string(i), "lost"), "x") << prefix << i;
    }
  }
}

}  // namespace
}  // namespace plotdesk
