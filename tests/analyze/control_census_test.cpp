// The census of controls (analyze/) keeps its own table of the pairs the
// read loop handles, so that counting needs no module: every pair must be in
// both tables or in neither, with the same parameter layout.  Both lookups are asked about every class and
// type byte, so a row added, dropped or mistyped on either side shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analyze/control_census.h"
#include "finalform/controls.h"

namespace {

std::string PairText(int controlClass, int type) {
  char text[16];
  std::snprintf(text, sizeof text, "2B %02X .. %02X", controlClass, type);
  return text;
}

}  // namespace

TEST(ControlCensus, NamesEveryPairTheModuleHandlesAndNoOther) {
  for (int controlClass = 0; controlClass <= 0xFF; ++controlClass)
    for (int type = 0; type <= 0xFF; ++type) {
      const dcafft::ControlRow* row =
          dcafft::FindControl(static_cast<int16_t>(controlClass), static_cast<int16_t>(type));
      const bool handled = row != nullptr;
      const char* function = dcafft::host::ControlFunction(static_cast<uint8_t>(controlClass),
                                                           static_cast<uint8_t>(type));
      EXPECT_EQ(function != nullptr, handled)
          << PairText(controlClass, type)
          << (handled ? std::string(": the module handles it, the census has no function for it")
                      : ": the census calls it \"" + std::string(function) + "\", the module skips it");
      if (handled)
        EXPECT_EQ(dcafft::host::ControlLayout(static_cast<uint8_t>(controlClass),
                                              static_cast<uint8_t>(type)),
                  row->layout)
            << PairText(controlClass, type) << ": the census needs other parameters than the module";
    }
}
