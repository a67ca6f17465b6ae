#include "host/random.h"

#include <cmath>
#include <cstdlib>
#include <random>

#include "host/platform/platform.h"

namespace dvs {

namespace {

class Mt19937Source : public RandomSource {
 public:
  float next() override {
    // 24 random bits give every float of [0, 1) on the single-precision grid.
    return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
  }
  void seed(uint64_t s) override { engine_.seed(static_cast<uint32_t>(s ^ (s >> 32))); }

 private:
  std::mt19937 engine_{12345};
};

std::unique_ptr<RandomSource>& source() {
  static std::unique_ptr<RandomSource> s = std::make_unique<Mt19937Source>();
  return s;
}

}  // namespace

float rnd() {
  return source()->next();
}

void seed_random(uint64_t s) {
  source()->seed(s);
}

void seed_from_clock() {
  if (const char* env = std::getenv("DVS_SEED"); env && *env) {
    seed_random(std::strtoull(env, nullptr, 10));
    return;
  }
  // The time of day to the hundredth of a second, as a PC's timer would give it.
  double t = platform().clock().seconds();
  seed_random(static_cast<uint64_t>(std::llround(t * 100.0)));
}

std::unique_ptr<RandomSource> set_random_source(std::unique_ptr<RandomSource> s) {
  if (!s) s = std::make_unique<Mt19937Source>();
  std::swap(source(), s);
  return s;
}

}  // namespace dvs
