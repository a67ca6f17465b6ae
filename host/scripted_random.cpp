/*
 * A position walks the list of draws and is checked before each read, so exhaustion throws.
 */
#include "host/scripted_random.h"

#include <stdexcept>
#include <string>

namespace dvs {

float ScriptedRandom::next() {
  if (pos_ >= draws_.size()) {
    throw std::runtime_error("scripted random draws ran out after " + std::to_string(pos_));
  }
  return draws_[pos_++];
}

}  // namespace dvs
