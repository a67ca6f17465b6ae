// A new game: both sides' random starting quantities.
#pragma once

namespace dvs {

void new_game();

}  // namespace dvs
