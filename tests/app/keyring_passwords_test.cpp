// The account passwords in the desktop keyring: the settings store over real
// files and a fake keyring. Each OneRun is one run of the program on the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <app/catalogue_settings_store.h>
#include <app/keyring_passwords.h>
#include <platform/sim/fake_keyring.h>
#include <platform/sim/scripted_ui.h>
#include <settings/desktop_options.h>
#include <settings/password_scramble.h>
#include <settings/profile_store.h>
#include <tests/settings/settings_test_util.h>

namespace derur {
namespace {

// A keyring that notes whether the modal scope was held at each call.
struct WatchedKeyring : FakeKeyring {
  explicit WatchedKeyring(const ModalCounter& m) : modal(m) {}
  Result read(const std::string& key) override { return Noted(FakeKeyring::read(key)); }
  Result write(const std::string& key, const WStr& secret) override { return Noted(FakeKeyring::write(key, secret)); }
  Result remove(const std::string& key) override { return Noted(FakeKeyring::remove(key)); }
  Result Noted(Result r) {
    if (!modal.open()) ++callsOutsideModal;
    return r;
  }
  const ModalCounter& modal;
  int callsOutsideModal = 0;
};

// A program folder, its keyring and the user who reads what the program says.
struct World {
  struct Account {
    const char16_t *user, *server, *pass, *smtpUser, *smtpServer, *smtpPass;
  };

  // One run of the program on the folder: its own memory of the keyring.
  struct OneRun {
    explicit OneRun(World& t)
        : passwords(t.keyring, t.messages, t.modal, t.dir.path()), store(t.fs, t.dir.path(), &passwords) {}
    bool Load() { return store.Load(table, settings, firstStart); }
    bool Save() { return store.Save(table, settings, false); }
    // The first start's new account, then new ones.
    int Add(const Account& a) {
      int slot = firstStart ? kFirstAccount : table.CreateMailBox();
      firstStart = false;
      MailBox& box = table[slot];
      box.Name = u"acct" + WStr(1, static_cast<char16_t>(u'0' + slot));
      box.User = a.user;
      box.Server = a.server;
      box.Pass = a.pass;
      box.SmtpUser = a.smtpUser;
      box.SmtpServer = a.smtpServer;
      box.SmtpPass = a.smtpPass;
      return slot;
    }
    KeyringPasswords passwords;
    CatalogueSettingsStore store;
    MailBoxTable table;
    AppSettings settings;
    bool firstStart = false;
  };

  std::string Key(AccountPassword which, const WStr& user, const WStr& server) {
    return KeyringPasswords(keyring, messages, modal, dir.path()).KeyOf(which, user, server);
  }
  // The value of a key of "Dudo.ini" as it stands in the file.
  std::optional<WStr> Stored(const std::string& section, WView key) {
    ProfileStore p;
    EXPECT_TRUE(p.Load(fs, dir / "Dudo.ini"));
    const WStr* raw = p.GetRaw(Utf8ToWide(section), key);
    return raw ? std::optional<WStr>(*raw) : std::nullopt;
  }
  // What the device's program reads: the file alone.
  MailBoxTable DeviceReads() {
    MailBoxTable table;
    AppSettings settings;
    EXPECT_TRUE(LoadSettings(fs, dir.path(), table, settings).ok);
    return table;
  }
  int Told() const { return static_cast<int>(messages.requests().size()); }

  test::TempDir dir;
  test::FailingReadFs fs;
  ModalCounter modal;
  WatchedKeyring keyring{modal};
  ScriptedMessageBox messages;

  const Account taro{u"taro", u"pop.example.jp", u"秘密のﾊﾟｽ", u"taro-smtp", u"smtp.example.jp", u"送信用"};
  const Account hana{u"hana", u"mail.example.org", u"hana-pw", u"", u"", u""};
};

class KeyringPasswordsTest : public ::testing::Test, public World {};

TEST_F(KeyringPasswordsTest, OffByDefaultTheFileKeepsThePasswordsAndTheKeyringIsNeverAsked) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    EXPECT_EQ(run.settings.KeyringPasswords, 0);
    run.Add(taro);
    ASSERT_TRUE(run.Save());
  }
  OneRun again(*this);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.table[kFirstAccount].Pass, u"秘密のﾊﾟｽ");
  EXPECT_TRUE(keyring.calls.empty());
  EXPECT_EQ(Stored("MAILBOX-0", u"Pass"), u"\"" + ScramblePassword(WStr(u"taro"), u"秘密のﾊﾟｽ", ScrambleDirection::Store) + u"\"");
  // No file of our own appears in a folder copied from the device.
  EXPECT_EQ(dir.Names().count(kDesktopOptionsFile), 0u);
}

