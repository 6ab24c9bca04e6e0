// A progress line on a terminal: files done of the total, files a second
// and the time left.  Messages go through Print so the line stays below them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace dcafft::command {

class Progress {
 public:
  // Shown only when standard error is a terminal and total is above 1.
  explicit Progress(size_t total);
  void Done();                             // one more file finished
  void Print(const std::string& message);  // a line of standard error
  void Finish();                           // clears the line

 private:
  void Draw();  // with lock_ held
  std::mutex lock_;
  const size_t total_;
  const bool shown_;
  size_t done_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace dcafft::command
