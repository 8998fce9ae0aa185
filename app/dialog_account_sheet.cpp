#include <app/dialog_account_sheet.h>

#include <dialogs/account_sheet.h>

namespace derur {

DialogAccountSheet::DialogAccountSheet(DialogRunner& runner, MessageBoxService& messages, MainWindowHost& window)
    : runner_(runner), messages_(messages), window_(window) {}

int IndexOfBox(const MailBoxTable& table, const MailBox* box) {
  for (int i = 0; i < table.BoxCount(); ++i)
    if (&table[i] == box) return i;
  return -1;
}

bool DialogAccountSheet::Edit(MailBoxTable& table, int account) {
  if (account < kFirstAccount || account >= table.BoxCount()) return false;
  MailBox* box = &table[account];
  AppSettings spare;
  AccountSheetModel sheet(*box, settings_ ? *settings_ : spare, dial_, messages_, runner_);
  const bool ok = runner_.RunSheet(sheet);
  // The table may have changed under the sheet; its index is not trusted.
  const int now = IndexOfBox(table, box);
  if (!ok || now < 0) return false;
  window_.ShowBox(now);
  return true;
}

}  // namespace derur
