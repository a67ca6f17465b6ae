// The real local console: the terminal the door was started on, or a screen kept in memory
// when there is none.
#pragma once

#include <memory>

#include "host/platform/platform.h"

namespace dvs {

std::unique_ptr<Platform> make_console_platform();

}  // namespace dvs
