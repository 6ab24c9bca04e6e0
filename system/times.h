// Times as the records write them: RFC 3339 in UTC with nanoseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dcafft::host {

// "2026-12-25T10:40:29.123456789Z".
std::string Rfc3339(int64_t seconds, long nanoseconds);
std::string Rfc3339Now();
// "2026-12-25T10:40:29Z": whole seconds, as document metadata takes them.
std::string Iso8601Seconds(int64_t seconds);

// SOURCE_DATE_EPOCH, the seconds since 1970 an output is dated with in
// place of the current time, so that a run gives the same bytes as the
// last; none when it is unset, or not a non-negative decimal integer up to
// 9999-12-31T23:59:59Z (taken as unset, as other tools take it).
std::optional<int64_t> SourceDateEpoch();

}  // namespace dcafft::host
