// The dial-up connection over the fake backend on the virtual clock.
#include <gtest/gtest.h>

#include <climits>

#include <net/dial_up.h>
#include <platform/sim/fake_dial_backend.h>
#include <platform/sim/sim_event_loop.h>
#include <settings/settings_catalogue.h>

namespace derur {
namespace {

constexpr WindowId kWindow = 1;
constexpr TimerId kWaitTimer = 10;

// Keeps every status and error text in the order it was reported, so a test can compare whole
// sequences and notice an extra or missing text.
struct Host : DialUpHost {
  bool AutomaticRun() const override { return autoRun; }
  void SetDialStatus(const WStr& text) override { statuses.push_back(text); }
  void ShowDialError(const WStr& text) override { errors.push_back(text); }
  bool autoRun = false;
  std::vector<WStr> statuses, errors;
};

// Two accounts on two different entries, sharing one loop, one backend and one connection. It is
// kept apart from the gtest fixture so that table-driven tests can build a fresh world for each
// case.
struct DialWorld {
  DialWorld() {
    a = table.CreateMailBox();
    b = table.CreateMailBox();
    Use(a, u"office");
    Use(b, u"home");
    SetRasEntryInfo(settings, u"office", u"taro", u"pw1");
    SetRasEntryInfo(settings, u"home", u"hanako", u"pw2");
    settings.RasWaitSec = 5;
    // Another entry replaces a connection of ours only with RasReCon.
    table[b].RasReCon = 1;
  }
  void Use(int box, const WStr& entry) {
    table[box].RasMode = 1;
    table[box].RasEntry = entry;
  }
  // The order of these members matters: backend is built from loop, and dial from loop, backend,
  // settings, table and host, so each must be declared before what uses it. The constructor body
  // fills in settings and table only after dial exists.
  SimEventLoop loop;
  FakeDialBackend backend{loop};
  AppSettings settings;
  MailBoxTable table;
  Host host;
  DialUpConnection dial{loop, &backend, settings, table, host, kWindow, kWaitTimer};
  int a = 0, b = 0;
};

class DialUpTest : public ::testing::Test, public DialWorld {};

TEST_F(DialUpTest, AccountsThatDoNotDialGoOnAtOnce) {
  table[a].RasMode = 0;
  EXPECT_TRUE(dial.Ensure(a)) << "RasMode 0 uses whatever connection there is";
  DialUpConnection missing(loop, nullptr, settings, table, host, kWindow, kWaitTimer);
  EXPECT_TRUE(missing.Ensure(b)) << "without the dial-up functions nothing is dialled";
  table[b].RasEntry.reset();
  EXPECT_TRUE(dial.Ensure(b)) << "an account with no entry goes on";
  host.autoRun = true;
  settings.RasNoCheck = 1;
  // RasEntry is still unset here. The same account went on a moment ago, so it is the automatic
  // run together with RasNoCheck that turns the answer to false.
  EXPECT_FALSE(dial.Ensure(b)) << "an automatic check with RasNoCheck and nothing up does not go on";
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(DialUpTest, DialsWithTheEntrysCredentialsAndReportsProgress) {
  backend.connectMs = 1500;
  std::int64_t start = loop.now();
  ASSERT_TRUE(dial.Ensure(a));
  EXPECT_EQ(loop.now() - start, 1500) << "the nested wait lasted until the connected event";
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"dial office taro pw1"}));
  EXPECT_EQ(host.statuses, (std::vector<WStr>{u"ﾀﾞｲﾔﾙｱｯﾌﾟ開始", u"ﾀﾞｲﾔﾙｱｯﾌﾟ接続しました"}));
  EXPECT_TRUE(dial.HasOwnConnection());
  // Entries are counted from 0 in the order the constructor registered them, so office is 0 and
  // home is 1.
  EXPECT_EQ(dial.ConnectedEntry(), 0);
  host.statuses.clear();
  // Four states go in but three texts are expected: 12345 is no known state and must leave the
  // status line alone.
  for (int state : {kDialOpenPort, kDialConnectDevice, kDialAuthenticate, 12345}) backend.sendEvent(state, 0);
  EXPECT_EQ(host.statuses, (std::vector<WStr>{u"ﾎﾟｰﾄを開いています...", u"ﾃﾞﾊﾞｲｽに接続中...", u"ﾕｰｻﾞ認証中..."}));
}

