// The nmcli backend against a fake nmcli: a shell script that records each
// call (argv, where its input comes from, its environment, the passwd-file it
// was handed) and answers from files the test writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/nmcli_dial_backend.h>
#include <platform/sim/sim_event_loop.h>
#include <text/utf8.h>

#include "temp_folder.h"

namespace derur {
namespace {

// The kind of call is the word after "connection"; "show" splits into the
// profile list, the active list and the type look-up.
const char kFakeNmcli[] = R"sh(#!/bin/sh
D="$(dirname "$0")"
n=0
while ! mkdir "$D/calls/$n" 2>/dev/null; do n=$((n+1)); done
C="$D/calls/$n"
echo $$ > "$C/pid"
for a in "$@"; do printf '%s\0' "$a"; done > "$C/argv"
readlink /proc/self/fd/0 > "$C/stdin"
env > "$C/env"
touch "$C/ready"
prev=; sub=; active=; get=
for a in "$@"; do
  [ "$prev" = passwd-file ] && cat "$a" > "$C/passwd"
  [ "$prev" = connection ] && [ -z "$sub" ] && sub=$a
  [ "$a" = --active ] && active=1
  [ "$a" = -g ] && get=1
  prev=$a
done
kind=$sub
[ "$sub" = show ] && [ -n "$active" ] && kind=active
[ "$sub" = show ] && [ -n "$get" ] && kind=type
A="$D/answers/$kind"
[ -f "$A.out" ] && cat "$A.out"
[ -f "$A.err" ] && cat "$A.err" >&2
[ -f "$A.sleep" ] && sleep "$(cat "$A.sleep")"
touch "$C/finished"
code=0
[ -f "$A.code" ] && code=$(cat "$A.code")
exit "$code"
)sh";

// One recorded run of the fake. passwd stays empty when no passwd-file argument was given, and
// finished stays false when the script was ended before it got past its answer and any sleep.
struct Call {
  std::vector<std::string> argv;
  std::string stdinFrom;
  std::string env;
  std::optional<std::string> passwd;
  pid_t pid = 0;
  bool finished = false;
};

// Signal 0 delivers nothing and only tests whether the process exists. A zombie still exists, so
// ESRCH shows that the child was reaped as well as ended.
bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// No child left, not even a zombie (WNOWAIT looks without reaping).
bool NoChildLeft() {
  siginfo_t info{};
  // A child that is still running would make waitid return 0, so only -1 with ECHILD means there
  // are no children at all.
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

class NmcliDialBackendTest : public ::testing::Test {
 protected:
  NmcliDialBackendTest() {
    std::filesystem::create_directory(dir / "calls");
    std::filesystem::create_directory(dir / "answers");
    WriteFile(fake, kFakeNmcli);
    ::chmod(fake.c_str(), 0755);
    backend = Make(NmcliOptions{});
  }
  ~NmcliDialBackendTest() override {
    // The backend goes first, so that the check sees what its destructor leaves behind. This makes
    // every test in the fixture a test for leaked children too.
    backend.reset();
    EXPECT_TRUE(NoChildLeft());
  }

  std::unique_ptr<NmcliDialBackend> Make(NmcliOptions options) {
    auto b = std::make_unique<NmcliDialBackend>(loop, fake, options);
    b->setEventHandler([this](int state, int error) { events.emplace_back(state, error); });
    return b;
  }

  // Sets what the fake does for one kind of call until the next Answer for that kind. The script
  // prints out and err before it sleeps, so a delayed answer has already delivered its text while
  // the process hangs on.
  void Answer(const std::string& kind, const std::string& out, const std::string& err = "", int code = 0,
              int sleepSeconds = 0) {
    const std::string base = dir / ("answers/" + kind);
    WriteFile(base + ".out", out);
    WriteFile(base + ".err", err);
    WriteFile(base + ".code", std::to_string(code));
    // The script sleeps whenever this file exists, so a delay from an earlier answer would
    // otherwise carry over.
    std::filesystem::remove(base + ".sleep");
    if (sleepSeconds > 0) WriteFile(base + ".sleep", std::to_string(sleepSeconds));
  }

  // Reads the log in call order. The script claims the lowest free number with mkdir, which fails
  // if the folder exists, so the numbers have no gaps and the first missing one ends the list.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    for (int n = 0;; ++n) {
      const std::string c = dir / ("calls/" + std::to_string(n));
      if (!std::filesystem::exists(c)) return calls;
      // Killed before it had recorded itself.
      if (!std::filesystem::exists(c + "/ready")) continue;
      Call call;
      std::string argv = ReadFile(c + "/argv");
      // Each argument ends in a NUL, the last one included, so find always succeeds here. For
      // "-t", "-f" the ends are at 2 and 5, and start moves 0, 3, 6, where 6 is the size and stops
      // the loop. Empty arguments survive as empty strings.
      for (std::size_t start = 0; start < argv.size();) {
        std::size_t end = argv.find('\0', start);
        call.argv.push_back(argv.substr(start, end - start));
        start = end + 1;
      }
      call.stdinFrom = ReadFile(c + "/stdin");
      call.env = ReadFile(c + "/env");
      if (std::filesystem::exists(c + "/passwd")) call.passwd = ReadFile(c + "/passwd");
      call.pid = std::atoi(ReadFile(c + "/pid").c_str());
      call.finished = std::filesystem::exists(c + "/finished");
      calls.push_back(std::move(call));
    }
  }

