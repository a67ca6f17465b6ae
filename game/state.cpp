#include "game/state.h"

namespace dvs {

namespace {
War the_war;
}

War& war() {
  return the_war;
}

void reset_war() {
  the_war = War{};
}

}  // namespace dvs
