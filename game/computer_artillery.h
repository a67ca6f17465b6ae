// King Computer's shots at the player, on the shared damage model, with the aim this turn's
// decision table chose.
#pragma once

#include "game/damage.h"
#include "game/state.h"
#include "host/control.h"

namespace dvs {

// Each declines (keep_turn, action_taken clear) without the weapon; otherwise fires, sets
// action_taken and returns use_turn, or end_game when the shot has won him the game.
CommandEnd computer_fire_dravons(Aim aim);
CommandEnd computer_fire_slingard(Aim aim);

// Applies the shot's losses to the player, scores them for King Computer and writes the
// explosions and the report. end_game when the player is left without soldiers or kastle.
CommandEnd resolve_computer_shot(ShotDamage shot);

}  // namespace dvs
