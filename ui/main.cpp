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
#include <QComboBox>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <app/catalogue_settings_store.h>
#include <app/command_line.h>
#include <app/command_runs.h>
#include <app/dialog_account_sheet.h>
#include <app/main_commands.h>
#include <app/mail_sessions.h>
#include <dialogs/password_dialog.h>
#include <app/lifecycle.h>
#include <app/program_dir.h>
#include <net/tls_plugin.h>
#include <platform/file_system.h>
#include <platform/folder_file_chooser.h>
#include <platform/launcher.h>
#include <platform/nmcli_dial_backend.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/qt/qt_keyring.h>
#include <platform/quit_signals.h>
#include <platform/single_instance.h>
#include <settings/date_settings.h>
#include <text/utf8.h>
#include <ui/about_dialog.h>
#include <ui/list_trace.h>
#include <ui/command_dialogs.h>
#include <ui/compose_window.h>
#include <ui/desktop_notifier.h>
#include <ui/dialogs/qt_dialog_runner.h>
#include <ui/fonts.h>
#include <ui/main_window.h>
#include <ui/notice_window.h>
#include <ui/program_view.h>
#include <ui/qt_file_chooser.h>
#include <ui/qt_japanese_texts.h>
#include <ui/qt_services.h>
#include <ui/window_session_hooks.h>
#include <ui/qt_text.h>
#include <windows/compose_dialogs.h>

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

std::optional<Options> ParseOptions(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Derur, a POP3/SMTP mail client"));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption home(QStringLiteral("home"),
                          QStringLiteral("Program directory (settings and mail files); else DERUR_HOME."),
                          QStringLiteral("DIR"));
  parser.addOption(home);
  parser.addPositionalArgument(QStringLiteral("mail"), QStringLiteral("A mailto URL or addresses, optionally after /a:ACCOUNT."),
                               QStringLiteral("[/a:ACCOUNT] [mailto:URL | ADDRESS...]"));
  if (!parser.parse(args)) {
    std::fprintf(stderr, "derur: %s\n", qPrintable(parser.errorText()));
    return std::nullopt;
  }
  // No application object exists yet: the help names the program itself,
  // and --help-all (whose Qt options need one) prints the same help.
  bool help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
  if (help || parser.isSet(QStringLiteral("version"))) {
    QString text = help ? parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("derur"))
                        : QStringLiteral("derur %1\n").arg(derur::ProgramVersion());
    std::fputs(qPrintable(text), stdout);
    std::exit(0);
  }
  Options o;
  if (parser.isSet(home)) o.home = parser.value(home).toStdString();
  std::vector<derur::WStr> rest;
  for (const QString& a : parser.positionalArguments()) rest.push_back(derur::FromQ(a));
  o.commandLine = derur::JoinArguments(rest);
  return o;
}

