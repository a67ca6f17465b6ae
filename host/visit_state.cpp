#include "host/visit_state.h"

namespace dvs {

namespace {
Visit the_visit;
}

Visit& visit() {
  return the_visit;
}

void reset_visit() {
  the_visit = Visit{};
}

}  // namespace dvs
