// Times as the records write them: RFC 3339 in UTC with nanoseconds.
#pragma once

#include <cstdint>
#include <string>

namespace dcafft::host {

// "2026-12-25T10:40:29.123456789Z".
std::string Rfc3339(int64_t seconds, long nanoseconds);
std::string Rfc3339Now();

}  // namespace dcafft::host