  // Bounded: until the fake has recorded a call with that argv.
  bool WaitForCall(const std::vector<std::string>& argv) const {
    // At least ten seconds in total. Tests that kill a running fake wait here first, because
    // Calls() leaves out a run that was ended before it wrote its ready file.
    for (int i = 0; i < 1000; ++i) {
      for (const Call& c : Calls())
        if (c.argv == argv) return true;
      ::usleep(10'000);
    }
    return false;
  }

  bool RunUntilEvents(std::size_t n) {
    return loop.runWithRealDescriptors([&] { return events.size() >= n; }, 3000, 20) == LoopResult::Done;
  }

  // Members are built in this order: fake needs dir, and the backend needs loop and fake. The
  // event handler also writes to events, which therefore must outlive the backend.
  TempFolder dir;
  const std::string fake = dir / "nmcli";
  SimEventLoop loop;
  std::vector<std::pair<int, int>> events;
  std::unique_ptr<NmcliDialBackend> backend;
};

using Strings = std::vector<std::string>;
using Names = std::vector<WStr>;

TEST_F(NmcliDialBackendTest, EntriesUnescapeTheTerseNamesUpToMax) {
  // After C++ unescaping the first row reads Home\:Net:pppoe, where the escaped colon belongs to
  // the name and the next one separates the type. The blank line and the Ethernet row must yield
  // no entry.
  Answer("show", "Home\\:Net:pppoe\nDSL:pppoe\n\nback\\\\slash:vpn\nWired:802-3-ethernet\n会社:gsm\nDSL:pppoe\nExtra:wireguard\n");
  EXPECT_EQ(backend->entries(3), (Names{u"Home:Net", u"DSL", u"back\\slash"}));
  // A name two profiles share is offered once.
  EXPECT_EQ(backend->entries(100), (Names{u"Home:Net", u"DSL", u"back\\slash", u"会社", u"Extra"}));
  std::vector<Call> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].argv, (Strings{"-t", "-f", "NAME,TYPE", "connection", "show"}));
  EXPECT_NE(calls[0].env.find("LC_ALL=C.UTF-8\n"), std::string::npos);

  // The output holds a valid row, but exit code 8 makes the whole call a failure, so the row must
  // not be offered.
  Answer("show", "DSL:pppoe\n", "Error: NetworkManager is not running.\n", 8);
  EXPECT_TRUE(backend->entries(100).empty());
}

