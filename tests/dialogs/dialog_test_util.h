// A small world for the dialogs of the compose side: three accounts, an
// address book, scripted user answers and a scratch folder of real files.
#pragma once

#include <filesystem>

#include <dialogs/address_book_dialog.h>
#include <dialogs/send_info_dialog.h>
#include <platform/sim/scripted_ui.h>
#include <tests/store/store_test_util.h>
#include <tests/support/scripted_dialog_runner.h>
#include <text/utf8.h>

namespace derur::test {

inline WStr Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

struct SendInfoWorld {
  SendInfoWorld() {
    MailBox& own = table[table.CreateMailBox()];
    own.Name = u"私用";
    own.UserName = u"山田 太郎";
    own.MailAddress = u"taro@example.jp";
    MailBox& work = table[table.CreateMailBox()];
    work.Name = u"仕事";
    work.MailAddress = u"work@example.jp";
    table[table.CreateMailBox()].Name = u"";
  }

  void AddEntry(const WStr& address, const WStr& comment) {
    auto entry = std::make_shared<MailItem>();
    entry->To = address;
    if (!comment.empty()) entry->Subject = comment;
    AppendItem(table.AddressBook(), std::move(entry));
  }

  ScratchDir dir;
  MailBoxTable table;
  AppSettings settings;
  ScriptedMessageBox messages;
  ScriptedDialogRunner runner;
  ScriptedFileChooser files;
  PosixFileSystem fs;
  SendInfoServices services{table, settings, messages, runner, files, fs, dir.path(), -1, {}};
};

}  // namespace derur::test
