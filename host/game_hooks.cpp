/*
 * Owns the one set of hooks that callers share.
 */
#include "host/game_hooks.h"

namespace dvs {

// Built on first use, so static initialisation order cannot matter.
GameHooks& game_hooks() {
  static GameHooks hooks;
  return hooks;
}

}  // namespace dvs
