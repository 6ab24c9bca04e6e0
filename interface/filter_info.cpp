// VwGetInfo: fixed facts about the module, for hosts that ask.
#include <cstring>

#include "interface/filter_api.h"

namespace {

constexpr char kBuildDate[] = __DATE__;  // "Mmm dd yyyy", a blank before a one-digit day
constexpr char kBuildTime[] = __TIME__;  // "hh:mm:ss"
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

void Put16(void* dest, uint16_t value) { std::memcpy(dest, &value, sizeof value); }
void Put32(void* dest, uint32_t value) { std::memcpy(dest, &value, sizeof value); }

}  // namespace

extern "C" VW_API int32_t VwGetInfo(void* dest, uint16_t item) {
  switch (item) {
    case 1: Put16(dest, VW_PROC_DATA_SIZE); break;  // the block VwGetData copies
    case 2: Put16(dest, 752); break;
    case 3: Put16(dest, 576); break;
    case 4: Put16(dest, 400); break;
    case 5: Put16(dest, 440); break;
    case 6: Put16(dest, 1); break;
    case 7: Put16(dest, 0x040A); break;
    case 8: std::memcpy(dest, kBuildDate, sizeof kBuildDate); break;
    case 9: std::memcpy(dest, kBuildTime, sizeof kBuildTime); break;
    case 10: Put16(dest, 0); break;
    case 11: Put16(dest, 0); break;
    case 12: Put32(dest, 0x12345678); break;
    case 13: Put32(dest, 0); break;
    default: return 0;
  }
  return 1;
}
