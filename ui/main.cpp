// derur: the desktop program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>

#include <app/catalogue_settings_store.h>
#include <app/command_line.h>
#include <app/first_versions.h>
#include <app/mail_sessions.h>
#include <app/lifecycle.h>
#include <app/program_dir.h>
#include <net/tls_plugin.h>
#include <platform/file_system.h>
#include <platform/nmcli_dial_backend.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/quit_signals.h>
#include <platform/single_instance.h>
#include <text/utf8.h>
#include <ui/main_window.h>
#include <ui/qt_password_prompt.h>
#include <ui/qt_services.h>
#include <ui/window_session_hooks.h>
#include <ui/qt_text.h>

namespace {

// Descriptors 0 to 2 stay taken, so a socket can never get one of them.
void KeepStandardDescriptors() {
  // Going upwards matters: open returns the lowest free number, so with 0 and 1 taken and 2 closed
  // it returns 2 itself, and there is nothing to duplicate or close.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) { dup2(null, fd); close(null); }
    }
  }
}

// home stays unset without --home; ResolveProgramDirectory then gets no directory from the command
// line.
struct Options {
  std::optional<std::string> home;
  derur::WStr commandLine;
};

// Runs before QApplication exists, so it uses parse, which only reports, and handles errors, help
// and version itself. An empty result means bad options, already reported.
std::optional<Options> ParseOptions(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Derur, a POP3/SMTP mail client"));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Program directory (settings and mail files)."),
                          QStringLiteral("DIR"));
  parser.addOption(home);
  parser.addPositionalArgument(QStringLiteral("mail"), QStringLiteral("A mailto URL or addresses, optionally after /a:ACCOUNT."));
  if (!parser.parse(args)) {
    std::fprintf(stderr, "derur: %s\n", qPrintable(parser.errorText()));
    return std::nullopt;
  }
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
    std::fputs(qPrintable(parser.isSet(QStringLiteral("help")) ? parser.helpText()
                                                                : QStringLiteral("derur 0.1\n")),
               stdout);
    // Help and version end the process here, before a program directory is resolved or locked.
    std::exit(0);
  }
  Options o;
  if (parser.isSet(home)) o.home = parser.value(home).toStdString();
  std::vector<derur::WStr> rest;
  for (const QString& a : parser.positionalArguments()) rest.push_back(derur::FromQ(a));
  // One string, since the same text goes either to a running copy or to this copy's own start.
  o.commandLine = derur::JoinArguments(rest);
  return o;
}

}  // namespace

