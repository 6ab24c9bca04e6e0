// Windows opens standard input and output in text mode, which would turn
// "\n" into "\r\n" on the way out and stop reading at a 0x1A byte.  The
// converter's bytes pass unchanged, as on Linux: both are switched to binary
// before main runs.  Messages on standard error stay in text mode; a console
// there is asked to take the progress line's escape sequences.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

[[maybe_unused]] const bool binaryConsole = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}();

}  // namespace
