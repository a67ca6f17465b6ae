#include "game/visit.h"

namespace dvs {

void run_visit() {}

}  // namespace dvs
