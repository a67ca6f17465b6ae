// The game's one random generator: rnd() is a fresh uniform float in [0, 1).
// Seeded from the clock, or from DVS_SEED when that is set; tests may hand it a script.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

// Hands out the given draws in order; reseeding does not change them. Running out is a test
// fault and throws.
class ScriptedRandom : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<float> draws) : draws_(std::move(draws)) {}
  float next() override;
  void seed(uint64_t) override {}
  size_t used() const { return pos_; }
  size_t left() const { return draws_.size() - pos_; }

 private:
  std::vector<float> draws_;
  size_t pos_ = 0;
};

}  // namespace dvs
