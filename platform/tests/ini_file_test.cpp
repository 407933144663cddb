/*
 * Checks INI reading, editing and saving, both on text held in an IniFile and on real files
 * through the functions in the ini namespace. Most file tests prepare a file in a temporary
 * folder, change it through one or more calls, then compare the raw bytes as well as the values
 * read back. The shared sample holds the awkward lines that several tests rely on. Python's
 * configparser serves as a second reader and writer, so agreement does not rest on this parser
 * alone.
 */
#include "platform/ini_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace velmora;
using velmora::testsupport::readFile;
using velmora::testsupport::TempDir;
using velmora::testsupport::writeFile;

namespace {

// Shared by the read, write and delete tests, which depend on its exact bytes, including the two
// blanks after COM1. It repeats the key Baud and the section Communication in another case, so a
// test can tell first match from last match.
const char kSample[] =
    "; settings written by hand\r\n"
    "[Communication]\r\n"
    "Baud = 19200\r\n"
    "Port=COM1  \r\n"
    "  TcpPort= 9800\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Equals=a=b\r\n"
    "NoEquals\r\n"
    "Baud=1\r\n"
    "\r\n"
    "[ Language ]\r\n"
    "Index=2\r\n"
    "# another comment\r\n"
    "Name=Deutsch ; not a comment\r\n"
    "\r\n"
    "[communication]\r\n"
    "Later=hidden\r\n";

}  // namespace

TEST(IniFile, ReadsLikeThePrivateProfileFunctions) {
  IniFile f = IniFile::parse(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"Communication", "Baud", "x", "19200"},          // first key of a name wins
      {"COMMUNICATION", "baud", "x", "19200"},          // names without case
      {"Communication", "Port", "x", "COM1"},           // blanks trimmed
      {"Communication", "TcpPort", "x", "9800"},        // indented key
      {"Communication", "Quoted", "x", "  spaced  "},   // one pair of quotes dropped
      {"Communication", "Single", "x", "x"},
      {"Communication", "Half", "x", "\"open"},         // unmatched quote stays
      {"Communication", "Empty", "x", ""},              // present but empty
      {"Communication", "Equals", "x", "a=b"},          // first '=' splits
      {"Communication", "NoEquals", "dflt", "dflt"},    // no key on that line
      {"Communication", "Later", "dflt", "dflt"},       // second section of a name is not read
      {"Language", "Index", "x", "2"},                  // section name trimmed
      {" language ", "Name", "x", "Deutsch ; not a comment"},
      {"Language", "# another comment", "d", "d"},
      {"Missing", "Index", "def  ", "def"},             // trailing blanks of a default go
      {"Language", "Missing", "  lead", "  lead"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.getString(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;
  // A repeated section is listed once, in its first spelling and without the blanks inside the
  // brackets.
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"Communication", "Language"}));
  // The second Baud is not listed again, and neither the line without '=' nor the key Later from
  // the repeated section appears.
  EXPECT_EQ(f.keys("communication"),
            (std::vector<std::string>{"Baud", "Port", "TcpPort", "Quoted", "Single", "Half", "Empty", "Equals"}));
  EXPECT_TRUE(f.keys("nothing").empty());
  // an untouched file serialises to exactly its bytes
  EXPECT_EQ(f.serialize(), kSample);
}

// The default 7 is returned only for a missing or empty value; text without leading digits gives
// 0. Digits are read up to the first other character, so "0x1F" stops at x and "- 3" stops at the
// blank. Large numbers wrap to 32 bits: 4294967295 becomes -1 and 4294967297 becomes 1.
TEST(IniFile, IntegersAsThePrivateProfileFunctionsReadThem) {
  struct Case {
    const char* value;  // nullptr: key missing
    int32_t expected;
  } cases[] = {
      {"42", 42},        {"-17", -17},   {"+5", 5},          {"  12", 12},        {"12abc", 12},
      {"abc", 0},        {"0x1F", 0},    {"", 7},            {"\"9\"", 9},        {nullptr, 7},
      {"4294967295", -1}, {"4294967297", 1}, {"007", 7},    {"- 3", 0},
  };
  for (const auto& c : cases) {
    IniFile f;
    // A null value leaves the object empty, so the read below meets neither section nor key.
    if (c.value) {
      ASSERT_TRUE(f.set("S", "K", c.value)) << c.value;
    }
    EXPECT_EQ(f.getInt("S", "K", 7), c.expected) << (c.value ? c.value : "(missing)");
  }
}