TEST_F(NmcliDialBackendTest, ConnectionsMapStatesAndKeepHandlesStable) {
  // The LAN and loopback rows are no dial-up connections.
  Answer("active", "lo:activated:loopback\nHome\\:Net:activated:pppoe\nWired:activated:802-3-ethernet\n"
                   "DSL:activating:gsm\nOld:deactivating:vpn\nCafe:activated:802-11-wireless\n");
  auto first = backend->connections();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 3u);
  // activated, activating and deactivating map to these three states in row order; three of the
  // six rows are dropped by their type.
  const std::pair<WStr, int> want[] = {
      {u"Home:Net", kDialConnected}, {u"DSL", kDialConnectDevice}, {u"Old", kDialDisconnected}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*first)[i].entry, want[i].first);
    EXPECT_EQ((*first)[i].state, want[i].second);
    EXPECT_NE((*first)[i].handle, 0u);
  }
  EXPECT_NE((*first)[0].handle, (*first)[1].handle);
  // The second listing must give the same profile the same handle, since callers keep handles
  // between listings and pass them to hangUp.
  auto again = backend->connections();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[1].handle, (*first)[1].handle);
  EXPECT_EQ(Calls()[0].argv, (Strings{"-t", "-f", "NAME,STATE,TYPE", "connection", "show", "--active"}));

  // A failed query gives no value instead of an empty list, so a caller can tell it from having no
  // connections.
  Answer("active", "", "Error: NetworkManager is not running.\n", 8);
  EXPECT_FALSE(backend->connections());
}

// The outcome of bringing the profile up arrives on the loop, with nmcli's
// error text (or its exit) kept for the code.
TEST_F(NmcliDialBackendTest, DialReportsTheOutcome) {
  // In the second row the trailing blank line must be trimmed from the message. In the last row
  // nmcli prints nothing, so the text is made from the exit code.
  struct Case {
    int code;
    std::string err;
    WStr text;  // empty: success
  } cases[] = {
      {0, "", u""},
      {4, "Error: Connection activation failed: No carrier\n  \n", u"Error: Connection activation failed: No carrier"},
      {4, "エラー: 接続に失敗しました\n", u"エラー: 接続に失敗しました"},
      {3, "", u"nmcli が終了コード 3 で終了しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    events.clear();
    Answer("up", "", c.err, c.code);
    // Starts at -1 so that the check for 0 below proves that dial wrote it.
    int error = -1;
    DialHandle h = backend->dial(u"Home Net", u"alice", u"", error);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(RunUntilEvents(2));
    EXPECT_EQ(events[0], std::make_pair(kDialOpenPort, 0));
    if (c.text.empty()) {
      EXPECT_EQ(events[1], std::make_pair(kDialConnected, 0));
      // The profile now shows up in the active list, and must carry the handle that dial returned,
      // not a fresh one.
      Answer("active", "Home Net:activated:pppoe\n");
      auto list = backend->connections();
      ASSERT_TRUE(list && list->size() == 1);
      EXPECT_EQ((*list)[0].handle, h);
    } else {
      // Failure is state 0 with a nonzero code, and errorText turns that code back into the
      // message.
      EXPECT_EQ(events[1].first, 0);
      ASSERT_NE(events[1].second, 0);
      EXPECT_EQ(backend->errorText(events[1].second), c.text);
    }
    EXPECT_EQ(events.size(), 2u);
  }
  EXPECT_EQ(Calls()[0].argv, (Strings{"--wait", "90", "connection", "up", "id", "Home Net"}));
  EXPECT_TRUE(backend->errorText(123456).has_value());
}

// The password reaches nmcli only as the passwd-file of a type that asks
// for one; never in argv or the environment, and no user name at all.
TEST_F(NmcliDialBackendTest, PasswordOnlyThroughThePasswdFile) {
  // An empty passwd means that no passwd-file may be passed: either the type takes no password
  // this way or there is none to hand over.
  struct Case {
    std::string type;
    std::u16string password;
    std::optional<std::string> passwd;
  } cases[] = {
      {"pppoe", u"s3cr3t", "pppoe.password:s3cr3t\n"},
      {"gsm", u"s3cr3t", "gsm.password:s3cr3t\n"},
      {"cdma", u"s3cr3t", "cdma.password:s3cr3t\n"},
      {"vpn", u"s3cr3t", "vpn.secrets.password:s3cr3t\n"},
      {"802-3-ethernet", u"s3cr3t", std::nullopt},
      {"pppoe", u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Clearing the log restarts the numbering at 0, so the call counts below belong to this case
    // alone.
    std::filesystem::remove_all(dir / "calls");
    std::filesystem::create_directory(dir / "calls");
    events.clear();
    Answer("type", c.type + "\n");
    Answer("up", "");
    int error = 0;
    ASSERT_NE(backend->dial(u"DSL", u"alice-user", c.password, error), 0u);
    ASSERT_TRUE(RunUntilEvents(2));
    EXPECT_EQ(events[1], std::make_pair(kDialConnected, 0));
    std::vector<Call> calls = Calls();
    ASSERT_FALSE(calls.empty());
    const Call& up = calls.back();
    ASSERT_GE(up.argv.size(), 4u);
    EXPECT_EQ(up.argv[3], "up");
    EXPECT_EQ(up.passwd, c.passwd);
    Strings tail(up.argv.end() - std::min<std::size_t>(2, up.argv.size()), up.argv.end());
    // Checked in both directions: the two arguments must be there when a password is expected and
    // absent when it is not. argv names only the descriptor, and the script reads the secret
    // through it.
    EXPECT_EQ(tail == (Strings{"passwd-file", "/dev/fd/3"}), c.passwd.has_value());
    // The type is looked up only when there is a password to place, so a dial without one runs
    // nmcli once.
    if (!c.password.empty()) {
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].argv, (Strings{"-g", "connection.type", "connection", "show", "id", "DSL"}));
    } else {
      EXPECT_EQ(calls.size(), 1u);
    }
    for (const Call& call : calls) {
      // With /dev/null as its input, nmcli has no terminal there to wait on for an answer.
      EXPECT_EQ(call.stdinFrom, "/dev/null\n");
      EXPECT_EQ(call.env.find("s3cr3t"), std::string::npos);
      for (const std::string& a : call.argv) {
        EXPECT_EQ(a.find("s3cr3t"), std::string::npos) << a;
        EXPECT_EQ(a.find("alice-user"), std::string::npos) << a;
      }
    }
  }
}

