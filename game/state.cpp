#include "game/state.h"

namespace dvs {

Side player;
Side computer;
GameState game;
Profile profile;

}  // namespace dvs
