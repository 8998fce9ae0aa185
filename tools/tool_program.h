// The program directory as the commands that change mail open it: the
// single-instance lock, Dudo.ini with every account's mailbox file (and the
// passwords in the keyring when the option says so), the local boxes and the
// address book; and the exit save.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <app/keyring_passwords.h>
#include <platform/file_system.h>
#include <platform/keyring.h>
#include <platform/single_instance.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <tools/commands.h>
#include <tools/tool_services.h>

namespace derur {

class ToolProgram {
 public:
  // False with the error on stderr: no folder, the window (or another
  // command) runs on it, or a file cannot be read.
  bool Open(const ToolContext& ctx);
  // What the exit save writes; false with the error on stderr.
  bool Save();

  PosixFileSystem fs;
  std::string programDir, dataDir;
  MailBoxTable table;
  AppSettings settings;

 private:
  std::optional<SingleInstance> instance_;
  // The passwords in the desktop keyring, where the build has one.
  std::unique_ptr<Keyring> keyring_;
  StderrStatus status_;
  StderrMessages messages_{status_};
  ModalCounter modal_;
  std::unique_ptr<KeyringPasswords> passwords_;
};

}  // namespace derur