// What a shell would split or expand arrives as one argument, unchanged.
TEST_F(NmcliDialBackendTest, EntryNameArrivesAsOneLiteralArgument) {
  const std::string nasty = "My Net; rm -rf $(touch pwned) `id` 'q' \"d\" | & * ~ \\ 件名";
  Answer("type", "pppoe\n");
  Answer("up", "");
  int error = 0;
  DialHandle h = backend->dial(Utf8ToWide(nasty), u"", u"pw", error);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(RunUntilEvents(2));
  backend->hangUp(h);
  std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].argv, (Strings{"-g", "connection.type", "connection", "show", "id", nasty}));
  EXPECT_EQ(calls[1].argv, (Strings{"--wait", "90", "connection", "up", "id", nasty, "passwd-file", "/dev/fd/3"}));
  EXPECT_EQ(calls[2].argv, (Strings{"connection", "down", "id", nasty}));
  // Had a shell expanded the name, its touch would have left this file in the working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Only a profile the program dialled is taken down: one it brought up, and
// one still coming up, whose nmcli is ended first and sends nothing more.
TEST_F(NmcliDialBackendTest, HangUpTakesDownWhatTheProgramBroughtUp) {
  Answer("active", "Outside:activated:vpn\n");
  auto outside = backend->connections();
  ASSERT_TRUE(outside && outside->size() == 1);
  backend->hangUp((*outside)[0].handle);
  // The one call is the listing itself; hanging up a connection that was only listed runs nothing.
  EXPECT_EQ(Calls().size(), 1u);

  Answer("up", "");
  int error = 0;
  DialHandle up = backend->dial(u"Home", u"", u"", error);
  ASSERT_TRUE(RunUntilEvents(2));
  backend->hangUp(up);
  EXPECT_EQ(Calls().back().argv, (Strings{"connection", "down", "id", "Home"}));

  events.clear();
  Answer("up", "", "", 0, 30);
  DialHandle running = backend->dial(u"Slow", u"", u"", error);
  ASSERT_TRUE(RunUntilEvents(1));
  // The first event can come before the script has recorded itself. Hanging up that early would
  // leave the run out of Calls() and upset the count below.
  ASSERT_TRUE(WaitForCall({"--wait", "90", "connection", "up", "id", "Slow"}));
  EXPECT_EQ(events[0], std::make_pair(kDialOpenPort, 0));
  backend->hangUp(running);
  std::vector<Call> calls = Calls();
  // In order: the listing, up and down for Home, up and down for Slow. The dial that was cut short
  // is therefore number 3.
  ASSERT_EQ(calls.size(), 5u);
  const Call& dialCall = calls[3];
  EXPECT_TRUE(Gone(dialCall.pid));
  EXPECT_FALSE(dialCall.finished);
  EXPECT_EQ(calls.back().argv, (Strings{"connection", "down", "id", "Slow"}));
  // The condition never holds, so Quit is the expected end. The run gives a late event from the
  // ended dial the chance to show up.
  EXPECT_EQ(loop.runWithRealDescriptors([] { return false; }, 5, 10), LoopResult::Quit);
  EXPECT_EQ(events.size(), 1u);
  // Taken down once: a second hang-up has nothing left to do.
  std::size_t count = Calls().size();
  backend->hangUp(running);
  EXPECT_EQ(Calls().size(), count);
}

