/*
 * Draws and redraws one status line on standard error as files finish. Done, Print and Finish may
 * be called from several threads: each takes lock_, and Draw relies on its caller holding it.
 */
#include "command/progress.h"

#include <unistd.h>

namespace dcafft::command {

Progress::Progress(size_t total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO)) {}

void Progress::Draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  const int width = 24;
  // Multiplying before dividing keeps the fraction: 3 of 10 files give 72 / 10, so 7 of the 24
  // marks. total_ cannot be 0 here, as shown_ needs more than 1.
  const int filled = static_cast<int>(width * done_ / total_);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(width, '.');
  std::fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.1f files/s", bar.c_str(), done_, total_, rate);
  if (rate > 0 && done_ < total_) {
    const auto left = static_cast<long>(static_cast<double>(total_ - done_) / rate);
    std::fprintf(stderr, ", %ld:%02ld left", left / 60, left % 60);
  }
  std::fflush(stderr);
}

void Progress::Done() {
  std::lock_guard<std::mutex> guard(lock_);
  ++done_;
  if (shown_) Draw();
}

void Progress::Print(const std::string& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (shown_) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "%s\n", message.c_str());
  if (shown_) Draw();
}

void Progress::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  if (shown_) std::fputs("\r\033[K", stderr);
}

}  // namespace dcafft::command