// Order carries this function: lock the directory, build the window and the lifecycle, load
// through Create, then make the sessions from the loaded settings and connect them to the window.
// The callbacks capture locals by reference, which holds because the loop runs inside this scope.
int main(int argc, char** argv) {
  using namespace derur;
  KeepStandardDescriptors();
  // A write to a connection the peer has closed then returns an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 1;

  PosixFileSystem fs;
  std::string programDir = ResolveProgramDirectory(options->home, fs);
  if (programDir.empty()) {
    std::fputs("derur: 初期化に失敗しました (no program directory)\n", stderr);
    return 0;
  }

  // Held in an optional: it must let go of the loop before the loop goes.
  std::optional<SingleInstance> held(SingleInstance::acquire(programDir));
  SingleInstance& instance = *held;
  if (instance.role() == SingleInstance::Role::Secondary) {
    // Another copy runs on this program directory: hand it the command line.
    if (!instance.send(options->commandLine, 5000)) {
      std::fputs("derur: the running copy did not answer\n", stderr);
      return 1;
    }
    return 0;
  }
  if (instance.role() == SingleInstance::Role::Failed) {
    std::fprintf(stderr, "derur: 初期化に失敗しました (%s)\n", instance.error().c_str());
    return 0;
  }

  // Made after the instance check, so a start that only hands over its command line needs no
  // display.
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Derur"));
  // A hidden window must not end the program; the close and signal handlers below ask the loop to
  // quit instead.
  app.setQuitOnLastWindowClosed(false);
  QtEventLoop loop;

  ModalCounter modal;
  QtMessageBoxService messages(loop, nullptr);
  QtViewNotifier view(nullptr);
  CatalogueSettingsStore settingsStore(fs, programDir);
  FirstMessageWindows messageWindows;
  FirstAccountSheet accountSheet;
  // The sessions need the loaded settings: made after creation. A check
  // asked for during creation (StartCheck) waits for them.
  struct LateSessions : SessionControl {
    // Null until the sessions exist and again after the teardown. Meanwhile EndForExit and
    // AutoCheckTick do nothing, and CheckAll leaves a note that is acted on once runs is set.
    AccountRuns* runs = nullptr;
    bool checkAllAsked = false;
    void EndForExit() override {
      if (runs) runs->EndForExit();
    }
    void CheckAll() override {
      if (runs) runs->CheckAll(); else checkAllAsked = true;
    }
    void AutoCheckTick() override {
      if (runs) runs->AutoCheckTick();
    }
  } session;

  MailBoxTable table;
  MainWindow window(table);
  // Both services were made before the window, so they learn of it here.
  messages.setParent(&window);
  view.setWindow(&window);
  Lifecycle lifecycle({loop, fs, messages, view, modal, window, settingsStore, messageWindows, accountSheet, session},
                      table, programDir);

  std::optional<WStr> pending;
  if (!options->commandLine.empty()) pending = options->commandLine;
  // A second start is answered even while creation asks something (the
  // first-start account sheet); what it hands over waits until creation ends.
  bool created = false;
  std::vector<WStr> earlyHandOvers;
  instance.listen(loop, [&](const WStr& commandLine) {
    if (created) lifecycle.OnHandOver(commandLine); else earlyHandOvers.push_back(commandLine);
  });
  if (!lifecycle.Create(pending)) {
    // held is declared before loop, so scope alone would destroy it after the loop; the explicit
    // reset reverses that.
    held.reset();
    return 0;
  }
  created = true;
  // Posted rather than called, so they are handled by the running loop, after the sessions and the
  // window callbacks below are in place.
  for (const WStr& commandLine : earlyHandOvers) loop.post([&lifecycle, commandLine] { lifecycle.OnHandOver(commandLine); });
  window.setColumnWidths(lifecycle.settings().LvColSize);

  QtPasswordPrompt password(loop, &window);
  WindowSessionHooks hooks(loop, window);
  // May be null, which get() passes on. It is declared before sessions, which keeps the raw
  // pointer, and so is destroyed after it.
  std::unique_ptr<NmcliDialBackend> dial = NmcliDialBackend::Find(loop);
  MailSessions sessions(
      MailSessionsServices{loop, messages, password, view, modal, fs, SystemClock(), hooks, hooks, dial.get()}, table,
      lifecycle.settings(), programDir, lifecycle.dataDir(),
      TlsPlugin::DefaultCandidates(ExecutableDirectory()));
  SessionDriver& driver = sessions.driver();
  AccountRuns& runs = sessions.runs();
  // The driver has its own copy of the shown box. Creation may have shown one before onShowBox was
  // set, so the copy is filled once by hand.
  driver.ShownBox = window.shownBox();
  window.onShowBox = [&](int box) { driver.ShownBox = box; };
  window.idle = [&] { return !runs.Busy(); };
  window.lanOn = [&] { return lifecycle.settings().EnableLAN == 1; };
  window.onCommand = [&](int command, bool shift) {
    // These ids must match the ones the MainWindow constructor gives its actions. Shift matters to
    // the two execute commands alone.
    switch (command) {
      case 40001: runs.CheckShown(); break;
      case 40008: runs.ExecuteShown(shift); break;
      case 40016: runs.Stop(); break;
      case 40050: runs.CheckAll(); break;
      case 40075: runs.ExecuteAll(shift); break;
      case 40060: runs.ConnectShown(); break;
      case 40061: runs.HangUpCommand(); break;
      case 40143: runs.ToggleLan(); break;
      default: break;
    }
  };
  // Until now the menus were worked out without idle and lanOn, which counts as free and not on a
  // LAN.
  window.refreshMenus();
  session.runs = &runs;
  if (session.checkAllAsked) loop.post([&runs] { runs.CheckAll(); });
  if (lifecycle.StartsVisible()) window.ShowWindow();

  window.onClose = [&] {
    // When OnClose gives false the loop keeps running, with the window hidden or still open.
    if (lifecycle.OnClose()) loop.requestQuit();
    return true;
  };
  window.onMinimize = [&] { return lifecycle.OnMinimize(); };

  // SIGTERM and friends end the run like the window going away: save, then tear down.
  QuitSignals quitSignals(loop, [&] { loop.requestQuit(); });

  loop.run();
  // The exit save in the teardown still ends a running session (RSET, QUIT).
  lifecycle.Teardown();
  // sessions is destroyed before lifecycle and session, so a late call through session must find
  // null and not a dead object.
  session.runs = nullptr;
  // Let go after the teardown's save, so that another start cannot take the directory while files
  // are still being written.
  held.reset();
  return 0;
}
