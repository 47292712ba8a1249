/*
 * Draws from one function-local generator; both functions hold random_mutex around it, because
 * each draw changes its state.
 */
#include "core/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

std::mutex random_mutex;

std::mt19937_64& Generator() {
  static std::mt19937_64 generator(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return generator;
}

}  // namespace

void SeedRandom(std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(random_mutex);
  Generator().seed(seed);
}

long long RandomInRange(long long low, long long high) {
  if (high <= low) return low;
  std::lock_guard<std::mutex> lock(random_mutex);
  // The distribution includes both ends, so high - 1 keeps high out: 0 and 5 give 0 to 4.
  std::uniform_int_distribution<long long> distribution(low, high - 1);
  return distribution(Generator());
}
