// Run-time services: argument 0 and the pseudo-random generator.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Absolute path of the running executable, symlinks resolved; empty when the
// system cannot tell it.
std::string ParamStr0();

// Seeds the generator from the clock, in whole seconds.
void Randomize();
void SetRandSeed(std::uint32_t seed);

// A whole number drawn uniformly from 0 to bound - 1; 0 for a bound of 0 or less.
std::int64_t Random(std::int64_t bound);

} // namespace platform