TEST_F(KeyringPasswordsTest, OnThePasswordsGoToTheKeyringAndTheFileKeepsEmptyValues) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 1;
    run.Add(taro);
    run.Add(hana);
    ASSERT_TRUE(run.Save());
  }
  const std::map<std::string, WStr> entries = {
      {Key(AccountPassword::Pop, u"taro", u"pop.example.jp"), u"秘密のﾊﾟｽ"},
      {Key(AccountPassword::Smtp, u"taro-smtp", u"smtp.example.jp"), u"送信用"},
      {Key(AccountPassword::Pop, u"hana", u"mail.example.org"), u"hana-pw"},
  };
  EXPECT_EQ(keyring.entries, entries);
  for (const char* section : {"MAILBOX-0", "MAILBOX-1"}) {
    EXPECT_EQ(Stored(section, u"Pass"), u"") << section;
    EXPECT_EQ(Stored(section, u"SmtpPass"), u"") << section;
  }
  // Dudo.ini holds nothing new: the switch is in the file of our own.
  EXPECT_EQ(Stored("GENERAL", u"KeyringPasswords"), std::nullopt);
  EXPECT_NE(dir.ReadAsUtf8(kDesktopOptionsFile).find("KeyringPasswords=1"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir / kDesktopOptionsFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The device reads accounts whose password it asks for.
  MailBoxTable device = DeviceReads();
  ASSERT_EQ(device.BoxCount(), kFirstAccount + 2);
  EXPECT_EQ(device[kFirstAccount].Pass, u"");
  EXPECT_EQ(device[kFirstAccount].User, u"taro");

  keyring.calls.clear();
  OneRun again(*this);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.settings.KeyringPasswords, 1);
  EXPECT_EQ(again.table[kFirstAccount].Pass, u"秘密のﾊﾟｽ");
  EXPECT_EQ(again.table[kFirstAccount].SmtpPass, u"送信用");
  EXPECT_EQ(again.table[kFirstAccount + 1].Pass, u"hana-pw");
  // Saving what was read writes nothing to the keyring again.
  ASSERT_TRUE(again.Save());
  for (const std::string& call : keyring.calls) EXPECT_EQ(call.rfind("read ", 0), 0u) << call;
  EXPECT_EQ(Told(), 0);
  EXPECT_EQ(keyring.callsOutsideModal, 0);
}

// Apart from the empty passwords, the file is the one the file form writes.
TEST_F(KeyringPasswordsTest, TheFileDiffersFromTheFileFormOnlyInThePasswords) {
  OneRun run(*this);
  ASSERT_TRUE(run.Load());
  run.settings.KeyringPasswords = 1;
  run.Add(taro);
  ASSERT_TRUE(run.Save());
  const std::string withKeyring = dir.Read("Dudo.ini");

  test::TempDir plain;
  run.table[kFirstAccount].Pass = u"";
  run.table[kFirstAccount].SmtpPass = u"";
  ASSERT_TRUE(SaveSettings(fs, plain.path(), run.table, run.settings, false));
  EXPECT_EQ(withKeyring, plain.Read("Dudo.ini"));
}

TEST_F(KeyringPasswordsTest, APasswordInTheFileIsNewerAndMovesToTheKeyring) {
  const std::string key = Key(AccountPassword::Pop, u"taro", u"pop.example.jp");
  keyring.entries[key] = u"old";
  dir.WriteCp932(kDesktopOptionsFile, "[Derur]\r\nKeyringPasswords=1\r\n");
  dir.WriteCp932("Dudo.ini", "[GENERAL]\r\nMailBoxCnt=1\r\n[MAILBOX-0]\r\nUser=\"taro\"\r\nServer=\"pop.example.jp\"\r\n"
                             "Pass=\"" + WideToUtf8(ScramblePassword(WStr(u"taro"), u"new", ScrambleDirection::Store)) +
                             "\"\r\n");
  OneRun run(*this);
  ASSERT_TRUE(run.Load());
  EXPECT_EQ(run.table[kFirstAccount].Pass, u"new");
  ASSERT_TRUE(run.Save());
  EXPECT_EQ(keyring.entries[key], u"new");
  EXPECT_EQ(Stored("MAILBOX-0", u"Pass"), u"");
}

