// The game's one random generator: rnd() is a fresh uniform float in [0, 1).
// Seeded from the clock, or from DVS_SEED when that is set; tests may hand it a script
// (host/scripted_random.h).
#pragma once

#include <cstdint>
#include <memory>

namespace dvs {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual float next() = 0;
  virtual void seed(uint64_t s) = 0;
};

float rnd();
// Seeds from DVS_SEED when set, otherwise from the clock's seconds since midnight.
void seed_from_clock();
void seed_random(uint64_t s);
// Installs a generator (nullptr: the built-in one) and returns the one it replaces.
std::unique_ptr<RandomSource> set_random_source(std::unique_ptr<RandomSource> source);

}  // namespace dvs
