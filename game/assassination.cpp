// The assassination attempt: one assassin against every guard of the other side in turn.
#include "game/assassination.h"

#include <string>

#include "game/king_computer.h"
#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/random.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

CommandEnd send_assassin() {
  const bool player_sends = war().game.player_turn;
  Side& sender = player_sends ? war().player : war().computer;
  Side& target = player_sends ? war().computer : war().player;

  // Set before the test: a declined attempt of King Computer's leaves the rest of his turn
  // in green.
  visit().out.text_colour = 2;
  if (sender.assassins < 1) {
    if (player_sends) {
      visit().out.bright = true;
      visit().out.blink = true;
      print_line("You don't have any assassins!");
    }
    return CommandEnd::keep_turn;
  }
  const float guards = target.guards;

  visit().out.bright = true;
  print_line("Attempting infiltration!");
  play_tune(6);

  // Counted in double, like the guard being met: a float count stops at 2^24.
  double killed = 0;
  double passed = 0;
  visit().out.text_colour = 1;
  sender.assassins -= 1;

  blank_line();
  visit().out.bright = true;
  print_line("He has to pass" + number(guards) + " guards.");
  blank_line();

  for (double n = 1; n <= guards; ++n) {
    pause(1);
    if (rnd() > 0.8f) {
      ++killed;
      visit().out.bright = true;
      visit().out.blink = true;
      print_line("KILLED" + number(killed) + "!");
      for (int i = 0; i < 5; ++i) play_tune(4);
      continue;
    }
    if (rnd() < 0.2f) {
      visit().out.bright = true;
      visit().out.blink = true;
      print_line(player_sends ? "Your assassin was killed!"
                              : "King Computer's assassin was killed!");
      play_tune(5);
      break;
    }
    print_line("Passed" + number(n) + "!");
    play_tune(4);
    ++passed;
  }

  target.guards -= static_cast<float>(killed);
  if (!player_sends) war().action_taken = true;

  if (passed + killed >= guards) {
    if (player_sends) war().game.player_won = true;
    sender.score += 1000 * guards;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

}  // namespace dvs
