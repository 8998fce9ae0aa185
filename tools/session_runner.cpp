#include <tools/session_runner.h>

#include <cstdlib>

#include <app/mail_sessions.h>
#include <app/program_dir.h>
#include <app/timers.h>
#include <net/tls_plugin.h>
#include <platform/nmcli_dial_backend.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/quit_signals.h>
#include <store/list_rows.h>
#include <text/utf8.h>
#include <tools/terminal_password.h>
#include <tools/tool_keyring.h>
#include <tools/tool_services.h>

namespace derur {

namespace {

constexpr WindowId kToolWindow = 0x7001;
constexpr TimerId kFlushTimer = 1;

// The build tree's path goes after the defaults. With no known executable directory it is taken
// from the working directory.
std::vector<std::string> PluginCandidates() {
  std::string exeDir = ExecutableDirectory();  // ends in "/", or empty
  std::vector<std::string> candidates = TlsPlugin::DefaultCandidates(exeDir);
  // In the build tree the plug-in is built beside the program, not the tool.
  candidates.push_back((exeDir.empty() ? std::string("./") : exeDir) + "../ui/dudazid.so");
  return candidates;
}

}  // namespace

struct SessionRunner::Parts {
  explicit Parts(ToolProgram& program)
      : dial(NmcliDialBackend::Find(loop)),
        sessions(MailSessionsServices{loop, messages, password, view, modal, program.fs, SystemClock(), hooks, rows,
                                      dial.get()},
                 program.table, program.settings, program.programDir, program.dataDir, PluginCandidates()),
        driver(sessions.driver()),
        runs(sessions.runs()) {}

  // The keyring may have made the application already.
  bool qt = (EnsureQtApplication(), true);
  QtEventLoop loop;
  StderrStatus view;
  StderrMessages messages{view};
  TerminalPasswordPrompt password{[this] { view.Pause(); }};
  ModalCounter modal;
  ToolHooks hooks;
  NoListRows rows;
  std::unique_ptr<NmcliDialBackend> dial;
  MailSessions sessions;
  SessionDriver& driver;
  AccountRuns& runs;
  bool interrupted = false;
  // Last: it goes first, before what its handler touches.
  QuitSignals quitSignals{loop, [this] {
    interrupted = true;
    driver.EndForExit();
  }};
};

SessionRunner::SessionRunner(ToolProgram& program) : p_(std::make_unique<Parts>(program)) {}

// Defined here because unique_ptr needs the complete Parts to delete it.
SessionRunner::~SessionRunner() = default;

SessionDriver& SessionRunner::driver() { return p_->driver; }

AccountRuns& SessionRunner::runs() { return p_->runs; }

bool SessionRunner::interrupted() const { return p_->interrupted; }

// start returns 0 when it started nothing. True means only that a session was started or an error
// was reported; the caller still has to look at the driver for the outcome.
bool SessionRunner::Run(const std::function<int()>& start) {
  // Counted before start runs, so that an error raised inside it is noticed below.
  int errorsBefore = p_->driver.errorCount();
  p_->loop.setTimer(kToolWindow, kFlushTimer, 100, [this] { p_->view.Flush(); });
  // After an early signal nothing is started, and the wait below ends at its first test.
  int started = QuitSignals::Arrived() ? 0 : start();
  p_->loop.runNestedUntil([this] {
    if (p_->interrupted || QuitSignals::Arrived()) return true;
    // No open session does not yet mean the end: an active cycle or a running timer can still lead
    // to the next step.
    if (p_->driver.SessionExists() || p_->driver.CycleActive) return false;
    if (p_->loop.timerRunning(kMainWindow, TIMER_SOCKET)) return false;
    for (TimerId id : kRunTimers)
      if (p_->loop.timerRunning(kMainWindow, id)) return false;
    return true;
  });
  // The last flush shows status text that arrived after the timer's final tick.
  p_->loop.killTimer(kToolWindow, kFlushTimer);
  p_->view.Flush();
  // When the signal handler has already run, interrupted is set and EndForExit is not called a
  // second time.
  if (QuitSignals::Arrived() && !p_->interrupted) {
    // A signal during the password prompt, before the loop ran.
    p_->interrupted = true;
    p_->driver.EndForExit();
  }
  // Tested before the check for an unstarted session, so that a signal is not reported as a
  // missing password.
  if (p_->interrupted) {
    std::fputs("derur-tool: interrupted; the session was ended with RSET and QUIT\n", stderr);
    return false;
  }
  if (started == 0 && p_->driver.errorCount() == errorsBefore) {
    std::fputs("derur-tool: no session was started (a password is needed: run it from a terminal)\n", stderr);
    return false;
  }
  return true;
}

// A name wins over a position, so an account named "1" is found by that name first. Returns the
// table index, or -1 once the error is printed.
int FindAccountArgument(const MailBoxTable& table, const std::string& argument) {
  int index = table.FindMailBoxByName(Utf8ToWide(argument));
  if (index >= kFirstAccount) return index;
  // Digits only, so "-1" is refused, and at most eight of them, so the value fits an int.
  if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos && argument.size() < 9) {
    int position = std::atoi(argument.c_str());
    // Positions count from the first account: "0" is kFirstAccount itself.
    if (kFirstAccount + position < table.BoxCount()) return kFirstAccount + position;
  }
  Fail("no account \"" + argument + "\"");
  return -1;
}

}  // namespace derur
