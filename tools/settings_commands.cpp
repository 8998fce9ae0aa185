// resave: the program's own start-up load and exit save, without the window.
#include <app/program_dir.h>
#include <platform/file_system.h>
#include <platform/single_instance.h>
#include <settings/settings_catalogue.h>
#include <store/address_book.h>
#include <store/local_boxes.h>
#include <store/mailbox_file.h>
#include <tools/commands.h>

namespace derur {

int CmdResave(const ToolContext& ctx) {
  if (!ctx.args.empty()) return Fail("usage: derur-tool [--home DIR] resave");
  PosixFileSystem fs;
  const std::string programDir = ResolveProgramDirectory(ctx.home, fs);
  if (programDir.empty()) return Fail("no program directory could be made");
  // Two programs never write the same files.
  SingleInstance instance = SingleInstance::acquire(programDir);
  if (instance.role() == SingleInstance::Role::Secondary) {
    return Fail("Derur is running on " + programDir + "; close it first");
  }
  if (instance.role() == SingleInstance::Role::Failed) return Fail(instance.error());

  MailBoxTable table;
  AppSettings settings;
  if (!LoadSettings(fs, programDir, table, settings).ok) {
    return Fail("cannot read " + programDir + "Dudo.ini or one of its mailbox files");
  }
  const std::string dataDir = DataDirectory(programDir, settings.DataFileDir);
  if (!LoadLocalBoxes(fs, dataDir, table)) return Fail("cannot read the local boxes or the address book in " + dataDir);

  bool ok = WriteAddressBook(fs, dataDir + "Address.lst", table.AddressBook());
  ok = WriteMailBoxFile(fs, dataDir + "SaveBox.dat", table[kSaveBox], kSaveFull) && ok;
  ok = WriteMailBoxFile(fs, dataDir + "SendBox.dat", table[kSendBox], kSaveFull) && ok;
  ok = SaveSettings(fs, programDir, table, settings, true) && ok;
  return ok ? 0 : Fail("saving failed in " + programDir);
}

}  // namespace derur
