// The player's trading post (T), draft (D) and release (R).
#pragma once

#include "host/control.h"

namespace dvs {

CommandEnd trading_post();
CommandEnd draft_civilians();
CommandEnd release_troops();

}  // namespace dvs