// Locked or missing: said once in the run, and the passwords stay in (or
// go to) the file. What the keyring holds is never removed on a guess.
TEST_F(KeyringPasswordsTest, ALockedOrMissingKeyringIsToldOnceAndTheFileFormIsUsed) {
  struct Case {
    const char* what;
    bool readsFail, writesFail;
    const char16_t* passInFile;  // after the second save
  } cases[] = {
      // The entry stays unknown: the session will ask for the password.
      {"locked at the start", true, true, u""},
      // Read, but the save cannot write the password typed since.
      {"refusing writes", false, true, u"typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    const std::string key = w.Key(AccountPassword::Pop, u"taro", u"pop.example.jp");
    w.keyring.entries = {{key, u"in the keyring"}};
    {
      World::OneRun first(w);
      ASSERT_TRUE(first.Load());
      first.settings.KeyringPasswords = 1;
      first.Add({u"taro", u"pop.example.jp", u"", u"", u"", u""});
      ASSERT_TRUE(first.Save());
    }
    w.keyring.readsFail = c.readsFail;
    w.keyring.writesFail = c.writesFail;
    World::OneRun run(w);
    ASSERT_TRUE(run.Load());
    if (!c.readsFail) {
      EXPECT_EQ(run.table[kFirstAccount].Pass, u"in the keyring");
      run.table[kFirstAccount].Pass = u"typed";
    }
    ASSERT_TRUE(run.Save());
    ASSERT_TRUE(run.Save());
    ASSERT_EQ(w.Told(), 1);
    const MessageRequest& told = w.messages.requests()[0];
    EXPECT_EQ(told.text.substr(0, told.text.find(u"\n\n")), u"ｷｰﾘﾝｸﾞを使用できません\nﾊﾟｽﾜｰﾄﾞはDudo.iniに保存します");
    EXPECT_EQ(told.icon, MessageIcon::Warning);
    EXPECT_EQ(w.DeviceReads()[kFirstAccount].Pass, c.passInFile);
    EXPECT_EQ(w.keyring.entries.count(key), 1u);
    for (const std::string& call : w.keyring.calls) EXPECT_NE(call.rfind("remove ", 0), 0u) << call;
  }
}

// An entry no account keeps goes, but only once the file has been written.
TEST_F(KeyringPasswordsTest, EntriesNoAccountKeepsAreRemovedAfterTheFileIsWritten) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 1;
    run.Add(taro);
    run.Add(hana);
    ASSERT_TRUE(run.Save());
  }
  OneRun run(*this);
  ASSERT_TRUE(run.Load());
  const std::map<std::string, WStr> before = keyring.entries;
  run.table.DeleteMailBox(kFirstAccount + 1);  // hana
  run.table[kFirstAccount].SmtpServer = u"smtp2.example.jp";
  run.table[kFirstAccount].Pass = u"";  // cleared in the sheet: must not come back
  // A file that cannot be written keeps every entry.
  fs.failReads.insert(dir / "Dudo.ini");
  EXPECT_FALSE(run.Save());
  for (const auto& [key, secret] : before) EXPECT_EQ(keyring.entries[key], secret) << key;
  fs.failReads.clear();
  ASSERT_TRUE(run.Save());
  const std::map<std::string, WStr> entries = {{Key(AccountPassword::Smtp, u"taro-smtp", u"smtp2.example.jp"), u"送信用"}};
  EXPECT_EQ(keyring.entries, entries);

  OneRun again(*this);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.table[kFirstAccount].Pass, u"");
  EXPECT_EQ(again.table[kFirstAccount].SmtpPass, u"送信用");
}

TEST_F(KeyringPasswordsTest, TurningItOffPutsThePasswordsBackInTheFileBeforeTheKeyringIsEmptied) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 1;
    run.Add(taro);
    ASSERT_TRUE(run.Save());
  }
  OneRun run(*this);
  ASSERT_TRUE(run.Load());
  run.settings.KeyringPasswords = 0;
  fs.failReads.insert(dir / "Dudo.ini");
  EXPECT_FALSE(run.Save());
  EXPECT_EQ(keyring.entries.size(), 2u);
  fs.failReads.clear();
  ASSERT_TRUE(run.Save());
  EXPECT_TRUE(keyring.entries.empty());
  EXPECT_NE(dir.ReadAsUtf8(kDesktopOptionsFile).find("KeyringPasswords=0"), std::string::npos);
  MailBoxTable device = DeviceReads();
  EXPECT_EQ(device[kFirstAccount].Pass, u"秘密のﾊﾟｽ");
  EXPECT_EQ(device[kFirstAccount].SmtpPass, u"送信用");
}

