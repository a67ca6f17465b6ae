// The player's shots with dravons (F) and slingards (K).
#pragma once

#include "host/control.h"

namespace dvs {

CommandEnd fire_dravons();
CommandEnd fire_slingards();

}  // namespace dvs