TEST(IniFile, WriteCreatesFileAndSectionWithCrlf) {
  TempDir dir;
  auto path = dir / "config.ini";
  ASSERT_TRUE(ini::writeString(path, "Communication", "Port", "COM3"));
  ASSERT_TRUE(ini::writeString(path, "Communication", "Baud", "9600"));
  ASSERT_TRUE(ini::writeString(path, "Window", "Left", "10"));
  // A new key goes to the end of its section, and a new section to the end of the file with no
  // blank line before it.
  EXPECT_EQ(readFile(path), "[Communication]\r\nPort=COM3\r\nBaud=9600\r\n[Window]\r\nLeft=10\r\n");
  EXPECT_EQ(ini::getString(path, "communication", "PORT", ""), "COM3");
  EXPECT_EQ(ini::getInt(path, "Window", "Left", 0), 10);
  // no temporary files are left beside it
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++n;
  EXPECT_EQ(n, 1u);
}

TEST(IniFile, WriteKeepsEveryOtherLineByteForByte) {
  TempDir dir;
  auto path = dir / "config.ini";
  writeFile(path, kSample);
  ASSERT_TRUE(ini::writeString(path, "COMMUNICATION", "port", "COM9"));
  ASSERT_TRUE(ini::writeString(path, "Language", "New", "v"));
  std::string expected = kSample;
  // The 11 characters are "Port=" (5), "COM1" (4) and two blanks. The file's spelling Port
  // survives although the call says port, and the trailing blanks go with the old value.
  expected.replace(expected.find("Port=COM1  "), 11, "Port=COM9");
  // The Name line is 28 characters plus CRLF, so adding 30 lands just after it. The new key
  // therefore comes before the blank line that ends the section.
  expected.replace(expected.find("Name=Deutsch ; not a comment\r\n") + 30, 0, "New=v\r\n");
  EXPECT_EQ(readFile(path), expected);
  EXPECT_EQ(ini::getString(path, "Communication", "Port", ""), "COM9");
}

// A group of keys lands in one rewrite, the same bytes as one writeString
// after another; an unchanged group leaves the file alone, and a group with
// one bad value writes none of the others.
TEST(IniFile, WriteStringsRewritesOnceOnlyWhenSomethingChanged) {
  TempDir dir;
  auto path = dir / "config.ini";
  writeFile(path, kSample);
  // One entry replaces a value, one adds a key and one needs a new section, so the group covers
  // each way a write can change the file.
  const ini::Entry group[] = {{"COMMUNICATION", "port", "COM9"}, {"Language", "New", "v"}, {"Fresh", "k", "1"}};
  ASSERT_TRUE(ini::writeStrings(path, group));
  auto byOne = dir / "by_one.ini";
  writeFile(byOne, kSample);
  for (const auto& e : group) ASSERT_TRUE(ini::writeString(byOne, e.section, e.key, e.value));
  EXPECT_EQ(readFile(path), readFile(byOne));

  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(ini::writeStrings(path, group));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The inode number identifies the file itself, so a different one would show that a new file had
  // taken its place.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged group was written again";

  const std::string kept = readFile(path);
  // The valid entry comes first on purpose: if entries were saved as they were met, k would
  // already be 2 when the bad value is refused.
  const ini::Entry bad[] = {{"Fresh", "k", "2"}, {"Fresh", "broken", "a\r\nb"}};
  EXPECT_FALSE(ini::writeStrings(path, bad));
  EXPECT_EQ(readFile(path), kept);
}

TEST(IniFile, NewLinesFollowAnLfOnlyFileAndAMissingFinalLineEnd) {
  TempDir dir;
  auto path = dir / "lf.ini";
  // Uses bare LF and leaves the last line unterminated. The new z must go above the blank line,
  // and y=2 must first get a line end, or w would run on into its value.
  writeFile(path, "[A]\nx=1\n\n[B]\ny=2");
  ASSERT_TRUE(ini::writeString(path, "A", "z", "3"));
  ASSERT_TRUE(ini::writeString(path, "B", "w", "4"));
  EXPECT_EQ(readFile(path), "[A]\nx=1\nz=3\n\n[B]\ny=2\nw=4\n");
}

