#include <app/command_runs.h>

namespace derur {

void AccountRunsCommands::Run(int command, bool shift) {
  switch (command) {
    case 40001: runs_.CheckShown(); break;
    case 40008: runs_.ExecuteShown(shift); break;
    case 40016: runs_.Stop(); break;
    case 40050: runs_.CheckAll(); break;
    case 40075: runs_.ExecuteAll(shift); break;
    case 40060: runs_.ConnectShown(); break;
    case 40061: runs_.HangUpCommand(); break;
    case 40143: runs_.ToggleLan(); break;
    default: break;
  }
}

}  // namespace derur
