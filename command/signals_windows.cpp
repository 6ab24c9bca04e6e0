// Windows has no signals to block and wait for: the console's Ctrl+C,
// Ctrl+Break and close events arrive on a thread the system starts for the
// handler, which removes the temporary files and ends the process with
// the status Ctrl+C gives.  There is no SIGPIPE: a write to a closed pipe
// fails like any other write.
#include <windows.h>

#include <dcafft/convert.h>

#include <cstdlib>

#include "command/signals.h"

namespace dcafft::command {
namespace {

constexpr UINT kInterrupted = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      dcafft_abandon_outputs();
      ExitProcess(kInterrupted);
    default:
      return FALSE;
  }
}

}  // namespace

void StartSignalCleanup() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool PipeSignalIgnored() { return true; }

void DieOfSignal(int signal) {
  dcafft_abandon_outputs();
  std::_Exit(128 + signal);
}

}  // namespace dcafft::command