// derur-tool works on the folder, and two programs never write the same
// files: the window waits until the tool lets go, and says why. False when
// the user stopped waiting.
bool WaitForTool(std::optional<QApplication>& gui, int& argc, char** argv, const std::string& programDir) {
  using derur::SingleInstance;
  if (!SingleInstance::ToolHolds(programDir)) return true;
  std::fprintf(stderr, "derur: derur-tool がこのﾌｫﾙﾀﾞで作業中です。終わるまで待ちます (%s)\n", programDir.c_str());
  if (!gui) {
    gui.emplace(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
  }
  QMessageBox box(QMessageBox::Information, QStringLiteral("Derur"),
                  QString::fromUtf8("derur-tool がこのﾌｫﾙﾀﾞで作業中です\n終わると起動します"), QMessageBox::Cancel);
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("起動しない"));
  box.setModal(false);
  QEventLoop wait;
  bool gaveUp = false;
  // The tool's lock gives no event when it goes; a look five times a second.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!SingleInstance::ToolHolds(programDir)) wait.quit();
  });
  QObject::connect(&box, &QMessageBox::finished, [&] {
    gaveUp = true;
    wait.quit();
  });
  box.show();
  probe.start(200);
  wait.exec();
  probe.stop();
  QObject::disconnect(&box, nullptr, nullptr, nullptr);
  box.hide();
  return !gaveUp;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace derur;
  KeepStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);

  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 1;

  PosixFileSystem fs;
  std::string programDir = ResolveProgramDirectory(options->home, fs);
  if (programDir.empty()) {
    std::fputs("derur: 初期化に失敗しました (no program directory)\n", stderr);
    return 0;
  }

  // Made early only when the window has to wait for derur-tool.
  std::optional<QApplication> gui;
  // Held in an optional: it must let go of the loop before the loop goes.
  std::optional<SingleInstance> held;
  for (;;) {
    held.emplace(SingleInstance::acquire(programDir));
    if (held->role() != SingleInstance::Role::Secondary) break;
    if (!held->heldByTool()) {
      // Another copy runs on this program directory: hand it the command line.
      if (held->send(options->commandLine, 5000)) return 0;
      // A tool that took the folder just now answers nothing either.
      if (!SingleInstance::ToolHolds(programDir)) {
        std::fputs("derur: the running copy did not answer\n", stderr);
        return 1;
      }
    }
    held.reset();
    if (!WaitForTool(gui, argc, argv, programDir)) return 0;
  }
  SingleInstance& instance = *held;
  if (instance.role() == SingleInstance::Role::Failed) {
    std::fprintf(stderr, "derur: 初期化に失敗しました (%s)\n", instance.error().c_str());
    return 0;
  }

  if (!gui) gui.emplace(argc, argv);
  QApplication& app = *gui;
  app.setApplicationName(QStringLiteral("Derur"));
  // Ties the windows to the installed derur.desktop (the Wayland app id), so
  // docks and task bars show its name and icon.
  app.setDesktopFileName(QStringLiteral("derur"));
  app.setQuitOnLastWindowClosed(false);
  InstallJapaneseQtTexts(app);
  QtEventLoop loop;

  ModalCounter modal;
  QtMessageBoxService messages(loop, nullptr);
  // Every dialog and sheet of the kit runs through this one.
  QtDialogRunner dialogRunner(loop, modal, nullptr);
  QtViewNotifier view(nullptr);
  QtKeyring keyring("Derur");
  KeyringPasswords passwords(keyring, messages, modal, programDir);
  CatalogueSettingsStore settingsStore(fs, programDir, &passwords);
  // The compose windows need the lifecycle's settings: made after it.
  struct LateMessageWindows : MessageWindows {
    MessageWindows* real = nullptr;
    bool OpenComposeFromText(const WStr& text) override {
      // For the process tests: what a start or a hand-over asked to write.
      if (trace) std::fprintf(stderr, "derur: compose: %s\n", WideToUtf8(text).c_str());
      return real && real->OpenComposeFromText(text);
    }
    bool OpenComposeFromLink(const WStr& text) override { return real && real->OpenComposeFromLink(text); }
    bool trace = qEnvironmentVariableIsSet("DERUR_TRACE_COMPOSE");
    int OpenCompose(int mode, int box, const ItemPtr& item, bool replyAll) override {
      return real ? real->OpenCompose(mode, box, item, replyAll) : 0;
    }
    void CloseAll() override {
      if (real) real->CloseAll();
    }
  } messageWindows;
  // The sessions need the loaded settings: made after creation. A check
  // asked for during creation (StartCheck) waits for them.
  struct LateSessions : SessionControl {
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
  AppSettings listSettings;  // until the lifecycle has loaded the real ones
  DateSettings listDates;
  DateCodec listDateCodec(SystemClock(), listDates);
  MailList rows(listSettings, listDateCodec);
  MainWindow window(table, rows);
  messages.setParent(&window);
  dialogRunner.setParent(&window);
  view.setWindow(&window);
  DialogAccountSheet accountSheet(dialogRunner, messages, window);
  Lifecycle lifecycle({loop, fs, messages, view, modal, window, settingsStore, messageWindows, accountSheet, session},
                      table, programDir);
  dialogRunner.setListFont([&lifecycle] { return ListFont(lifecycle.settings()); });
  PosixLauncher launcher;
  // One chooser for every file choice, so each opens where the last one ended.
  QtFileChooser qtFiles(loop, modal, messages, &window);
  // Tests of the whole program save and attach without a dialog.
  std::optional<FolderFileChooser> testChooser;
  if (qEnvironmentVariableIsSet("DERUR_TEST_CHOOSER_DIR"))
    testChooser.emplace(qEnvironmentVariable("DERUR_TEST_CHOOSER_DIR").toStdString());
  FileChooser& files = testChooser ? static_cast<FileChooser&>(*testChooser) : qtFiles;
  KitComposeDialogs composeDialogs(table, lifecycle.settings(), messages, files, fs, lifecycle.dataDir(), rows);
  QtComposeViewFactory composeViews(lifecycle.settings());
  ComposeWindows compose({loop, messages, modal, view, fs, files, launcher, composeViews, composeDialogs},
                         table, lifecycle.settings(), rows, lifecycle.dataDir());
  composeViews.setController(&compose);
  messageWindows.real = &compose;
  composeDialogs.UseRunner(&dialogRunner);
  // The account sheet of a first start already lists the dial-up entries.
  std::unique_ptr<NmcliDialBackend> dial = NmcliDialBackend::Find(loop);
  accountSheet.setSettings(&lifecycle.settings());
  accountSheet.setDialBackend(dial.get());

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
    held.reset();
    return 0;
  }
  created = true;
  for (const WStr& commandLine : earlyHandOvers) loop.post([&lifecycle, commandLine] { lifecycle.OnHandOver(commandLine); });
  window.setColumnWidths(lifecycle.settings().LvColSize);
  window.setListFont(ListFont(lifecycle.settings()));

  DialogPasswordPrompt password(dialogRunner, [&dialogRunner] { dialogRunner.raiseCurrent(); });
  // The list follows the loaded settings from here on.
  listDates = DateSettingsOf(lifecycle.settings());
  rows.UseSettings(lifecycle.settings());
  WindowSessionHooks hooks(window, rows);
  MailSessions sessions(
      MailSessionsServices{loop, messages, password, view, modal, fs, SystemClock(), hooks, rows, dial.get()}, table,
      lifecycle.settings(), programDir, lifecycle.dataDir(),
      TlsPlugin::DefaultCandidates(ExecutableDirectory()));
  SessionDriver& driver = sessions.driver();
  AccountRuns& runs = sessions.runs();
  AccountRunsCommands commandRuns(runs, driver);
  // The view, compose and option windows come later.
  QtCommandDialogs dialogs(loop, modal, &window);
  dialogs.UseAddressBook({table.AddressBook(), lifecycle.settings(), messages, dialogRunner, fs, lifecycle.dataDir(),
                          [&](const WStr& text) { return messageWindows.OpenComposeFromText(text) ? 1 : 0; },
                          [&] { window.HideWindow(); }});
  ProgramView programView({loop, messages, modal, dialogRunner, files, fs, launcher, messageWindows, &view}, table,
                          lifecycle.settings(), rows, lifecycle.dataDir());
  dialogs.UseView(programView.controller());
  dialogs.UseNewMailPosition(table, dialogRunner);
  dialogs.UseMessageWindows(messageWindows, composeDialogs);
  // What the compose window asks of the rest of the program.
  struct ProgramComposeHost : ComposeHost {
    AccountRuns& runs;
    MainWindow& window;
    ProgramComposeHost(AccountRuns& r, MainWindow& w) : runs(r), window(w) {}
    bool Busy() const override { return runs.Busy(); }
    bool SendNow(const ItemPtr& item) override { return runs.SendNow(item); }
    void ShowMain() override { window.ShowWindow(); }
    void ShowBox(int box) override { window.ShowBox(box); }
    void RefreshCounts() override { window.RefreshCounts(); }
    void CloseView() override {
      if (closeView) closeView();
    }
    bool ShiftHeld() const override { return QApplication::keyboardModifiers() & Qt::ShiftModifier; }
    std::function<void()> closeView;
  } composeHost(runs, window);
  composeHost.closeView = [&] { programView.controller().CloseWithoutMain(); };
  compose.SetHost(&composeHost);
  dialogs.UseDialogRunner(dialogRunner, lifecycle.settings());
  MainCommands commands({messages, modal, fs, window, dialogs, commandRuns, accountSheet, settingsStore}, table,
                        lifecycle.settings(), rows, lifecycle.dataDir());
  // Made hidden once, shown for each notice.
  NoticeDialog noticeWindow;
  DBusDesktopNotifier desktop;
  NewMailNotice notice({messages, modal, view, hooks, noticeWindow, &desktop}, table, lifecycle.settings(), driver,
                       rows);
  hooks.setNotice(&notice);
  commandRuns.setNotice(&notice);
  noticeWindow.onYes = [&] { notice.Yes(); };
  noticeWindow.onNo = [&] { notice.No(); };
  noticeWindow.onClose = [&] { notice.Close(); };
  desktop.onActivated = [&] { notice.Yes(); };
  window.onActivated = [&] { notice.MainWindowFocused(); };
  QtViewHooks& viewHooks = programView.hooks();
  viewHooks.listFont = [&] { return ListFont(lifecycle.settings()); };
  viewHooks.refreshMain = [&] {
    window.RefreshCounts();
    window.RefreshMenus();
  };
  viewHooks.showMain = [&] { window.ShowWindow(); };
  viewHooks.executing = [&](int box) { return commandRuns.SessionExists() && commandRuns.SessionBox() == box && commandRuns.ExecRun(); };
  viewHooks.viewShown = [&] { notice.ViewShown(); };
  // For the window tests: each new title, with the account entries it counts.
  if (qEnvironmentVariableIsSet("DERUR_TRACE_TITLE")) {
    QObject::connect(&window, &QWidget::windowTitleChanged, [&window](const QString& title) {
      QStringList entries;
      if (auto* accounts = window.findChild<QComboBox*>(QStringLiteral("ctl_400")))
        for (int i = 0; i < accounts->count(); ++i) entries << accounts->itemText(i);
      std::fprintf(stderr, "derur: title %s; accounts %s\n", title.toUtf8().constData(),
                   entries.join(u'|').toUtf8().constData());
    });
  }
  if (qEnvironmentVariableIsSet("DERUR_TRACE_LIST")) TraceShownList(window);
  window.onShowBox = [&](int box) {
    driver.ShownBox = box;
    driver.ResortPending = false;
  };
  window.facts = [&] { return commands.Facts(); };
  window.ticks = [&] {
    return MenuTicks{lifecycle.settings().LvThreadView == 1, lifecycle.settings().EnableLAN == 1,
                     commands.SelectMode()};
  };
  window.sessionExists = [&] { return driver.SessionExists(); };
  window.selectMode = [&] { return commands.SelectMode(); };
  window.onCommand = [&](int command, bool shift) { commands.Command(command, shift); };
  window.onShowMain = [&] {
    messageWindows.CloseAll();
    programView.controller().CloseWithoutMain();
    window.ShowWindow();
  };
  window.onExit = [&] {
    if (lifecycle.OnExitCommand()) loop.requestQuit();
  };
  window.ShowBox(window.shownBox() >= 0 ? window.shownBox() : kFirstAccount);
  session.runs = &runs;
  if (session.checkAllAsked) loop.post([&runs] { runs.CheckAll(); });
  if (lifecycle.StartsVisible()) window.ShowWindow();

  window.onClose = [&] {
    if (lifecycle.OnClose()) loop.requestQuit();
    return true;
  };
  window.onMinimize = [&] { return lifecycle.OnMinimize(); };

  // SIGTERM and friends end the run like the window going away: save, then tear down.
  QuitSignals quitSignals(loop, [&] { loop.requestQuit(); });

  loop.run();
  // The exit save in the teardown still ends a running session (RSET, QUIT).
  lifecycle.Teardown();
  compose.SetHost(nullptr);
  notice.End();
  hooks.setNotice(nullptr);
  commandRuns.setNotice(nullptr);
  session.runs = nullptr;
  held.reset();
  return 0;
}
