// VwGetInfo: fixed facts about the module, for hosts that ask.
#include <cstring>

#include "interface/filter_api.h"

namespace {

constexpr char kBuildDate[] = __DATE__;  // "Mmm dd yyyy", a blank before a one-digit day
constexpr char kBuildTime[] = __TIME__;  // "hh:mm:ss"
// Both sizes count the terminating null, which the copies in VwGetInfo also write.
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

// A void pointer promises no alignment, so the bytes are copied rather than assigned through a
// cast pointer.
void Put16Bits(void* dest, uint16_t value) { std::memcpy(dest, &value, sizeof value); }
void Put32Bits(void* dest, uint32_t value) { std::memcpy(dest, &value, sizeof value); }

}  // namespace

// No buffer size is passed, so dest must have room for the item asked for: 2 or 4 bytes for
// numbers, 12 for the date, 9 for the time.
extern "C" VW_API int32_t VwGetInfo(void* dest, uint16_t item) {
  if (dest == nullptr) return VW_INFO_UNKNOWN;  // refused: nowhere to write
  switch (item) {
    case VW_INFO_STATE_SIZE: Put16Bits(dest, VW_PROC_DATA_SIZE); break;
    case 2: Put16Bits(dest, 752); break;
    case 3: Put16Bits(dest, 576); break;
    case 4: Put16Bits(dest, 400); break;
    case 5: Put16Bits(dest, 440); break;
    case 6: Put16Bits(dest, 1); break;
    case 7: Put16Bits(dest, 0x040A); break;
    case VW_INFO_BUILD_DATE: std::memcpy(dest, kBuildDate, sizeof kBuildDate); break;
    case VW_INFO_BUILD_TIME: std::memcpy(dest, kBuildTime, sizeof kBuildTime); break;
    case 10: Put16Bits(dest, 0); break;
    case 11: Put16Bits(dest, 0); break;
    // Stored in native order: a little-endian machine leaves the bytes 78 56 34 12, a big-endian
    // one 12 34 56 78.
    case VW_INFO_BYTE_ORDER: Put32Bits(dest, 0x12345678); break;
    case 13: Put32Bits(dest, 0); break;
    // An unlisted item leaves dest untouched.
    default: return VW_INFO_UNKNOWN;
  }
  return VW_INFO_WRITTEN;
}
