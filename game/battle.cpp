// The soldiers battle: both armies commit part of their soldiers, and single clashes, each
// won by the defender two times in three, go on until one side has lost all it committed.
#include "game/battle.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/king_computer.h"
#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/platform/platform.h"
#include "host/random.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// The soldiers a side sends into the fight: two halves drawn apart, plus one.
float commitment(float army) {
  if (army <= 0) return 0;
  float first = std::floor(rnd() * army * 0.5f);
  float second = std::floor(rnd() * army * 0.5f);
  return first + second + 1;
}

}  // namespace

CommandEnd soldiers_battle() {
  const bool player_attacks = war().game.player_turn;
  if (player_attacks) {
    if (war().player.soldiers < 1) {
      visit().out.bright = true;
      visit().out.blink = true;
      print_line("You don't have any soldiers!!");
      return CommandEnd::keep_turn;
    }
  } else {
    if (war().player.soldiers * 1.5f > war().computer.soldiers || war().computer.soldiers < 1) {
      return CommandEnd::keep_turn;
    }
    visit().out.bright = true;
    print_line("King Computer's Troops Attacking!!!");
    pause(0.3);
    war().action_taken = true;
  }

  blank_line();
  print_line("You have" + number(war().player.soldiers) + " soldiers and King Computer has" +
             number(war().computer.soldiers) + ".");
  pause(0.3);
  blank_line();
  print_line("Forces engaging!");
  play_tune(9);

  float a = commitment(war().player.soldiers);
  float b = commitment(war().computer.soldiers);
  if (b * 3 < a) b = war().computer.soldiers;
  if (a * 3 < b) a = war().player.soldiers;

  // Clashes: the defender wins a clash two times in three. Counted in double: a float count
  // stops growing at 2^24, and the clashes of so large an army would never end.
  double player_clashes_lost = 0;
  double computer_clashes_lost = 0;
  while (player_clashes_lost < a && computer_clashes_lost < b) {
    bool attacker_wins = rnd() > 0.66f;
    if (attacker_wins == player_attacks) {
      ++computer_clashes_lost;
    } else {
      ++player_clashes_lost;
    }
  }
  // A fractional army (drafts and releases move fractions) can commit a whole soldier more
  // than it holds; nobody dies twice, so the losses stop at the army.
  const float player_lost =
      std::min(static_cast<float>(player_clashes_lost), war().player.soldiers);
  const float computer_lost =
      std::min(static_cast<float>(computer_clashes_lost), war().computer.soldiers);

  blank_line();
  float words = std::floor((player_lost + computer_lost) / 1000) + 1;
  for (double i = 1; i <= words; ++i) {
    pause(0.25);
    visit().out.bright = true;
    print_prompt(rnd() > 0.5f ? " * CLASH! *" : " * CRASH! *");
    if (platform().screen.column() > 72) blank_line();
    play_tune(4);
  }
  blank_line();
  blank_line();

  war().player.soldiers -= player_lost;
  war().computer.soldiers -= computer_lost;
  war().player.score += computer_lost;
  war().computer.score += player_lost;

  print_line("You lost" + number(player_lost) + " men and have" + number(war().player.soldiers) +
             " left!");
  print_line("King Computer lost" + number(computer_lost) + " men and has" +
             number(war().computer.soldiers) + " left!");
  pause(1);

  war().game.player_won = war().computer.soldiers < 1;
  if (war().player.soldiers < 1 || war().computer.soldiers < 1) return CommandEnd::end_game;
  return CommandEnd::use_turn;
}

}  // namespace dvs
