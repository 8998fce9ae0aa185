// The account passwords in the desktop keyring, while KeyringPasswords is 1.
// "Dudo.ini" then holds empty Pass and SmtpPass values, the form the
// device's program writes for an account whose password it asks for at each
// session, so the files still load there. A keyring that is locked or
// missing is told once per run; from then on the passwords stay in the file.
#pragma once

#include <map>
#include <set>
#include <string>

#include <platform/keyring.h>
#include <platform/ui_services.h>
#include <settings/settings_catalogue.h>
#include <store/mail_box.h>

namespace derur {

class KeyringPasswords {
 public:
  // programDir ends in "/". Every keyring call holds modal's scope, so no automatic check starts
  // while one waits.
  KeyringPasswords(Keyring& keyring, MessageBoxService& messages, ModalCounter& modal, const std::string& programDir);

  // After the load: each account password the file leaves empty is taken
  // from the keyring. One the file holds is newer (written by the device, or
  // while the keyring could not be used) and goes to the keyring at the next
  // save.
  void Fill(MailBoxTable& table, const AppSettings& settings);
  // Before the file is written: puts the passwords into the keyring, and
  // tells which of them the file leaves empty.
  PasswordKeptOut Store(const MailBoxTable& table, const AppSettings& settings);
  // After the file was written: removes what the keyring holds for no
  // account any more (a deleted account, a changed user or server, every
  // entry once the option is off), since the file now has what it needs.
  void Tidy(const AppSettings& settings);
  // What KeyringEntries says after the last Store or Tidy.
  bool EntriesMayRemain() const { return mayRemain_; }

  // The entry of a password: the protocol, the user at the server, and the
  // program directory, whose settings are a world of their own.
  static std::string Key(AccountPassword which, const OptW& user, const OptW& server, const std::string& programDir);
  // The same in this program directory, as an absolute path without links,
  // so that the folder has one name however it was given.
  std::string KeyOf(AccountPassword which, const OptW& user, const OptW& server) const {
    return Key(which, user, server, programDir_);
  }

 private:
  bool Usable(const AppSettings& settings) const;
  bool Readable(const AppSettings& settings) const;
  void Unavailable(const std::string& reason);

  Keyring& keyring_;
  MessageBoxService& messages_;
  ModalCounter& modal_;
  std::string programDir_;
  // The entries as far as this run has seen or written them. Only these are
  // ever removed: an entry a locked keyring kept from us is left alone.
  std::map<std::string, WStr> known_;
  std::set<std::string> held_;  // the entries the last Store keeps
  bool unavailable_ = false;
  bool mayRemain_ = false;
};

}  // namespace derur
