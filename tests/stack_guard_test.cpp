// A detected stack-buffer overrun: raised to the host as a structured
// exception, or the end of the process, as the host core library answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/host_core/host_core.h"

// The module's own handler, linked into this binary with the module's code.
extern "C" [[noreturn]] void __stack_chk_fail(void);

namespace {

// Exits with a code that tells the test what it was handed.
void ExitWithWhatWasRaised(const HostException* e, void*) {
  const bool asExpected = e->code == HC_STATUS_STACK_BUFFER_OVERRUN &&
                          e->flags == HC_EXCEPTION_NONCONTINUABLE && e->paramCount == 0 &&
                          e->params == nullptr;
  _exit(asExpected ? 42 : 43);
}

void ReturnWithoutTakingIt(const HostException*, void*) {}

}  // namespace

TEST(StackGuardDeathTest, AnswerZeroEndsTheProcessWithTheOverrunCode) {
  Win32VSetUseNewSBOHandler(0);
  HCSetExceptionHandler(ExitWithWhatWasRaised, nullptr);  // must not be reached
  EXPECT_EXIT(__stack_chk_fail(), testing::ExitedWithCode(0xC0000409 & 0xFF), "");
  HCSetExceptionHandler(nullptr, nullptr);
}

TEST(StackGuardDeathTest, NonzeroAnswerRaisesTheExceptionToTheHost) {
  Win32VSetUseNewSBOHandler(1);
  HCSetExceptionHandler(ExitWithWhatWasRaised, nullptr);
  EXPECT_EXIT(__stack_chk_fail(), testing::ExitedWithCode(42), "");
  HCSetExceptionHandler(nullptr, nullptr);
  Win32VSetUseNewSBOHandler(0);
}

TEST(StackGuardDeathTest, UntakenExceptionEndsTheProcessWithItsCode) {
  Win32VSetUseNewSBOHandler(1);
  EXPECT_EXIT(__stack_chk_fail(), testing::ExitedWithCode(9), "");
  HCSetExceptionHandler(ReturnWithoutTakingIt, nullptr);
  EXPECT_EXIT(__stack_chk_fail(), testing::ExitedWithCode(9), "");
  HCSetExceptionHandler(nullptr, nullptr);
  Win32VSetUseNewSBOHandler(0);
}
