// derur-tool: the program's core from the command line, for migration,
// inspection and scripting. Output is UTF-8.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include <tools/commands.h>

namespace derur {
namespace {

// One row per subcommand. The dispatch in main and the help text both walk this table, so a
// command missing here can be neither run nor listed.
struct Subcommand {
  const char* name;
  int (*run)(const ToolContext&);
  const char* usage;
};

// Without DERUR_TOOL_SESSIONS the session commands have no rows, and main reports their names as
// unknown.
const Subcommand kSubcommands[] = {
    {"show", CmdShow, "show FILE               print a raw message as the view window shows it (- reads stdin)"},
    {"mailbox", CmdMailbox, "mailbox FILE            list the items of a mailbox file"},
    {"export-mbox", CmdExportMbox, "export-mbox FILE OUT    write a mailbox file's items as an mbox file"},
    {"import-mbox", CmdImportMbox, "import-mbox MBOX FILE   add the messages of an mbox file to a mailbox file"},
    {"convert", CmdConvert, "convert --from X --to Y convert stdin to stdout (\"UTF-16\": the wide form, as UTF-8)"},
    {"resave", CmdResave, "resave                  load Dudo.ini and every mailbox file, write them as the exit does"},
#ifdef DERUR_TOOL_SESSIONS
    {"check", CmdCheck, "check ACCOUNT|--all     check an account, or every account, for new mail (ACCOUNT: its name, or its position from 0)"},
    {"exec", CmdExec, "exec ACCOUNT|--all      download and delete marked messages (--all: of every account, then send)"},
    {"send", CmdSend, "send [ACCOUNT]          send the items of SendBox marked for sending (of one account)"},
#endif
    {"decode-header", CmdDecodeHeader, "decode-header TEXT      print a decoded header value (- reads it from stdin)"},
};

int Usage(std::ostream& out, int status) {
  out << "usage: derur-tool [--home DIR] COMMAND ARGS...\n"
         "       derur-tool --help | --version\n"
         "--home DIR (or DERUR_HOME) is the program directory, of Dudo.ini and the mail files.\n"
         "commands:\n";
  for (const Subcommand& s : kSubcommands) out << "  " << s.usage << '\n';
  return status;
}

}  // namespace
}  // namespace derur

int main(int argc, char** argv) {
  using namespace derur;
  ToolContext ctx;
  if (const char* env = std::getenv("DERUR_HOME"); env && *env) ctx.home = env;
  const char* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // --home may also follow the command ("resave --home DIR").
    if (a == "--home") {
      if (i + 1 >= argc) return Fail("--home needs a folder");
      ctx.home = argv[++i];
    } else if (a.starts_with("--home=")) {
      ctx.home = std::string(a.substr(7));
    } else if (!command && (a == "--help" || a == "-h")) {
      return Usage(std::cout, 0);
    } else if (!command && a == "--version") {
      std::cout << "derur-tool " DERUR_VERSION "\n";
      return 0;
    } else if (!command) {
      command = argv[i];
    } else {
      ctx.args.emplace_back(a);
    }
  }
  if (!command) return Usage(std::cerr, 1);
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(s.name, command) == 0) return s.run(ctx);
  }
  Fail(std::string("unknown command: ") + command);
  return Usage(std::cerr, 1);
}
