// The player's command prompt and the commands it runs. Each command ends in one of the
// three ways of CommandEnd.
#pragma once

#include "host/control.h"

namespace dvs {

// Shows the prompt, reads a key and runs its command. Enter asks for the status screen to be
// drawn again: that is reported as redraw.
enum class PromptEnd { again, redraw, use_turn, end_game };
PromptEnd command_prompt();

CommandEnd pass_turn();
CommandEnd quit_game();

}  // namespace dvs
