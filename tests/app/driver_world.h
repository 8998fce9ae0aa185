// A session driver on the virtual-time loop with scripted dialogs, talking
// over real loopback sockets (to the fault server or the test servers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/session_driver.h>
#include <net/socket_session.h>
#include <net/tls_plugin.h>
#include <platform/file_system.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <pop3/pop3_login.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <tests/store/store_test_util.h>
#include <tests/support/fault_server.h>

namespace derur {

class RecordingRuns : public RunControl {
 public:
  bool DialUp(int) override { return dialResult; }
  void HangUp() override { ++hangUps; }
  bool StartAfterCheckExecution(int) override { return false; }
  bool StartSendRun() override { return false; }
  void StopRunTimers() override { ++runStops; }
  bool DialWaiting() const override { return false; }

  bool dialResult = true;
  int hangUps = 0, runStops = 0;
};

class RecordingHooks : public SessionHooks {
 public:
  void ShowNewMailNotice(int count) override { notices.push_back(count); }
  void ResortShownList() override { ++resorts; }
  void RefreshListCounts() override { ++countRefreshes; }
  bool MainWindowActive() override { return true; }
  bool NewMailNoticeShowing() override { return noticeShowing; }
  void RefreshViewWindow() override { ++viewRefreshes; }

  bool noticeShowing = false;
  int resorts = 0, countRefreshes = 0, viewRefreshes = 0;
  std::vector<int> notices;
};

// Logs in with the real POP3 login, then quits: the smallest whole session.
class LoginQuitHandler : public LineHandler {
 public:
  void Begin() override {
    state = Pop3SessionState{};
    ++sessions;
  }
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool) override {
    lines.emplace_back(line);
    int& step = link.ProtoStep();
    if (step >= kPop3LoggedIn) return AfterLogin(link, line);
    if (step < 0) return true;
    int next = Pop3Login(link, line, error, box, state);
    if (next == kPop3Failed) {
      link.SendText("QUIT\r\n");
      return false;
    }
    if (next == kPop3LoggedIn) {
      ++loggedIn;
      step = next;
      return LoggedIn(link);
    }
    step = next;
    return true;
  }
  // What follows the login; by default QUIT.
  virtual bool LoggedIn(SessionLink& link) {
    link.Progress(u"QUIT");
    if (link.SendText("QUIT\r\n") != 0) return false;
    link.ProtoStep() = -1;
    return true;
  }
  // Lines after the login, while the step is 4 or more.
  virtual bool AfterLogin(SessionLink&, std::string_view) { return true; }

  Pop3SessionState state;
  std::vector<std::string> lines;
  int sessions = 0, loggedIn = 0;
};

// A server that takes alice's USER and PASS, then her QUIT, and closes.
inline test::FaultScript LoginScript(const std::string& password = "alice-secret") {
  return test::FaultScript()
      .send("+OK\r\n")
      .expect("USER alice")
      .send("+OK\r\n")
      .expect("PASS " + password)
      .send("+OK\r\n")
      .expect("QUIT")
      .close();
}

// Greeting, USER and PASS of alice, then CAPA answered with capaReply (the
// whole reply, e.g. "+OK\r\nUIDL\r\n.\r\n" or "-ERR\r\n"); the routine's
// own commands follow.
inline test::FaultScript LoggedInScript(const std::string& capaReply) {
  return test::FaultScript()
      .send("+OK ready\r\n")
      .expect("USER alice")
      .send("+OK\r\n")
      .expect("PASS alice-secret")
      .send("+OK\r\n")
      .expect("CAPA")
      .send(capaReply);
}

struct DriverWorld {
  DriverWorld() {
    clock.follow(&loop);
    account = table.CreateMailBox();
    MailBox& box = table[account];
    box.Name = u"main";
    box.Server = u"127.0.0.1";
    box.User = u"alice";
    box.Pass = u"alice-secret";
    settings.TimeoutInterval = 1;
    programDir = dir.path();
    driver = std::make_unique<SessionDriver>(
        SessionDriverServices{loop, messages, password, view, modal, fs, clock, hooks, socket}, table, settings,
        programDir);
    driver->SetHandlers(SessionHandlers{&handler, &handler, nullptr});
    driver->SetRuns(&runs);
  }
  ~DriverWorld() { driver.reset(); }

  MailBox& box() { return table[account]; }
  // Runs the loop over the real sockets until pred holds; false after the
  // bound. Every round waits at most 20 ms, and every exchange with the peer
  // takes one or more, so the bound is far above what a slow machine needs.
  bool RunUntil(const std::function<bool()>& pred, int rounds = 3000) {
    return loop.runWithRealDescriptors(pred, rounds, 20) == LoopResult::Done;
  }
  // Until the session and its closing work are over.
  bool RunToEnd() {
    return RunUntil([&] { return !driver->SessionExists() && !loop.timerRunning(kMainWindowId, 1); });
  }
  std::string Log() const { return dir.Read("Dudo.log"); }

  static constexpr WindowId kMainWindowId = 1;
  SimEventLoop loop;
  ScriptedMessageBox messages;
  ScriptedPasswordPrompt password;
  RecordingViewNotifier view;
  ModalCounter modal;
  PosixFileSystem fs;
  SimClock clock;
  RecordingHooks hooks;
  RecordingRuns runs;
  TlsPlugin plugin;
  SocketSession socket{plugin, {DERUR_TLS_PLUGIN_PATH}};
  MailBoxTable table;
  AppSettings settings;
  test::ScratchDir dir;
  std::string programDir;
  LoginQuitHandler handler;
  std::unique_ptr<SessionDriver> driver;
  int account = 0;
};

}  // namespace derur
