#pragma once
// The process-wide random generator. Seeded from the clock at first use; tests seed it
// with SeedRandom to get repeatable values. Guarded by a lock: any thread may draw.
#include <cstdint>

void SeedRandom(std::uint32_t seed);
// A whole number from low up to, not including, high (low when high <= low).
long long RandomInRange(long long low, long long high);
