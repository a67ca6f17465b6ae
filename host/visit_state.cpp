/*
 * Keeps the one visit record, which a reset overwrites whole with defaults.
 */
#include "host/visit_state.h"

namespace dvs {

namespace detail {
Visit the_visit;
}

void reset_visit() {
  detail::the_visit = Visit{};
}

}  // namespace dvs
