// Random documents for the property tests: well-formed and broken pieces,
// controls of every length among them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testhost {

std::vector<uint8_t> RandomDocument(std::mt19937& rng);

}  // namespace testhost
