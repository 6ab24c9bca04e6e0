// A detected stack-buffer overrun on Windows: a non-continuable structured
// exception 0xC0000409 that the host's handler receives, or the end of the
// process with exit code 0xC0000409, as the host core library answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>

#include "platform/host_core/host_core.h"

// The module's own handler, linked into this binary with the module's code.
extern "C" [[noreturn]] void __stack_chk_fail(void);

namespace {

constexpr int kOverrunCode = static_cast<int>(0xC0000409u);

// Ends the process with a code that tells the test what it was handed: the
// exception cannot be continued, so a handler that takes it must leave.
LONG CALLBACK ExitWithWhatWasRaised(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
  const bool asExpected = r->ExceptionCode == 0xC0000409u &&
                          r->ExceptionFlags == EXCEPTION_NONCONTINUABLE &&
                          r->NumberParameters == 0;
  ExitProcess(asExpected ? 42 : 43);
}

LONG CALLBACK PassItOn(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// Writes past the end of a guarded buffer; the frame's guard check calls
// __stack_chk_fail before the function returns.
__attribute__((noinline)) void Overrun(size_t bytes) {
  char buffer[8];
  volatile char* p = buffer;
  for (size_t i = 0; i < bytes; ++i) p[i] = 'x';
}

void HandleWith(PVECTORED_EXCEPTION_HANDLER handler) { AddVectoredExceptionHandler(1, handler); }

}  // namespace

TEST(StackGuardDeathTest, AnswerZeroFailsFastPastEveryHandler) {
  EXPECT_EXIT(
      {
        Win32VSetUseNewSBOHandler(0);
        HandleWith(ExitWithWhatWasRaised);  // must not be reached
        __stack_chk_fail();
      },
      testing::ExitedWithCode(kOverrunCode), "");
}

TEST(StackGuardDeathTest, NonzeroAnswerRaisesTheExceptionToTheHostsHandler) {
  EXPECT_EXIT(
      {
        Win32VSetUseNewSBOHandler(1);
        HandleWith(ExitWithWhatWasRaised);
        __stack_chk_fail();
      },
      testing::ExitedWithCode(42), "");
}

TEST(StackGuardDeathTest, UnhandledExceptionEndsTheProcessWithItsCode) {
  EXPECT_EXIT(
      {
        Win32VSetUseNewSBOHandler(1);
        HandleWith(PassItOn);
        __stack_chk_fail();
      },
      testing::ExitedWithCode(kOverrunCode), "");
}

TEST(StackGuardDeathTest, RealOverrunReachesTheHostsHandler) {
  EXPECT_EXIT(
      {
        Win32VSetUseNewSBOHandler(1);
        HandleWith(ExitWithWhatWasRaised);
        Overrun(24);
      },
      testing::ExitedWithCode(42), "");
}

TEST(StackGuardDeathTest, RealOverrunWithAnswerZeroEndsTheProcess) {
  EXPECT_EXIT(
      {
        Win32VSetUseNewSBOHandler(0);
        Overrun(24);
      },
      testing::ExitedWithCode(kOverrunCode), "");
}
