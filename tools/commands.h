// derur-tool's subcommands. Each returns the exit status (0 success, 1 failure).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace derur {

struct ToolContext {
  std::optional<std::string> home;  // --home DIR
  std::vector<std::string> args;    // the arguments after the subcommand
};

int CmdMailbox(const ToolContext& ctx);
int CmdExportMbox(const ToolContext& ctx);
int CmdImportMbox(const ToolContext& ctx);
int CmdConvert(const ToolContext& ctx);
int CmdDecodeHeader(const ToolContext& ctx);
int CmdShow(const ToolContext& ctx);
int CmdResave(const ToolContext& ctx);
int CmdCheck(const ToolContext& ctx);
int CmdExec(const ToolContext& ctx);
int CmdSend(const ToolContext& ctx);

// Writes "derur-tool: <text>" to stderr and returns 1.
int Fail(const std::string& text);

}  // namespace derur
