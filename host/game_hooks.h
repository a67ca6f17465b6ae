// What the door host must know of the game, handed to it by the game: host/ never includes
// game/. The game fills the hooks in (install_game_hooks in game/visit.h) before start-up; left
// unset, each does nothing or answers no.
#pragma once

namespace dvs {

struct GameHooks {
  // Start-up hands over to the game: the introduction, the games of the visit and their records.
  // Returns when the caller chose not to play again (or throws ProgramEnd).
  void (*run_visit)() = [] {};
  // The toss at start-up decided who opens the first game.
  void (*first_move)(bool player_first) = [](bool) {};
  // Whether the game has ended: the final status screen is drawn whole, whatever is typed.
  bool (*game_over)() = [] { return false; };
};

GameHooks& game_hooks();

}  // namespace dvs
