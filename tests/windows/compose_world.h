// What a compose window is made with in its tests and its benchmark: the
// platform's stand-ins, real files, and the boxes, settings and list it
// works on. The window, its view factory and its dialogs are the user's.
#pragma once

#include <platform/file_system.h>
#include <platform/sim/recording_launcher.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <settings/date_settings.h>
#include <windows/compose_window.h>
#include <windows/mail_list.h>

namespace derur::test {

struct ComposeSims {
  ComposeServices Services(ComposeViewFactory& windows, ComposeDialogs& dialogs) {
    return {loop, messages, modal, notifier, fs, files, launcher, windows, dialogs};
  }

  SimEventLoop loop;
  ScriptedMessageBox messages;
  ModalCounter modal;
  RecordingViewNotifier notifier;
  PosixFileSystem fs;
  ScriptedFileChooser files;
  RecordingLauncher launcher;
  MailBoxTable table;
  AppSettings settings;
  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  MailList list{settings, dates};
};

}  // namespace derur::test
