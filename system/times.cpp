/*
 * Formats seconds since 1970 as UTC text through one shared calendar conversion, and reads a fixed
 * output date from the environment, digit by digit.
 */
#include "system/times.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace dcafft::host {

namespace {

// The caller's own tm is filled, not gmtime's shared static one, so threads can format times at
// once; the two platforms' calls take their arguments in opposite order.
std::tm Utc(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  return utc;
}

constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z: four-digit years

}  // namespace

std::string Rfc3339(int64_t seconds, long nanoseconds) {
  const std::tm utc = Utc(seconds);
  char text[48];
  // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026-12. Nanoseconds are
  // zero-padded, 5 giving .000000005.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanoseconds);
  return text;
}

std::string Rfc3339Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Rfc3339(ns / 1000000000, static_cast<long>(ns % 1000000000));
}

std::string Iso8601Seconds(int64_t seconds) {
  const std::tm utc = Utc(seconds);
  char text[80];  // room for any int fields, as the compiler counts them
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<int64_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  int64_t seconds = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;  // a sign, a blank, a fraction: not a time
    seconds = seconds * 10 + (*p - '0');
    // Checked after each digit, so the next multiplication starts from at most kLastSecond and
    // cannot overflow, however long the text.
    if (seconds > kLastSecond) return std::nullopt;
  }
  return seconds;
}

}  // namespace dcafft::host