TEST(IniFile, DeleteKeyAndSection) {
  TempDir dir;
  auto path = dir / "config.ini";
  writeFile(path, kSample);
  ASSERT_TRUE(ini::deleteKey(path, "communication", "BAUD"));
  EXPECT_EQ(ini::getString(path, "Communication", "Baud", "gone"), "gone");  // both copies went
  EXPECT_EQ(ini::getString(path, "Communication", "Port", ""), "COM1");
  ASSERT_TRUE(ini::deleteSection(path, "COMMUNICATION"));
  EXPECT_EQ(ini::sections(path), std::vector<std::string>{"Language"});
  // the second section of that name went with the first
  EXPECT_EQ(readFile(path).find("Later"), std::string::npos);
  // Position 0 means the file now starts with this text: the comment above the first section
  // stays, and everything between it and Language is gone.
  EXPECT_EQ(readFile(path).find("; settings written by hand\r\n[ Language ]\r\n"), 0u);
  // deleting what is not there succeeds and does not create a file
  ASSERT_TRUE(ini::deleteKey(path, "Language", "nothing"));
  ASSERT_TRUE(ini::deleteSection(dir / "absent.ini", "X"));
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
}

TEST(IniFile, RefusesTextThatWouldChangeTheFileStructure) {
  TempDir dir;
  auto path = dir / "config.ini";
  writeFile(path, "[A]\r\nk=v\r\n");
  // Each case would read back as something else: a line break in a value could start a new
  // section, '=' in a key would move the split, and a key starting with '[' or ';' would become a
  // header or a comment. The NUL case gives its length, since a plain literal would end at the
  // NUL.
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"A", "k", "v\r\n[Admin]\r\npassword=x"},
      {"A", "k", std::string("a\0b", 3)},
      {"A\n", "k", "v"},
      {"  ", "k", "v"},
      {"A", "", "v"},
      {"A", "a=b", "v"},
      {"A", "[x]", "v"},
      {"A", ";c", "v"},
      {"A", "k\r", "v"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ini::writeString(path, c.section, c.key, c.value)) << c.key;
  EXPECT_EQ(readFile(path), "[A]\r\nk=v\r\n");
}

TEST(IniFile, ReadsUtf16WithByteOrderMarkAndWritesUtf8) {
  TempDir dir;
  auto path = dir / "lang.ini";
  // The two escapes form a surrogate pair for one character, U+1F525, which must come out as the
  // four UTF-8 bytes F0 9F 94 A5 and not as two separate characters.
  std::u16string text = u"[Texts]\r\nGreeting=Grüße \xD83D\xDD25\r\n";
  std::string bytes = "\xFF\xFE";
  // Writes the low byte first, to match the FF FE mark, whatever the byte order of the machine.
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  writeFile(path, bytes);
  EXPECT_EQ(ini::getString(path, "texts", "greeting", ""), "Grüße \xF0\x9F\x94\xA5");
  ASSERT_TRUE(ini::writeString(path, "Texts", "Other", "ü"));
  // The first write converts the whole file: the mark is gone and the old Greeting line is UTF-8
  // too, so the file never mixes encodings.
  EXPECT_EQ(readFile(path), "[Texts]\r\nGreeting=Grüße \xF0\x9F\x94\xA5\r\nOther=ü\r\n");
}

