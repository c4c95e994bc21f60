// The pseudo-random generator that every bot draws from.
//
// Thread safety: safe for concurrent use (one small lock around the generator).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace veskar::swarmer {

class Random {
 public:
  // Starts with a fixed seed; Seed replaces it.
  Random() = default;

  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  // Restarts the sequence from seed.
  void Seed(uint64_t seed) {
    std::lock_guard lock(mu_);
    engine_.seed(seed);
  }

  // Returns a uniform integer from 0 to n - 1. Requires n > 0.
  int64_t Intn(int64_t n) {
    std::lock_guard lock(mu_);
    return std::uniform_int_distribution<int64_t>(0, n - 1)(engine_);
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;  // guarded by mu_
};

}  // namespace veskar::swarmer
