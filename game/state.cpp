/*
 * Holds the program's single War record and returns it to its starting values.
 */
#include "game/state.h"

namespace dvs {

namespace detail {
War the_war;
}

void reset_war() {
  detail::the_war = War{};
}

}  // namespace dvs
