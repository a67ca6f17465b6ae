// The game's ten tunes: played on the local speaker and sent to the caller's terminal as
// ANSI music, each side under its own switch.
#pragma once

#include <string_view>

namespace dvs {

// The text of tune n (1-10) in the music language; empty outside 1-10.
std::string_view tune_text(int n);

// Plays tune n on the sides whose switch is on; numbers outside 1-10 do nothing.
void play_tune(int n);

}  // namespace dvs