TEST_F(DialUpTest, TheSameEntryIsReusedAnotherIsSwitchedToAfterThePause) {
  ASSERT_TRUE(dial.Ensure(a));
  // Account b still has RasReCon set, so this shows that an equal entry name is enough to keep the
  // connection, whatever that setting says.
  table[b].RasEntry = u"office";
  ASSERT_TRUE(dial.Ensure(b));
  EXPECT_EQ(backend.calls.size(), 1u) << "the second account on the same entry does not dial";

  table[b].RasEntry = u"home";
  std::int64_t start = loop.now();
  ASSERT_TRUE(dial.Ensure(b));
  // The first call comes from the opening Ensure for account a. The switch adds the other two, and
  // the hang-up has to come before the new dial.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"dial office taro pw1", "hangup office", "dial home hanako pw2"}));
  EXPECT_EQ(loop.now() - start, 5000 + backend.connectMs) << "RasWaitSec between the hang-up and the dial";
  EXPECT_EQ(dial.ConnectedEntry(), 1);
}

TEST_F(DialUpTest, WithoutRasReConAnyConnectionThatIsUpServes) {
  ASSERT_TRUE(dial.Ensure(a));
  // Account b names home while office is up. With RasReCon off the mismatch is accepted, and the
  // only call stays the first dial.
  table[b].RasReCon = 0;
  EXPECT_TRUE(dial.Ensure(b));
  EXPECT_EQ(backend.calls.size(), 1u);
}

TEST_F(DialUpTest, AConnectionMadeOutsideIsUsedUnlessRedialIsAskedForOurOwn) {
  backend.addOutsideConnection(u"somewhere");
  table[a].RasReCon = 1;
  EXPECT_TRUE(dial.Ensure(a));
  EXPECT_TRUE(backend.calls.empty()) << "not ours: used as it is";
  // Taking the outside connection away leaves nothing up, so the next Ensure has to dial. The one
  // after it finds our own connection, and the count of calls stays at one.
  backend.live.clear();
  ASSERT_TRUE(dial.Ensure(a));
  ASSERT_TRUE(dial.Ensure(a)) << "ours, the same entry, RasReCon: up already";
  EXPECT_EQ(backend.calls.size(), 1u);
}

TEST(DialUpCases, FailuresGiveTheirTextsAndEndTheAttempt) {
  struct Case {
    const char* what;
    // Runs on a fresh world before Ensure, to put in place the one fault the case is about.
    std::function<void(DialWorld&)> setUp;
    int ignore;
    std::vector<WStr> errors;
  };
  // The credential table holds "office", so an account asking for "Office" finds no entry: names
  // are compared with regard to case.
  const std::vector<Case> cases = {
      {"entry missing from the credential table", [](DialWorld& t) { t.table[t.a].RasEntry = u"Office"; }, 0,
       {u"ﾀﾞｲﾔﾙｱｯﾌﾟの設定がされていません"}},
      {"the same, errors ignored", [](DialWorld& t) { t.table[t.a].RasEntry = u"Office"; }, 1, {}},
      {"dial refused", [](DialWorld& t) { t.backend.refuseDialWith = 633; }, 0, {u"error 633"}},
      {"dial refused, no error texts",
       [](DialWorld& t) {
         t.backend.refuseDialWith = 633;
         // With no text to be had for code 633, the general message for a lost or failed
         // connection takes the place of "error 633".
         t.backend.hasErrorTexts = false;
       },
       0, {u"ﾀﾞｲﾔﾙｱｯﾌﾟ切断したか、接続に失敗しました"}},
      {"error event while waiting", [](DialWorld& t) { t.backend.failWith = 678; }, 0, {u"error 678"}},
      {"error event, errors ignored", [](DialWorld& t) { t.backend.failWith = 678; }, 1, {}},
  };
  for (const Case& c : cases) {
    DialWorld t;
    // Ignoring errors only keeps the message away; Ensure must return false either way, as the
    // check below demands for every case.
    t.settings.SocIgnoreError = c.ignore;
    c.setUp(t);
    EXPECT_FALSE(t.dial.Ensure(t.a)) << c.what;
    EXPECT_EQ(t.host.errors, c.errors) << c.what;
    EXPECT_FALSE(t.dial.HasOwnConnection()) << c.what << ": nothing of ours is left up";
    EXPECT_FALSE(t.dial.Waiting()) << c.what;
  }
}