// A hung nmcli costs a bounded wait: it is killed, reaped and counts as failed.
TEST_F(NmcliDialBackendTest, HungNmcliIsBoundedAndKilled) {
  backend = Make(NmcliOptions{.dialWaitSeconds = 1, .callTimeoutMs = 1000});
  // The row is printed at once and only then does the fake sleep for 30 seconds, so a
  // complete-looking answer from a process that never exits must still count as failed.
  Answer("active", "Home:activated:pppoe\n", "", 0, 30);
  EXPECT_FALSE(backend->connections());
  Answer("show", "Home:pppoe\n", "", 0, 30);
  EXPECT_TRUE(backend->entries(100).empty());
  for (const Call& call : Calls()) {
    EXPECT_TRUE(Gone(call.pid));
    EXPECT_FALSE(call.finished);
  }
  EXPECT_TRUE(NoChildLeft());

  // A dial nmcli never ends is given up on the loop's clock.
  Answer("up", "", "", 0, 30);
  int error = 0;
  ASSERT_NE(backend->dial(u"Home", u"", u"", error), 0u);
  ASSERT_TRUE(RunUntilEvents(1));
  ASSERT_TRUE(WaitForCall({"--wait", "1", "connection", "up", "id", "Home"}));
  // Moves the simulated clock a minute on, past the one-second dial wait, while the fake is still
  // in its real sleep. The test itself does not have to wait that long.
  loop.advance(60'000);
  ASSERT_TRUE(RunUntilEvents(2));
  EXPECT_EQ(events[1].first, 0);
  EXPECT_EQ(backend->errorText(events[1].second), u"nmcli が応答しません");
  const Call dialCall = Calls().back();
  EXPECT_TRUE(Gone(dialCall.pid));
  EXPECT_FALSE(dialCall.finished);
}

TEST_F(NmcliDialBackendTest, MissingProgramFailsEveryCall) {
  // Built without Make, so no event handler is set; the failure has to come back from dial itself
  // as handle 0 and an error code.
  auto missing = std::make_unique<NmcliDialBackend>(loop, dir / "absent/nmcli");
  EXPECT_TRUE(missing->entries(100).empty());
  EXPECT_FALSE(missing->connections());
  int error = 0;
  EXPECT_EQ(missing->dial(u"Home", u"", u"", error), 0u);
  EXPECT_NE(error, 0);
  EXPECT_NE(missing->errorText(error)->find(u"nmcli"), std::u16string::npos);
}

TEST_F(NmcliDialBackendTest, FindWantsAnExecutableNmcli) {
  const std::string plain = dir / "plain";
  WriteFile(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  EXPECT_TRUE(NmcliDialBackend::Find(loop, fake));
  EXPECT_FALSE(NmcliDialBackend::Find(loop, dir / "absent"));
  EXPECT_FALSE(NmcliDialBackend::Find(loop, plain));
  // A directory usually carries execute permission too, so that bit alone must not make it count
  // as a program.
  EXPECT_FALSE(NmcliDialBackend::Find(loop, dir.path()));

  const char* saved = std::getenv("PATH");
  const std::string oldPath = saved != nullptr ? saved : "";
  ::setenv("PATH", (dir.path() + "/absent:" + dir.path()).c_str(), 1);
  // The first PATH folder does not exist, so the search has to go on to the second.
  auto found = NmcliDialBackend::Find(loop);
  ::setenv("PATH", (dir.path() + "/absent").c_str(), 1);
  auto none = NmcliDialBackend::Find(loop);
  ::setenv("PATH", oldPath.c_str(), 1);
  // Checked only after PATH is restored, because a failing ASSERT leaves the test at once and
  // would pass the changed PATH on to later tests.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program(), fake);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace derur
