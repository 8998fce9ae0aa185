// Moving the settings between "Dudo.ini" and memory: the GENERAL keys into
// AppSettings, the RASINFO credential table, and one MAILBOX-%d section per
// account (whose mailbox file is read and written with it).
#pragma once

#include <functional>
#include <string>

#include <platform/file_system.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

// The system code page every file uses.
constexpr int kSystemCodePage = 932;

struct LoadedSettings {
  bool ok = false;
  bool firstStart = false;  // the file holds no account: one new account was made
};

// Reads programDir + "Dudo.ini" into settings and appends the accounts to
// table, each with its mailbox file. Fails when the file exists but cannot
// be read, or an account's mailbox file cannot be read.
LoadedSettings LoadSettings(FileSystem& fs, const std::string& programDir, MailBoxTable& table,
                            AppSettings& settings);
// Only the GENERAL keys, for tools that need the options but no account.
// False when the file exists but cannot be read.
bool LoadGeneralSettings(FileSystem& fs, const std::string& programDir, AppSettings& settings);

// The two passwords of an account: Pass and SmtpPass.
enum class AccountPassword { Pop, Smtp };
// True for a password that is kept elsewhere (the desktop keyring): the save
// writes it as an empty value, the form of a password asked for at each
// session.
using PasswordKeptOut = std::function<bool(int slot, AccountPassword which)>;

// Sets every key in the file, keeping what the file holds beyond them. full
// (the exit save) also writes LastMessageId and LastNo and then every
// account's mailbox file with ListSaveMode. False when any write failed
// (the others are still tried) or when the file on disk cannot be read.
bool SaveSettings(FileSystem& fs, const std::string& programDir, const MailBoxTable& table,
                  const AppSettings& settings, bool full, const PasswordKeptOut& keptOut = {});

// HeadCharset, HeadEncoding, BodyCharset and BodyEncoding for a code page.
void SetDefaultCharsets(AppSettings& settings, int codePage = kSystemCodePage);

// The dial-up credential table.
int FindRasEntryInfo(const AppSettings& settings, WView entry);
// Replaces the user and password of a known entry or appends a record; an
// empty entry name does nothing.
void SetRasEntryInfo(AppSettings& settings, WView entry, WView user, WView pass);

}  // namespace derur
