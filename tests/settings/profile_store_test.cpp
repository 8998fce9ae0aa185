#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <settings/profile_store.h>
#include <tests/settings/settings_test_util.h>

namespace derur {
namespace {

// Goes through Parse and Format with no lookup or change between, so a difference from the input
// comes from those two alone.
std::string LoadAndFormat(const std::string& bytes) {
  ProfileStore p;
  p.Parse(bytes);
  return p.Format();
}

// A section that holds only a comment is written, as the indented comment shows, while one with
// nothing in it is dropped together with its header.
TEST(ProfileStore, LoadAndSaveKeepWhatTheyDoNotUnderstand) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"sections end with an empty line", "[GENERAL]\r\nPort=110\r\n", "[GENERAL]\r\nPort=110\r\n\r\n"},
      {"blank lines vanish", "[A]\r\n\r\n\r\nk=v\r\n\r\n[B]\r\nx=1\n", "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n\r\n"},
      {"any run of CR and LF ends a line", "a=1\nb=2\rc=3", "a=1\r\nb=2\r\nc=3\r\n\r\n"},
      {"comments stay in place", "[A]\r\n# note\r\nk=v\r\n#end", "[A]\r\n# note\r\nk=v\r\n#end\r\n\r\n"},
      {"an indented comment stays as it stood", "[A]\r\n  # note \r\n", "[A]\r\n  # note \r\n\r\n"},
      {"a key line without = gets one", "[A]\r\nflag\r\n", "[A]\r\nflag=\r\n\r\n"},
      {"a header is trimmed first", " [MAILBOX-1] \r\nk=v\r\n", "[MAILBOX-1]\r\nk=v\r\n\r\n"},
      {"blanks, [] and =value are dropped", "[A]\r\n \t \r\n[]\r\n=value\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n"},
      {"a header without ] is ignored", "[A]\r\n[broken\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n"},
      {"the key is trimmed, the value kept", "[A]\r\n  Port = 110 \r\n", "[A]\r\nPort= 110 \r\n\r\n"},
      {"duplicates are all kept", "[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n", "[A]\r\nk=1\r\nk=2\r\n\r\n[a]\r\nk=3\r\n\r\n"},
      {"a section without keys is not written", "[EMPTY]\r\n[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n"},
      {"only the first = splits", "[A]\r\nk=a=b\r\n", "[A]\r\nk=a=b\r\n\r\n"},
      {"lines before the first header", "top=1\r\n[A]\r\nk=v\r\n", "top=1\r\n\r\n[A]\r\nk=v\r\n\r\n"},
      // ソ and 表 end in the byte 0x5C; the bytes must come back as they were.
      {"CP932 trail bytes", "[A]\r\n# \x83\x5C\x95\x5C\r\nk=\"\x83\x5C\"\r\n", "[A]\r\n# \x83\x5C\x95\x5C\r\nk=\"\x83\x5C\"\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadAndFormat(c.in), c.out) << c.what;
}

TEST(ProfileStore, LookupsTrimUnquoteAndFoldCase) {
  ProfileStore p;
  p.Parse("[General]\r\n  Port = 110 \r\nq=\"abc\"\r\nhalf=abc\"\r\nnum=12\"\r\nflag\r\nk=first\r\nk=second\r\n");
  EXPECT_EQ(p.GetInt(u"GENERAL", u"port", 1), 110);
  EXPECT_EQ(p.GetInt(u"general", u"PORT", 1), 110);
  EXPECT_EQ(*p.GetRaw(u"GENERAL", u"Port"), u" 110 ");
  EXPECT_EQ(p.GetText(u"GENERAL", u"q", u"", 256), u"abc");
  EXPECT_EQ(p.GetTextAlloc(u"GENERAL", u"q", u""), u"abc");
  // The two getters differ on an unpaired closing quote: GetText drops it, GetTextAlloc strips
  // quotes only as a pair.
  EXPECT_EQ(p.GetText(u"GENERAL", u"half", u"", 256), u"abc");
  EXPECT_EQ(p.GetTextAlloc(u"GENERAL", u"half", u""), u"abc\"");
  EXPECT_EQ(p.GetInt(u"GENERAL", u"num", 0), 12);
  // A key that is there answers its value, even an empty one.
  EXPECT_EQ(p.GetTextAlloc(u"GENERAL", u"flag", u"default"), u"");
  // The default 7 is for an absent key; this key is present with an empty value, which reads as 0.
  EXPECT_EQ(p.GetInt(u"GENERAL", u"flag", 7), 0);
  EXPECT_EQ(p.GetTextAlloc(u"GENERAL", u"k", u""), u"first");
  EXPECT_EQ(p.GetTextAlloc(u"GENERAL", u"missing", u"default"), u"default");
  EXPECT_EQ(p.GetInt(u"OTHER", u"port", -3), -3);
  // Names that differ only in spaces hash alike but do not match.
  EXPECT_EQ(NameHash(u"Po rt"), NameHash(u"port"));
  EXPECT_EQ(p.GetRaw(u"GENERAL", u"Po rt"), nullptr);
}

TEST(ProfileStore, NumbersReadLikeAtol) {
  struct Case {
    const char* value;
    // The call below passes 5 as default and no case expects 5, so a value wrongly treated as
    // absent would be noticed. Numbers out of range stop at the limits of int.
    int number;
  } cases[] = {{"  -42x", -42}, {"abc", 0}, {"+7", 7}, {"\"12\"", 12}, {"", 0},
               {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const Case& c : cases) {
    ProfileStore p;
    p.Parse(std::string("[A]\r\nn=") + c.value + "\r\n");
    EXPECT_EQ(p.GetInt(u"A", u"n", 5), c.number) << c.value;
  }
}

TEST(ProfileStore, GetTextCutsAtTheLimitWithoutSplittingAPair) {
  ProfileStore p;
  p.SetText(u"A", u"k", u"ab\U0001F600c");
  // The limit is one more than the units returned: 5 leaves room for a, b and the two halves of
  // the emoji. With 4 only the first half would fit, so the pair is left out whole.
  EXPECT_EQ(p.GetText(u"A", u"k", u"", 5), u"ab\U0001F600");
  EXPECT_EQ(p.GetText(u"A", u"k", u"", 4), u"ab");
}

TEST(ProfileStore, SetsAppendInPlaceDeleteAndClear) {
  ProfileStore p;
  p.Parse("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  p.SetText(u"A", u"name", u"taro");             // new key: end of its own section
  p.SetText(u"C", u"empty", u"");                 // new section: end of the file
  // CR and LF each turn into a blank, which is why "one" and "two" end up two blanks apart.
  p.SetText(u"C", u"line", u"one\r\ntwo\nthree");  // no value may add lines
  p.SetInt(u"a", u"X", -5);                      // replaced in place, the key keeps its spelling
  EXPECT_EQ(p.Format(),
            "[A]\r\nx=-5\r\nname=\"taro\"\r\n\r\n[B]\r\ny=2\r\n\r\n"
            "[C]\r\nempty=\r\nline=\"one  two three\"\r\n\r\n");
  WStr key = u"y";
  // A null value deletes the key and a null key deletes the section. Deleting a key that is not
  // there still counts as success, while an empty section name is refused at the end.
  EXPECT_TRUE(p.SetRaw(u"B", &key, nullptr));
  WStr missing = u"nothing";
  EXPECT_TRUE(p.SetRaw(u"B", &missing, nullptr));
  EXPECT_TRUE(p.SetRaw(u"A", nullptr, nullptr));
  // B keeps its header with no keys; A is gone with its header.
  EXPECT_EQ(p.Format(), "[B]\r\n\r\n[C]\r\nempty=\r\nline=\"one  two three\"\r\n\r\n");
  EXPECT_FALSE(p.SetRaw(u"", &key, &key));
}

TEST(ProfileStore, AKeyDeletedGivesWayToItsNextDuplicate) {
  ProfileStore p;
  p.Parse("[A]\r\nk=1\r\nK=2\r\n# k=c\r\nk=3\r\n[a]\r\nk=4\r\n");
  EXPECT_EQ(p.GetTextAlloc(u"a", u"k", u""), u"1");
  WStr key = u"k";
  // SetRaw with a null value removes only the first matching line, so K=2 answers next; DeleteKey
  // then removes all that are left in that section.
  p.SetRaw(u"A", &key, nullptr);
  EXPECT_EQ(p.GetTextAlloc(u"A", u"k", u""), u"2");
  p.DeleteKey(u"A", u"K");
  EXPECT_EQ(p.GetRaw(u"A", u"k"), nullptr) << "every line of the key goes, none from the second [a]";
  EXPECT_EQ(p.Format(), "[A]\r\n# k=c\r\n\r\n[a]\r\nk=4\r\n\r\n");
  p.SetInt(u"A", u"k", 5);
  EXPECT_EQ(p.GetInt(u"A", u"k", 0), 5);
  // The cleared section keeps its place: lookups still do not fall through to the second [a], and
  // the key set next is written ahead of it.
  p.SetRaw(u"A", nullptr, nullptr);
  EXPECT_EQ(p.GetRaw(u"A", u"k"), nullptr);
  p.SetInt(u"A", u"k", 6);
  EXPECT_EQ(p.Format(), "[A]\r\nk=6\r\n\r\n[a]\r\nk=4\r\n\r\n");
}

TEST(ProfileStore, MultilineEscapes) {
  // CR LF and a lone LF both become \n, and unescaping gives CR LF for either, so a lone LF does
  // not survive the round trip.
  EXPECT_EQ(EscapeMultiline(u"a\r\nb\tc\\d\ne"), u"a\\nb\\tc\\\\d\\ne");
  struct Case {
    WStr escaped, text;
  } cases[] = {{u"a\\nb\\tc\\\\d", u"a\r\nb\tc\\d"}, {u"x\\yz", u"xz"}, {u"end\\", u"end"}, {u"\\\\n", u"\\n"}};
  for (const Case& c : cases) EXPECT_EQ(UnescapeMultiline(c.escaped), c.text);

  // Escaping works on wide text: the trail byte 0x5C of ソ and 表 is no backslash.
  test::TempDir dir;
  PosixFileSystem fs;
  const WStr text = u"ソ\r\n表\\";
  ProfileStore p;
  p.SetText(u"A", u"Signature", EscapeMultiline(text));
  ASSERT_TRUE(p.Save(fs, dir.path() + "Dudo.ini"));
  // After 0x95 come three bytes 0x5C: the first belongs to the character, the other two are the
  // escaped backslash.
  EXPECT_EQ(dir.Read("Dudo.ini"), "[A]\r\nSignature=\"\x83\x5C\\n\x95\x5C\\\\\"\r\n\r\n");
  ProfileStore q;
  ASSERT_TRUE(q.Load(fs, dir.path() + "Dudo.ini"));
  EXPECT_EQ(UnescapeMultiline(q.GetText(u"A", u"Signature", u"", 32767)), text);
}

TEST(ProfileStore, FilesMissingUnreadableAndReplacedAtomically) {
  test::TempDir dir;
  PosixFileSystem fs;
  const std::string path = dir.path() + "Dudo.ini";
  ProfileStore p;
  EXPECT_TRUE(p.Load(fs, path));  // first start
  EXPECT_FALSE(p.HasImage());
  EXPECT_FALSE(p.Save(fs, path));
  dir.Write("plain", "x");
  EXPECT_FALSE(p.Load(fs, dir.path() + "plain/Dudo.ini"));  // there, but not readable as a file
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(p.Load(fs, path)) << "a folder is no missing file";
  rmdir(path.c_str());

  p.SetInt(u"A", u"k", 1);
  ASSERT_TRUE(p.Save(fs, path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // It holds the scrambled passwords: what group and others could read is taken back.
  chmod(path.c_str(), 0644);
  p.SetInt(u"A", u"k", 2);
  ASSERT_TRUE(p.Save(fs, path));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  WriteFaults faults;
  faults.failWriteAtByte = 3;
  fs.injectFaults(faults);
  p.SetInt(u"A", u"k", 3);
  EXPECT_FALSE(p.Save(fs, path));
  EXPECT_EQ(dir.Read("Dudo.ini"), "[A]\r\nk=2\r\n\r\n");
  std::vector<std::string> files = fs.listFiles(dir.path());
  EXPECT_EQ(files.size(), 2u) << "no temporary file may be left";
}

}  // namespace
}  // namespace derur