TEST_F(DialUpTest, ADropHangsUpAndOnlyADropDuringAWaitShowsABox) {
  ASSERT_TRUE(dial.Ensure(a));
  // No Ensure is waiting at this point, so the drop is cleaned up without an error text. The
  // second half repeats it during a wait, where the user does get one.
  backend.sendEvent(kDialDisconnected, 0);
  EXPECT_FALSE(dial.HasOwnConnection());
  EXPECT_EQ(backend.calls.back(), "hangup office");
  EXPECT_TRUE(host.errors.empty());

  // Connecting now takes 10 s, so the timer at 500 ms fires while Ensure is still waiting for the
  // connected event.
  backend.connectMs = 10000;
  // Ensure runs the loop itself while it waits, which is how this callback gets its turn before
  // Ensure returns. Id 77 differs from kWaitTimer, so the timer does not collide with the
  // connection's own on the same window.
  loop.setTimer(kWindow, 77, 500, [&] {
    loop.killTimer(kWindow, 77);
    backend.sendEvent(kDialDisconnected, 0);
  });
  EXPECT_FALSE(dial.Ensure(a));
  EXPECT_EQ(host.errors, (std::vector<WStr>{u"ﾀﾞｲﾔﾙｱｯﾌﾟ切断しました"}));
}

TEST_F(DialUpTest, AHangUpOrQuitDuringAWaitEndsItAndStartsNothing) {
  ASSERT_TRUE(dial.Ensure(a));
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "hang up");
    DialWorld t;
    ASSERT_TRUE(t.dial.Ensure(t.a));
    // During the RasWaitSec pause before switching to the other entry.
    t.loop.setTimer(kWindow, 77, 2000, [&] {
      // At 2000 ms the 5000 ms pause is still running: office has been hung up and home has not
      // been dialled yet.
      t.loop.killTimer(kWindow, 77);
      quit ? t.loop.requestQuit() : t.dial.HangUp();
    });
    EXPECT_FALSE(t.dial.Ensure(t.b));
    EXPECT_EQ(t.backend.calls, (std::vector<std::string>{"dial office taro pw1", "hangup office"}))
        << "nothing is dialled after the wait ended";
    EXPECT_FALSE(t.loop.timerRunning(kWindow, kWaitTimer));
  }
}

TEST_F(DialUpTest, AHugeRasWaitSecIsClampedNotWrapped) {
  ASSERT_TRUE(dial.Ensure(a));
  // 4294968 s in milliseconds wraps a 32-bit product into 704 ms.
  settings.RasWaitSec = 4294968;
  loop.setTimer(kWindow, 77, 60000, [&] {
    loop.killTimer(kWindow, 77);
    EXPECT_TRUE(dial.Waiting()) << "still pausing after a minute";
    dial.HangUp();
  });
  EXPECT_FALSE(dial.Ensure(b));
  // The two calls are the dial of office and its hang-up. Had the pause been cut short, a dial of
  // home would make a third.
  EXPECT_EQ(backend.calls.size(), 2u);
}

TEST_F(DialUpTest, ConnectionsThatCannotBeListedCountAsUp) {
  // With no list to consult, the connection assumes that something is up, so Ensure goes on
  // without dialling although nothing was ever connected here.
  backend.canListConnections = false;
  EXPECT_TRUE(dial.ConnectionUp());
  EXPECT_TRUE(dial.Ensure(a));
  EXPECT_TRUE(backend.calls.empty());
}

}  // namespace
}  // namespace derur