// The mark must not become part of the first line, or section A would not be found. In the ANSI
// sample the literal is split before the e, because a hex escape takes in every hex digit that
// follows.
TEST(IniFile, KeepsUtf8ByteOrderMarkAndReadsAnsiFiles) {
  IniFile withBom = IniFile::parse("\xEF\xBB\xBF[A]\r\nk=é\r\n");
  EXPECT_EQ(withBom.getString("A", "k", ""), "é");
  withBom.set("A", "k", "x");
  EXPECT_EQ(withBom.serialize(), "\xEF\xBB\xBF[A]\r\nk=x\r\n");
  // not valid UTF-8: written in the ANSI code page (Windows-1252 by default)
  IniFile ansi = IniFile::parse("[A]\r\nk=Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(ansi.getString("A", "k", ""), "Grüße");
}

// The size counts a closing NUL, as a C buffer would: 4 leaves three characters and 1 leaves none.
// A default is cut in the same way.
TEST(IniFile, CutsToTheCallersBuffer) {
  TempDir dir;
  auto path = dir / "config.ini";
  ASSERT_TRUE(ini::writeString(path, "A", "k", "abcdef"));
  EXPECT_EQ(ini::getString(path, "A", "k", "", 4), "abc");
  EXPECT_EQ(ini::getString(path, "A", "missing", "default", 4), "def");
  EXPECT_EQ(ini::getString(path, "A", "k", "", 1), "");
  EXPECT_EQ(ini::getString(path, "A", "k", "", 260), "abcdef");
}

TEST(IniFile, MissingOrUnreadableFilesGiveDefaultsAndAreNeverReplaced) {
  TempDir dir;
  EXPECT_EQ(ini::getString(dir / "none.ini", "A", "k", "d"), "d");
  // The default differs from 0, so a missing file cannot be confused with a value that failed to
  // parse.
  EXPECT_EQ(ini::getInt(dir / "none.ini", "A", "k", -3), -3);
  EXPECT_TRUE(ini::sections(dir / "none.ini").empty());
  // a folder where the file should be
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_EQ(ini::getString(dir / "folder.ini", "A", "k", "d"), "d");
  // The write must fail and leave the folder in place; a refused write may not clear the way for
  // itself.
  EXPECT_FALSE(ini::writeString(dir / "folder.ini", "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
  // a folder that does not exist
  EXPECT_FALSE(ini::writeString(dir / "no" / "such.ini", "A", "k", "v"));
}

TEST(IniFile, WriteKeepsTheFileModeAndFollowsASymlink) {
  TempDir dir;
  auto real = dir / "real.ini";
  writeFile(real, "[A]\r\nk=1\r\n");
  ::chmod(real.c_str(), 0640);
  // The target is relative, so it resolves against the folder of the link and not the working
  // directory.
  std::filesystem::create_symlink("real.ini", dir / "link.ini");
  ASSERT_TRUE(ini::writeString(dir / "link.ini", "A", "k", "2"));
  // Replacing the file at the given path would turn the link into a regular file and leave
  // real.ini with the old value. The write has to act on the target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(readFile(real), "[A]\r\nk=2\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare with 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, ChangesByOthersAreSeenAtOnce) {
  TempDir dir;
  auto path = dir / "config.ini";
  // Values stay at one digit so that the size never changes. A cache that trusted size and
  // modification time could return the previous number.
  for (int i = 0; i < 20; ++i) {
    // same size every time, rewritten in place within the same clock tick
    writeFile(path, "[A]\nk=" + std::to_string(i % 10) + "\n");
    EXPECT_EQ(ini::getInt(path, "A", "k", -1), i % 10);
  }
}

// Each write reads the file, changes it and saves it. If two threads overlapped, the later save
// would drop the other's key, and a section would end up with fewer than 20.
TEST(IniFile, ConcurrentWritersLoseNoChange) {
  TempDir dir;
  auto path = dir / "config.ini";
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop changes it while threads run. The path
  // is captured by reference, which holds because all threads are joined before it goes out of
  // scope.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        ini::writeString(path, testsupport::numbered("T", t), testsupport::numbered("k", i), std::to_string(i));
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ini::keys(path, testsupport::numbered("T", t)).size(), 20u);
}

// An independent reader and writer: Python's configparser.
namespace {

// Strict mode raises an error on repeated sections or keys, so a zero exit code also shows that
// none were written. Setting optionxform to str keeps the case of keys, which would otherwise be
// lowered, and sorted JSON gives a fixed text to compare.
const char kDumpScript[] = R"(
import configparser, json, sys
p = configparser.RawConfigParser(strict=True)
p.optionxform = str
with open(sys.argv[1], encoding=sys.argv[2]) as f:
    p.read_file(f)
print(json.dumps({s: dict(p.items(s)) for s in p.sections()}, sort_keys=True, ensure_ascii=False))
)";

// The raw literal passes the backslashes on unchanged, and Python turns each pair into one. The
// parser writes blanks around '=' and a blank line after each section, a layout our own writer
// does not produce.
const char kWriteScript[] = R"(
import configparser, sys
p = configparser.RawConfigParser()
p.optionxform = str
p['Communication'] = {'Port': 'COM4', 'Baud': '115200'}
p['Texts'] = {'Greeting': 'Grüße \U0001F525', 'Path': 'C:\\data\\x.ini', 'Spaces': 'a b  c'}
p['Empty'] = {}
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    p.write(f)
)";

}  // namespace

