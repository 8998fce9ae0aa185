// resave: the program's own start-up load and exit save, without the window.
#include <tools/commands.h>
#include <tools/tool_program.h>

namespace derur {

int CmdResave(const ToolContext& ctx) {
  if (!ctx.args.empty()) return Fail("usage: derur-tool [--home DIR] resave");
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  return program.Save() ? 0 : 1;
}

}  // namespace derur
