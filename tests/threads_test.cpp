// Instances on many threads at once: each reads as it does alone, whatever
// the others do, the read buffer's size of each thread its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "interface/host_libraries.h"
#include "tests/test_host.h"

using testhost::Calls;

namespace {

std::vector<uint8_t> Sample(const char* name) {
  std::ifstream in(std::string(DCAFFT_SOURCE_DIR "/samples/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Threads, SixteenThreadsOfInstancesReadAsOneDoes) {
  const std::vector<std::vector<uint8_t>> documents = {Sample("memo.fft"), Sample("letter.fft"),
                                                       Sample("report.fft")};
  // Straight through with short host reads, and stopping and resuming in a
  // fresh instance at every line end.
  std::vector<Calls> straight, resumed;
  for (const auto& bytes : documents) {
    ASSERT_FALSE(bytes.empty());
    straight.push_back(testhost::Body(bytes, 7));
    resumed.push_back(testhost::ResumedCalls(bytes));
  }
  constexpr int kThreads = 16, kRounds = 12;
  std::vector<std::vector<bool>> same(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A buffer of 1 to 4 KiB: the thread's own, whatever the others set.
      const uint32_t kilobytes = static_cast<uint32_t>(1 + t % 4);
      UTSetThreadOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
      for (int round = 0; round < kRounds; ++round) {
        const size_t d = static_cast<size_t>(t + round) % documents.size();
        same[static_cast<size_t>(t)].push_back(round % 2 == 0 ? testhost::Body(documents[d], 7) == straight[d]
                                                              : testhost::ResumedCalls(documents[d]) == resumed[d]);
      }
      UTClearThreadOption(UT_OPTION_BUFFER_KB);
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < kRounds; ++round)
      EXPECT_TRUE(same[static_cast<size_t>(t)][static_cast<size_t>(round)]) << "thread " << t << " round " << round;
}