TEST(IniFile, PythonConfigparserReadsWhatWeWrite) {
  TempDir dir;
  auto path = dir / "ours.ini";
  // Starts with a comment and a key that is deleted later, so Python reads a file that has been
  // through adding and deleting, not just a fresh one.
  writeFile(path, "; kept\r\n[General]\r\nkeep=me\r\n");
  ASSERT_TRUE(ini::writeString(path, "General", "Language", "Deutsch"));
  ASSERT_TRUE(ini::writeString(path, "Communication", "Port", "COM7"));
  ASSERT_TRUE(ini::writeString(path, "Communication", "TcpPort", "9800"));
  ASSERT_TRUE(ini::writeString(path, "Texts", "Greeting", "Grüße 日本"));
  ASSERT_TRUE(ini::writeString(path, "Texts", "Path", "C:\\data\\x.ini"));
  ASSERT_TRUE(ini::writeString(path, "Gone", "x", "1"));
  ASSERT_TRUE(ini::deleteSection(path, "gone"));
  ASSERT_TRUE(ini::deleteKey(path, "general", "KEEP"));
  auto r = testsupport::python(kDumpScript, {path.string(), "utf-8"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Sections and keys are in sorted order, not file order. The path has one backslash in the file,
  // two in the JSON and four in this literal.
  EXPECT_EQ(r.out,
            "{\"Communication\": {\"Port\": \"COM7\", \"TcpPort\": \"9800\"}, "
            "\"General\": {\"Language\": \"Deutsch\"}, "
            "\"Texts\": {\"Greeting\": \"Grüße 日本\", \"Path\": \"C:\\\\data\\\\x.ini\"}}\n");
}

TEST(IniFile, WeReadWhatPythonConfigparserWrites) {
  TempDir dir;
  auto path = dir / "theirs.ini";
  auto r = testsupport::python(kWriteScript, {path.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // A section without keys is still listed, which the edit below needs in order to fill it and not
  // add a second one.
  EXPECT_EQ(ini::sections(path), (std::vector<std::string>{"Communication", "Texts", "Empty"}));
  EXPECT_EQ(ini::getString(path, "communication", "port", ""), "COM4");
  EXPECT_EQ(ini::getInt(path, "Communication", "Baud", 0), 115200);
  EXPECT_EQ(ini::getString(path, "Texts", "Greeting", ""), "Grüße \xF0\x9F\x94\xA5");
  EXPECT_EQ(ini::getString(path, "Texts", "Path", ""), "C:\\data\\x.ini");
  EXPECT_EQ(ini::getString(path, "Texts", "Spaces", ""), "a b  c");
  EXPECT_TRUE(ini::keys(path, "Empty").empty());
  // and after our edit, Python still reads it all
  ASSERT_TRUE(ini::writeString(path, "Empty", "Now", "filled"));
  auto dump = testsupport::python(kDumpScript, {path.string(), "utf-8"});
  ASSERT_EQ(dump.exitCode, 0);
  // Looks for fragments only, since the dump also holds the other sections.
  EXPECT_NE(dump.out.find("\"Empty\": {\"Now\": \"filled\"}"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"Port\": \"COM4\""), std::string::npos) << dump.out;
}

// Python's utf-16 codec picks the byte order from the mark, so its result confirms that the bytes
// built here are a proper UTF-16 file before our reader is compared with the same text.
TEST(IniFile, PythonReadsTheUtf16FilesWeAccept) {
  TempDir dir;
  auto path = dir / "wide.ini";
  std::u16string text = u"[Lang]\r\nOK=Schließen\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  writeFile(path, bytes);
  auto r = testsupport::python(kDumpScript, {path.string(), "utf-16"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "{\"Lang\": {\"OK\": \"Schließen\"}}\n");
  EXPECT_EQ(ini::getString(path, "Lang", "OK", ""), "Schließen");
}

// Unlike keys, entries keeps a repeated key, in file order, with quotes already removed. The
// second section of the same name is still left out, so w does not appear.
TEST(IniFile, EntriesOfASectionInOnePass) {
  auto ini = velmora::IniFile::parse("[A]\nx=1\nY = \"two\"\nx=3\n[b]\nz=4\n[a]\nw=5\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"x", "1"}, {"Y", "two"}, {"x", "3"}};
  EXPECT_EQ(ini.entries("a"), expected);
  // A single lookup must agree with the first entry of that name, 1 and not 3.
  EXPECT_EQ(*ini.get("a", "x"), ini.entries("A").front().second);
  EXPECT_TRUE(ini.entries("missing").empty());
}
