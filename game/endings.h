// The endings: the story of how the game was won or lost and the final status screen.
#pragma once

namespace dvs {

void endings();

}  // namespace dvs