// Turned off while the keyring could not be read: what it holds is still
// ours to read and remove at a later start, though the option is off; once
// it is empty the keyring is never asked again.
TEST_F(KeyringPasswordsTest, TurnedOffWhileLockedTheEntriesAreFetchedAtTheNextStart) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 1;
    run.Add(taro);
    ASSERT_TRUE(run.Save());
  }
  keyring.readsFail = keyring.writesFail = true;
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 0;
    ASSERT_TRUE(run.Save());
  }
  EXPECT_EQ(Told(), 1);
  EXPECT_EQ(DeviceReads()[kFirstAccount].Pass, u"");
  keyring.readsFail = keyring.writesFail = false;
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    EXPECT_EQ(run.settings.KeyringPasswords, 0);
    EXPECT_EQ(run.table[kFirstAccount].Pass, u"秘密のﾊﾟｽ");
    ASSERT_TRUE(run.Save());
  }
  EXPECT_TRUE(keyring.entries.empty());
  EXPECT_EQ(DeviceReads()[kFirstAccount].Pass, u"秘密のﾊﾟｽ");
  EXPECT_EQ(DeviceReads()[kFirstAccount].SmtpPass, u"送信用");
  keyring.calls.clear();
  OneRun last(*this);
  ASSERT_TRUE(last.Load());
  ASSERT_TRUE(last.Save());
  EXPECT_TRUE(keyring.calls.empty());
}

// Two accounts of one user at one server with different passwords: the
// second keeps its own in the file, so neither takes the other's.
TEST_F(KeyringPasswordsTest, OneKeyTwoPasswordsTheSecondStaysInTheFile) {
  {
    OneRun run(*this);
    ASSERT_TRUE(run.Load());
    run.settings.KeyringPasswords = 1;
    run.Add({u"taro", u"pop.example.jp", u"first", u"", u"", u""});
    run.Add({u"taro", u"pop.example.jp", u"second", u"", u"", u""});
    run.Add({u"taro", u"pop.example.jp", u"first", u"", u"", u""});
    ASSERT_TRUE(run.Save());
  }
  EXPECT_EQ(Stored("MAILBOX-0", u"Pass"), u"");
  EXPECT_NE(Stored("MAILBOX-1", u"Pass"), u"");
  EXPECT_EQ(Stored("MAILBOX-2", u"Pass"), u"");
  OneRun run(*this);
  ASSERT_TRUE(run.Load());
  EXPECT_EQ(run.table[kFirstAccount].Pass, u"first");
  EXPECT_EQ(run.table[kFirstAccount + 1].Pass, u"second");
  EXPECT_EQ(run.table[kFirstAccount + 2].Pass, u"first");
}

TEST_F(KeyringPasswordsTest, AnUnreadableOptionsFileFailsTheLoadAndIsNeverReplaced) {
  dir.Write(kDesktopOptionsFile, "[Derur]\r\nKeyringPasswords=1\r\n");
  fs.failReads.insert(dir / kDesktopOptionsFile);
  OneRun run(*this);
  EXPECT_FALSE(run.Load());
  EXPECT_FALSE(run.Save());
  fs.failReads.clear();
  EXPECT_EQ(dir.Read(kDesktopOptionsFile), "[Derur]\r\nKeyringPasswords=1\r\n");
}

TEST(KeyringPasswordsKey, NamesTheProtocolTheUserTheServerAndTheFolder) {
  struct Case {
    AccountPassword which;
    OptW user, server;
    const char* key;
  } cases[] = {
      {AccountPassword::Pop, u"taro", u"pop.example.jp", "pop3://taro@pop.example.jp (/h/)"},
      {AccountPassword::Smtp, u"taro", u"smtp.example.jp", "smtp://taro@smtp.example.jp (/h/)"},
      // No two pairs meet in one key.
      {AccountPassword::Pop, u"a@b", u"c", "pop3://a%40b@c (/h/)"},
      {AccountPassword::Pop, u"a", u"b@c", "pop3://a@b%40c (/h/)"},
      {AccountPassword::Pop, u"太郎 (x)/%", u"h", "pop3://太郎%20%28x%29%2F%25@h (/h/)"},
      {AccountPassword::Pop, std::nullopt, std::nullopt, "pop3://@ (/h/)"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyringPasswords::Key(c.which, c.user, c.server, "/h/"), c.key);

  // One folder has one name, however it was given.
  FakeKeyring keyring;
  ScriptedMessageBox messages;
  ModalCounter modal;
  test::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  const std::string key = KeyringPasswords(keyring, messages, modal, dir.path()).KeyOf(AccountPassword::Pop, u"u", u"s");
  EXPECT_EQ(key, "pop3://u@s (" + std::filesystem::canonical(dir.path()).string() + "/)");
  for (const std::string& given : {dir / "sub/../", dir / ".//", dir / "link/"}) {
    EXPECT_EQ(KeyringPasswords(keyring, messages, modal, given).KeyOf(AccountPassword::Pop, u"u", u"s"), key) << given;
  }
}

}  // namespace
}  // namespace derur
