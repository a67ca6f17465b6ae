// A random source for tests: the draws a formula is to take, handed out in order, so that it
// is checked with exact numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/random.h"

namespace dvs {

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
