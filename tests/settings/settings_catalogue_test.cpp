/*
 * Writes small settings and mailbox files into a scratch folder, loads them, and checks the
 * accounts and values that result; many tests then save and look at the text of Dudo.ini or load
 * it again. Load, Save and Account share the fixture's table and settings, so Load has to come
 * before the other two, and tests edit those members directly between a load and a save. Damaged
 * counts and blocked paths fix what a load accepts and what a save leaves alone. AccountCount runs
 * one such round trip over a table of cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <settings/settings_catalogue.h>
#include <store/mailbox_file.h>
#include <tests/settings/settings_test_util.h>

namespace derur {
namespace {

// One record in the form of a mailbox file, closed by an empty line and a line with a lone dot.
// Tests look for an ItemCnt of 1 to prove that an account's own file was read.
const char kRecord[] = "From: a@example.jp\r\nX-No: 1\r\nX-Status: 1\r\n\r\nbody\r\n\r\n.\r\n";

class SettingsCatalogue : public ::testing::Test {
 protected:
  // Starts from a new table and new settings on every call, so a second Load in a test sees what
  // the files hold and nothing the first one left. References taken from Account before a Load are
  // dead after it, because the old table is freed here.
  LoadedSettings Load() {
    table_ = std::make_unique<MailBoxTable>();
    settings_ = AppSettings();
    // Values that differ from the defaults, so that the load must set them.
    settings_.ListGetLine = -99;
    settings_.ReSubject = u"stale";
    return LoadSettings(fs_, dir_.path(), *table_, settings_);
  }
  // With full set, as at exit, LastMessageId and LastNo are written too; without it those two
  // lines stay in the file as they were. The table is null until the first Load, so a Save must
  // not come before it.
  bool Save(bool full) { return SaveSettings(fs_, dir_.path(), *table_, settings_, full); }
  // Accounts start at kFirstAccount in the table, so n accounts make a BoxCount of kFirstAccount +
  // n. The index is not checked here, which is why tests assert BoxCount first where the number is
  // in question.
  MailBox& Account(int i) { return (*table_)[kFirstAccount + i]; }

  test::TempDir dir_;
  PosixFileSystem fs_;
  std::unique_ptr<MailBoxTable> table_;
  AppSettings settings_;
};

// No Dudo.ini is written, and the load still succeeds: it reports firstStart, sets the defaults
// and makes an account whose MailBox0.dat it reads. ListGetLine going from the -99 set in Load to
// 100 shows that the default was really assigned.
TEST_F(SettingsCatalogue, MissingFileGivesDefaultsAndReadsTheFirstAccountFile) {
  dir_.Write("MailBox0.dat", kRecord);
  LoadedSettings r = Load();
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.firstStart);
  EXPECT_EQ(settings_.ListGetLine, 100);
  EXPECT_EQ(settings_.ReSubject, u"Re: ");
  EXPECT_EQ(settings_.ReHeader, u"\r\n%f wrote:\r\n(%d)\r\n");
  EXPECT_EQ(settings_.ViewFileHeader, u"From: %f\r\nTo: %t\r\nCc: %c\r\nSubject: %s\r\nDate: %d\r\n\r\n");
  EXPECT_EQ(settings_.sOida, u"\\$([{｢");
  ASSERT_EQ(table_->BoxCount(), 3);
  EXPECT_EQ(Account(0).ItemCnt(), 1);
  EXPECT_EQ(Account(0).Port, 110);
  EXPECT_EQ(Account(0).PopSSLDepth, -1);
}

// DataFileDir gets a closing slash unless it is empty or already ends in a slash or a backslash.
// TimeoutInterval is raised to at least 1, so 0 and -4 both become 1 while 7 stays.
TEST_F(SettingsCatalogue, ValuesThatTheLoadAdjusts) {
  // The text in general goes under [GENERAL] as it stands, so one case can carry several lines.
  // The key picks what is compared: one settings field, or "charsets" for four values together.
  struct Case {
    const char* general;
    const char* key;
    WStr expect;
  } cases[] = {
      {"DataFileDir=\"\\Storage Card\\mail\"", "DataFileDir", u"\\Storage Card\\mail/"},
      {"DataFileDir=\"/mnt/mail/\"", "DataFileDir", u"/mnt/mail/"},
      {"DataFileDir=\"\\Storage Card\\\"", "DataFileDir", u"\\Storage Card\\"},
      {"DataFileDir=", "DataFileDir", u""},
      {"TimeoutInterval=0", "TimeoutInterval", u"1"},
      {"TimeoutInterval=-4", "TimeoutInterval", u"1"},
      {"TimeoutInterval=7", "TimeoutInterval", u"7"},
      // One empty charset brings both charsets and both encodings back.
      {"HeadCharset=\r\nHeadEncoding=3\r\nBodyCharset=\"UTF-8\"\r\nBodyEncoding=2", "charsets",
       u"ISO-2022-JP 2 ISO-2022-JP 0"},
      {"HeadCharset=\"UTF-8\"\r\nHeadEncoding=3\r\nBodyCharset=\"UTF-8\"\r\nBodyEncoding=2", "charsets",
       u"UTF-8 3 UTF-8 2"},
  };
  for (const Case& c : cases) {
    dir_.Write("Dudo.ini", std::string("[GENERAL]\r\n") + c.general + "\r\n");
    ASSERT_TRUE(Load().ok) << c.general;
    std::string key = c.key;
    // A key without a branch below leaves this empty, so a new key in the table needs its own line
    // here.
    WStr got;
    if (key == "DataFileDir") got = settings_.DataFileDir;
    if (key == "TimeoutInterval") got = Utf8ToWide(std::to_string(settings_.TimeoutInterval));
    // Joining the four values lets one comparison catch a partial reset: with only the head
    // charset empty, the body's UTF-8 and 2 must also turn into ISO-2022-JP and 0.
    if (key == "charsets") {
      got = settings_.HeadCharset + u" " + Utf8ToWide(std::to_string(settings_.HeadEncoding)) + u" " +
            settings_.BodyCharset + u" " + Utf8ToWide(std::to_string(settings_.BodyEncoding));
    }
    EXPECT_EQ(got, c.expect) << c.general;
  }
}

// LoadGeneralSettings takes no mailbox table, and the interval is still adjusted as in the full
// load: 0 becomes 1.
TEST_F(SettingsCatalogue, GeneralKeysAloneForTools) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nDateFormat=\"dd.MM.yyyy\"\r\nTimeoutInterval=0\r\nMailBoxCnt=1\r\n");
  AppSettings s;
  ASSERT_TRUE(LoadGeneralSettings(fs_, dir_.path(), s));
  EXPECT_EQ(s.DateFormat, u"dd.MM.yyyy");
  EXPECT_EQ(s.TimeoutInterval, 1);
}

// FilterFlag=3 overrides the stored actions at load, so the 1 of filter 0 and the 5 of filter 1
// both become 3.
TEST_F(SettingsCatalogue, FilterFlagActsForEveryFilterAndIsNeverWritten) {
  dir_.Write("Dudo.ini",
             "[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nFilterEnable=1\r\nFilterCnt=2\r\nFilterFlag=3\r\n"
             "FILTER-0_Enable=1\r\nFILTER-0_Action=1\r\nFILTER-0_Header1=\"Subject:\"\r\n"
             "FILTER-0_Content1=\"*invoice*\"\r\nFILTER-1_Action=5\r\n");
  ASSERT_TRUE(Load().ok);
  ASSERT_EQ(Account(0).FilterCnt(), 2);
  EXPECT_EQ(Account(0).Filters[0]->Action, 3);
  EXPECT_EQ(Account(0).Filters[1]->Action, 3);
  EXPECT_EQ(*Account(0).Filters[0]->Content1, u"*invoice*");
  // Filter 1 has no Header1 key, yet the field holds an empty text and not null, so it can be
  // dereferenced.
  EXPECT_EQ(*Account(0).Filters[1]->Header1, u"");
  ASSERT_TRUE(Save(false));
  const std::string ini = dir_.Read("Dudo.ini");
  // The FilterFlag line is still where it stood, and FILTER-0_Action has changed in place from 1
  // to the 3 that the flag gave.
  EXPECT_NE(ini.find("FilterFlag=3\r\nFILTER-0_Enable=1\r\nFILTER-0_Action=3\r\n"), std::string::npos) << ini;
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(Account(0).Filters[1]->Action, 3);
}

// StartInit=1 makes the load ignore the stored positions: LastNo=7 reads as -1 and LastMessageId
// as null. The two kinds of save then differ in whether these reset values reach the file.
TEST_F(SettingsCatalogue, StartInitAndTheExitSavePositions) {
  dir_.Write("Dudo.ini",
             "[GENERAL]\r\nStartInit=1\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nLastMessageId=\"<a@b>\"\r\nLastNo=7\r\n");
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(Account(0).LastNo, -1);
  EXPECT_FALSE(Account(0).LastMessageId);
  // A save from the dialogs leaves both positions in the file.
  ASSERT_TRUE(Save(false));
  EXPECT_NE(dir_.Read("Dudo.ini").find("LastMessageId=\"<a@b>\"\r\nLastNo=7\r\n"), std::string::npos);

  // Must be cleared before the exit save, or the last load of this test would ignore the positions
  // again and the 12 below would come back as -1.
  settings_.StartInit = 0;
  ASSERT_TRUE(Save(true));  // the exit save: no position, so the key goes
  std::string ini = dir_.Read("Dudo.ini");
  EXPECT_EQ(ini.find("LastMessageId"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LastNo=-1\r\n"), std::string::npos);

  Account(0).LastMessageId = std::string(400, 'x');  // longer than any read buffer was
  Account(0).LastNo = 12;
  ASSERT_TRUE(Save(true));
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(Account(0).LastMessageId, std::string(400, 'x'));
  EXPECT_EQ(Account(0).LastNo, 12);
}

// An account file that cannot be written keeps the old position in the
// settings file, so the next check fetches the lost items again.
TEST_F(SettingsCatalogue, AFailedAccountFileKeepsItsOldPosition) {
  dir_.Write("Dudo.ini",
             "[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nLastMessageId=\"<old@b>\"\r\nLastNo=3\r\n");
  ASSERT_TRUE(Load().ok);
  // Only the copy in memory moves on to 7; the file still says 3 until a save succeeds for this
  // account.
  Account(0).LastNo = 7;
  Account(0).LastMessageId = "<new@b>";
  ASSERT_EQ(mkdir((dir_.path() + "MailBox0.dat").c_str(), 0700), 0);  // the file cannot replace a folder
  EXPECT_FALSE(Save(true));
  std::string ini = dir_.Read("Dudo.ini");
  EXPECT_NE(ini.find("LastMessageId=\"<old@b>\"\r\nLastNo=3\r\n"), std::string::npos) << ini;
  // With the folder gone the same save succeeds. It writes 7 and the new id without any new
  // assignment, so the failed save must have left the positions in memory as they were.
  ASSERT_EQ(rmdir((dir_.path() + "MailBox0.dat").c_str()), 0);
  EXPECT_TRUE(Save(true));
  ini = dir_.Read("Dudo.ini");
  EXPECT_NE(ini.find("LastMessageId=\"<new@b>\"\r\nLastNo=7\r\n"), std::string::npos) << ini;
}

// The last value is the smallest 32-bit int, so the lower bound has to hold at the very end of the
// range as well.
TEST_F(SettingsCatalogue, LastNoBelowMinusOneReadsAsMinusOne) {
  for (const char* stored : {"-1", "-2", "-2147483648"}) {
    dir_.Write("Dudo.ini", std::string("[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nLastNo=") + stored + "\r\n");
    ASSERT_TRUE(Load().ok) << stored;
    EXPECT_EQ(Account(0).LastNo, -1) << stored;
  }
}

// Loads both password forms, a signature with escapes and three credential records, saves, and
// loads once more. A stored password that begins with "=" is in the newer form; the save turns the
// older one into it.
TEST_F(SettingsCatalogue, PasswordsSignatureAndCredentialsRoundTrip) {
  dir_.WriteCp932("Dudo.ini",
                  "[GENERAL]\r\npw=\"kept as it is\"\r\nRasInfoCnt=3\r\nMailBoxCnt=1\r\n"
                  "[RASINFO]\r\nRASINFO-0_RasEntry=\"\"\r\nRASINFO-1_RasEntry=\"office\"\r\n"
                  "RASINFO-1_RasUser=\"taro\"\r\nRASINFO-1_RasPass=\"=u/Y/xBXapUfUXw==\"\r\n"
                  "RASINFO-2_RasEntry=\"home\"\r\n"
                  "[MAILBOX-0]\r\nUser=\"user\"\r\nPass=\"kJObj56MjA==\"\r\nSmtpUser=\"user\"\r\n"
                  "SmtpPass=\"=nXSow/Um\"\r\nSignature=\"--\\n表示\\t\\\\\"\r\n");
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(*Account(0).Pass, u"oldpass");  // the older form
  EXPECT_EQ(*Account(0).SmtpPass, u"secret");
  // In the file the line break is a backslash and an n, which become CR LF in memory; the escaped
  // tab and the doubled backslash become one character each. The save below must produce the same
  // escapes again.
  EXPECT_EQ(*Account(0).Signature, u"--\r\n表示\t\\");
  // The record with the empty entry name still takes slot 0 after the load, so "home" is found at
  // 2. It is the save that drops it.
  ASSERT_EQ(settings_.RasInfos.size(), 3u);
  EXPECT_EQ(settings_.RasInfos[1].RasPass, u"パスワード");
  EXPECT_EQ(FindRasEntryInfo(settings_, u"home"), 2);
  // The search compares names exactly, case included, and gives -1 when nothing matches.
  EXPECT_EQ(FindRasEntryInfo(settings_, u"Home"), -1);

  ASSERT_TRUE(Save(false));
  const std::string ini = dir_.ReadAsUtf8("Dudo.ini");
  EXPECT_NE(ini.find("pw=\"kept as it is\"\r\n"), std::string::npos);
  EXPECT_NE(ini.find("Pass=\"=gX2vwfEhlw==\"\r\n"), std::string::npos) << "older form written in the = form";
  EXPECT_NE(ini.find("Signature=\"--\\n表示\\t\\\\\"\r\n"), std::string::npos);
  // The record without an entry name is dropped and the others renumbered,
  // each key set where it stands.
  EXPECT_NE(ini.find("[RASINFO]\r\nRASINFO-0_RasEntry=\"office\"\r\nRASINFO-1_RasEntry=\"home\"\r\n"),
            std::string::npos)
      << ini;
  // The password has to move with its record: "office" goes from 1 to 0 and takes its RasPass
  // along.
  EXPECT_NE(ini.find("RASINFO-0_RasPass=\"=u/Y/xBXapUfUXw==\"\r\n"), std::string::npos);
  EXPECT_NE(ini.find("RasInfoCnt=2\r\n"), std::string::npos);
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(*Account(0).Pass, u"oldpass");
  EXPECT_EQ(settings_.RasInfos[1].RasEntry, u"home");
}

// After the deletion account b takes over slot 0 and with it the section that account a had
// written. Keys that b has no value for must go, and both LastMessageId lines with them: removing
// just the first would let the stale one be read.
TEST_F(SettingsCatalogue, NoLineOfADeletedAccountPassesToTheNext) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nMailBoxCnt=2\r\n[MAILBOX-0]\r\nName=\"a\"\r\nSignature=\"-- a\"\r\n"
                         "LastMessageId=\"<a@x>\"\r\nLastMessageId=\"<stale@x>\"\r\n[MAILBOX-1]\r\nName=\"b\"\r\n");
  ASSERT_TRUE(Load().ok);
  EXPECT_FALSE(Account(1).Signature);
  // Takes an index into the whole table, not an account number.
  table_->DeleteMailBox(kFirstAccount);
  // A full save is needed, since the other kind leaves the LastMessageId lines alone.
  ASSERT_TRUE(Save(true));
  ASSERT_TRUE(Load().ok);
  ASSERT_EQ(table_->BoxCount(), kFirstAccount + 1);
  EXPECT_EQ(*Account(0).Name, u"b");
  EXPECT_FALSE(Account(0).Signature);
  EXPECT_FALSE(Account(0).LastMessageId) << "no duplicate line comes back";
}

// The 400 characters pass through different paths: plain text, the encoded password, the escaped
// signature and a key outside the account sections. None may cut its value short.
TEST_F(SettingsCatalogue, LongTextsReadBackWhole) {
  ASSERT_TRUE(Load().ok);
  const WStr longText(400, u'x');
  Account(0).BccAddr = longText;
  Account(0).Pass = longText;
  Account(0).Signature = longText;
  settings_.ViewApp = longText;
  ASSERT_TRUE(Save(true));
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(*Account(0).BccAddr, longText);
  EXPECT_EQ(*Account(0).Pass, longText);
  EXPECT_EQ(*Account(0).Signature, longText);
  EXPECT_EQ(settings_.ViewApp, longText);
}

// Deleting the last account lowers MailBoxCnt from 3 to 2 and leaves its section in the file. The
// next load must follow the count and not bring that account back.
TEST_F(SettingsCatalogue, DeletedAccountSectionsStayButAreNotRead) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nMailBoxCnt=3\r\n[MAILBOX-0]\r\nName=\"a\"\r\n[MAILBOX-1]\r\nName=\"b\"\r\n"
                         "[MAILBOX-2]\r\nName=\"c\"\r\n");
  dir_.Write("MailBox2.dat", kRecord);
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(Account(2).ItemCnt(), 1);
  table_->DeleteMailBox(kFirstAccount + 2);
  ASSERT_TRUE(Save(true));
  const std::string ini = dir_.Read("Dudo.ini");
  EXPECT_NE(ini.find("MailBoxCnt=2\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[MAILBOX-2]\r\nName=\"c\"\r\n"), std::string::npos);
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(table_->BoxCount(), kFirstAccount + 2);
}

TEST_F(SettingsCatalogue, UnreadableFilesFailAndAreNeverReplaced) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nName=\"a\"\r\n");
  ASSERT_EQ(mkdir((dir_.path() + "MailBox0.dat").c_str(), 0700), 0);  // not readable as a file
  // A mailbox path that exists but cannot be read fails the whole load, unlike a missing file,
  // which other tests load without complaint.
  EXPECT_FALSE(Load().ok);

  rmdir((dir_.path() + "MailBox0.dat").c_str());
  ASSERT_TRUE(Load().ok);
  // The settings file went bad after the start: the save fails and leaves it.
  const std::string dudo = dir_.path() + "Dudo.ini";
  ASSERT_EQ(unlink(dudo.c_str()), 0);
  ASSERT_EQ(symlink("Dudo.ini", dudo.c_str()), 0);  // a loop: there, and no read succeeds
  EXPECT_FALSE(Save(true));
  // readlink gives -1 for anything but a symbolic link, so a result above 0 proves that no regular
  // file was put in its place.
  char target[64] = {};
  EXPECT_GT(readlink(dudo.c_str(), target, sizeof target - 1), 0) << "the file was replaced";
  EXPECT_EQ(dir_.Read("MailBox0.dat"), "") << "the account files are still written";
}

// Counts of two billion must not become that many records. The second half is the opposite case: a
// plain count of 3 with no sections still gives three accounts.
TEST_F(SettingsCatalogue, DamagedCountsAreBoundedAndShortFilesKeepTheirAccounts) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nRasInfoCnt=2000000000\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nFilterCnt=2000000000\r\n");
  ASSERT_TRUE(Load().ok);
  EXPECT_LE(settings_.RasInfos.size(), 10000u);
  EXPECT_LE(Account(0).FilterCnt(), 10000);
  // Accounts whose keys are all left to the defaults still load, with their files.
  dir_.Write("Dudo.ini", "[GENERAL]\r\nMailBoxCnt=3\r\n");
  dir_.Write("MailBox2.dat", kRecord);
  ASSERT_TRUE(Load().ok);
  ASSERT_EQ(table_->BoxCount(), kFirstAccount + 3);
  EXPECT_EQ(Account(2).ItemCnt(), 1);
}

TEST_F(SettingsCatalogue, DamagedCountsInManySectionsDoNotMultiply) {
  // Neither huge counts nor a section or key with a huge number make
  // accounts or filters that the file does not hold.
  std::string ini = "[GENERAL]\r\nMailBoxCnt=2000000000\r\n";
  // The last section opened is MAILBOX-4, so the far FILTER key added after the loop belongs to
  // account 4. That is why only this account may have a few filters below.
  for (int i = 0; i < 5; ++i) ini += "[MAILBOX-" + std::to_string(i) + "]\r\nFilterCnt=2000000000\r\n";
  ini += "FILTER-1999999999_Enable=1\r\n[MAILBOX-1999999999]\r\nName=\"far\"\r\n";
  dir_.Write("Dudo.ini", ini);
  ASSERT_TRUE(Load().ok);
  EXPECT_GE(table_->BoxCount(), kFirstAccount + 5);
  // The limits are loose on purpose: the five real sections must load, and the far section number
  // must not stretch the table up to itself.
  EXPECT_LE(table_->BoxCount(), kFirstAccount + 20);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Account(i).FilterCnt(), 0) << i;
  EXPECT_LE(Account(4).FilterCnt(), 20);
}

// Account 0 claims fifty million filters and has no filter keys, so it ends with none, and the
// three complete filters of account 1 must survive that.
TEST_F(SettingsCatalogue, ADamagedFilterCountSparesTheOtherAccounts) {
  std::string ini = "[GENERAL]\r\nMailBoxCnt=2\r\n[MAILBOX-0]\r\nFilterCnt=50000000\r\n"
                    "[MAILBOX-1]\r\nFilterCnt=3\r\n";
  for (int i = 0; i < 3; ++i) {
    const std::string f = "FILTER-" + std::to_string(i);
    ini += f + "_Enable=1\r\n" + f + "_Action=" + std::to_string(i + 1) + "\r\n" + f +
           "_Header1=\"Subject:\"\r\n" + f + "_Content1=\"*rule" + std::to_string(i) + "*\"\r\n" + f +
           "_Header2=\"\"\r\n" + f + "_Content2=\"\"\r\n";
  }
  dir_.Write("Dudo.ini", ini);
  // The second pass reads what the first one saved, so a count or slot made up by the save would
  // show there.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(Load().ok) << pass;
    EXPECT_EQ(Account(0).FilterCnt(), 0) << "slots without keys hold nothing";
    ASSERT_EQ(Account(1).FilterCnt(), 3) << pass;
    EXPECT_EQ(Account(1).Filters[2]->Action, 3);
    EXPECT_EQ(*Account(1).Filters[2]->Content1, u"*rule2*");
    ASSERT_TRUE(Save(false));
  }
  const std::string saved = dir_.Read("Dudo.ini");
  EXPECT_NE(saved.find("FilterCnt=3\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("FILTER-3_"), std::string::npos) << "no made-up slots";
}

// The highest record number in the file is 4, so five slots are made however large the count is.
// Slots 1 to 3 have no entry name and fall away at the save: RasInfoCnt becomes 2 and "far" moves
// from 4 to 1.
TEST_F(SettingsCatalogue, ADamagedCredentialCountMakesOnlyTheRecordsThere) {
  dir_.Write("Dudo.ini", "[GENERAL]\r\nRasInfoCnt=2000000000\r\nMailBoxCnt=1\r\n"
                         "[RASINFO]\r\nRASINFO-0_RasEntry=\"near\"\r\nRASINFO-4_RasEntry=\"far\"\r\n"
                         "RASINFO-4_RasUser=\"taro\"\r\n");
  ASSERT_TRUE(Load().ok);
  ASSERT_EQ(settings_.RasInfos.size(), 5u);
  ASSERT_EQ(FindRasEntryInfo(settings_, u"far"), 4);
  EXPECT_EQ(settings_.RasInfos[4].RasUser, u"taro");
  ASSERT_TRUE(Save(false));
  EXPECT_NE(dir_.Read("Dudo.ini").find("RasInfoCnt=2\r\n"), std::string::npos);
  ASSERT_TRUE(Load().ok);
  EXPECT_EQ(FindRasEntryInfo(settings_, u"far"), 1);
}

// The accounts a count reaches are those its sections and mailbox files show.
struct AccountEvidence {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* name;
  int sections;  // MAILBOX-0 .. sections - 1, each with a Name
  int file;      // a MailBox<file>.dat with one record, or -1
  int expected;  // accounts loaded
};

// Adds the case parameter to the fixture, so that the TEST_P below can use the same Load, Save and
// Account.
class AccountCount : public SettingsCatalogue, public ::testing::WithParamInterface<AccountEvidence> {};

// The count in the file is 150 in each case, and the accounts loaded are the larger of sections
// and file + 1, but at most 150. So 100 sections with file 120 give 121, and 160 sections give
// 150.
TEST_P(AccountCount, ReachesEveryAccountTheFilesHold) {
  const AccountEvidence& c = GetParam();
  std::string ini = "[GENERAL]\r\nMailBoxCnt=150\r\n";
  for (int i = 0; i < c.sections; ++i) ini += "[MAILBOX-" + std::to_string(i) + "]\r\nName=\"a" + std::to_string(i) + "\"\r\n";
  dir_.Write("Dudo.ini", ini);
  if (c.file >= 0) dir_.Write("MailBox" + std::to_string(c.file) + ".dat", kRecord);
  // The first pass starts from the count of 150, the second from the count that the save wrote.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(Load().ok) << pass;
    ASSERT_EQ(table_->BoxCount(), kFirstAccount + c.expected) << pass;
    // The last account that both has a section and is loaded: 149 for 160 sections and 150
    // accounts, and -1 when there are no sections, where no name can be checked.
    const int last = std::min(c.sections, c.expected) - 1;
    if (last >= 0) {
      EXPECT_EQ(*Account(last).Name, Utf8ToWide("a" + std::to_string(last)));
    }
    if (c.file >= 0) {
      EXPECT_EQ(Account(c.file).ItemCnt(), 1) << pass;
    }
    ASSERT_TRUE(Save(true));
    EXPECT_NE(dir_.Read("Dudo.ini").find("MailBoxCnt=" + std::to_string(c.expected) + "\r\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, AccountCount,
    ::testing::Values(AccountEvidence{"AFarMailboxFileAlone", 0, 120, 121},
                      AccountEvidence{"SectionsAndAFarMailboxFile", 100, 120, 121},
                      AccountEvidence{"SectionsForEveryAccount", 150, -1, 150},
                      AccountEvidence{"MoreSectionsThanTheCount", 160, 149, 150}),
    [](const ::testing::TestParamInfo<AccountEvidence>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace derur
