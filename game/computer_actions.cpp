#include "game/computer_actions.h"

#include <cmath>
#include <string>

#include "game/decision_table.h"
#include "game/king_computer.h"
#include "game/state.h"
#include "host/output.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// What King Computer may spend on anything but food: he keeps a soldier's pay in hand unless
// he has more civilians (who pay the taxes) than soldiers.
float spendable_gold() {
  return war().computer.civilians > war().computer.soldiers
             ? war().computer.gold
             : war().computer.gold - war().computer.soldiers;
}

void draft_civilians_into_army(float n) {
  print_line("Drafting" + number(n) + " civilians into the army.");
  war().computer.civilians -= n;
  war().computer.soldiers += n;
  for (float k = std::floor(n / 2000) + 1; k > 0; --k) play_tune(1);
  war().action_taken = true;
}

// The mass draft against a player who cannot feed his people. Returns false when it hands
// over to the ordinary draft; a refusal here ends the whole action.
bool mass_draft() {
  const float Sc = war().computer.soldiers, Cc = war().computer.civilians, Gc = war().computer.gold,
              Fc = war().computer.food, Sp = war().player.soldiers;
  float n = Cc;
  if (n + Sc > 4.5f * Sp) n = std::floor(4.5f * Sp - Sc);
  if (Sc + n > 0.5f * Gc) return true;
  if (2 * (Sc + n) - n + Cc > 0.5f * Fc) return true;
  if (!(n > 0)) return false;
  draft_civilians_into_army(n);
  return true;
}

void ordinary_draft() {
  const float Sc = war().computer.soldiers, Cc = war().computer.civilians, Gc = war().computer.gold,
              Fc = war().computer.food, Sp = war().player.soldiers, Dp = war().player.dravons,
              Lp = war().player.slingards;
  float n;
  if (500 * Lp > 2 * Dp) {
    n = 400 * Lp - Sc;
  } else {
    n = std::floor(3 * Dp) - Sc;
  }
  while (Cc - n > 0 && Sc + n < Sp) n = n + std::floor(Cc / 20) + 1;
  // 0.58823526 is the float just below 10/17: 17 civilians give 9, not 10.
  if (Sc + n > Cc - n) n = std::floor(Cc * 0.58823526f) - Sc;
  if (Sc + n > Gc + Cc) n = Gc + Cc;
  if (Sc + n > 0.5f * Fc - Cc) n = std::floor(0.5f * Fc - Cc);
  if (Sc + n < Dp / 5) return;
  if (Sc + n < 125 * Lp) return;
  if (n > Cc) n = Cc;
  // The draft must be more than two thirds of his army (0.6666667 is 2/3 as a float).
  if (std::floor(Sc * 0.6666667f) < n) draft_civilians_into_army(n);
}

}  // namespace

void haul_wagons(float haul_length) {
  blank_line();
  print_line("The draft animals strain to haul the heavy wagons to King Computer's kastle!");
  for (float k = std::floor(haul_length + 1); k > 0; --k) play_tune(10);
}

void computer_buy_food() {
  const float Sc = war().computer.soldiers, Cc = war().computer.civilians, Gc = war().computer.gold;
  // Thirteen months of what his army and citizens eat, at 5 sacks a gold piece.
  float n = (2 * Sc + Cc) * 13;
  if (std::floor(n / 5) > Gc) n = 5 * Gc;
  n = std::floor(n / 5) * 5;
  if (3.5f * war().player.soldiers < Sc) return;
  if (computer_food_months() > 3) return;
  if (!(n > 0)) return;
  print_line("Buying" + number(n) + " sacks of food for" + number(std::floor(n / 5)) + " gold!");
  war().computer.food += n;
  war().computer.gold -= n / 5;
  haul_wagons(n * 0.00002f);
  war().action_taken = true;
}

void computer_hire_guards() {
  float n = std::floor(spendable_gold() / 1000);
  if (war().computer.guards + n > 20) n = 20 - war().computer.guards;
  if (n < 1) return;
  print_line("Hiring" + number(n) + " guards for" + number(n * 1000) + " gold!");
  war().computer.guards += n;
  war().computer.gold -= n * 1000;
  haul_wagons(n / 10);
  war().action_taken = true;
}

void computer_draft() {
  const bool mass =
      war().computer.soldiers + war().computer.civilians > 3 * war().player.soldiers &&
      2 * war().player.soldiers + war().player.civilians > war().player.food;
  if (mass && mass_draft()) return;
  ordinary_draft();
}

void computer_reinforce_kastle() {
  const float n = std::floor(spendable_gold() / 10);
  if (2 * war().player.dravons > n || 750 * war().player.slingards > n) return;
  if (!(0.5f * war().computer.kastle_points < n)) return;
  print_line("Kastle reinforced by" + number(n) + " points!");
  war().computer.gold -= n * 10;
  war().computer.kastle_points += n;
  haul_wagons(n / 1000);
  war().action_taken = true;
}

void computer_hire_assassins() {
  if (war().computer.assassins > 0) return;
  // Assassins are paid from the gold beyond a soldier's pay, whoever pays the taxes.
  float n = std::floor((war().computer.gold - war().computer.soldiers) / 7500);
  if (n > 2) n = 3;
  if (!(n > 0)) return;
  visit().out.bright = true;
  print_line("Hiring" + number(n) + " assassins for" + number(n * 7500) + " gold!");
  war().computer.gold -= n * 7500;
  war().computer.assassins += n;
  haul_wagons(n * 0.75f);
  war().action_taken = true;
}

void computer_buy_slingards() {
  const float n = std::floor(spendable_gold() / 25000);
  if (n < 2 && 0.5f * war().computer.slingards > n) return;
  if (!(n > 0)) return;
  print_line("Buying" + number(n) + " slingards for" + number(n * 25000) + " gold!");
  war().computer.slingards += n;
  war().computer.gold -= n * 25000;
  haul_wagons(n * 2.5f);
  war().action_taken = true;
}

void computer_buy_dravons() {
  const float n = std::floor(spendable_gold() / 100);
  if (war().computer.dravons > 100 && n < 200) return;
  if (!(n > 100 && std::floor(war().computer.dravons * 0.6666667f) < n)) return;
  print_line("Buying" + number(n) + " dravons for" + number(n * 100) + " gold!");
  war().computer.dravons += n;
  war().computer.gold -= n * 100;
  haul_wagons(n / 100);
  war().action_taken = true;
}

void computer_retire_soldiers() {
  const float Sc = war().computer.soldiers, Cc = war().computer.civilians,
              Sp = war().player.soldiers;
  // He sends home his surplus over the player's army.
  const float n = Sc - Sp;
  if (Sp < 4 * war().player.dravons) return;
  if (Sp < 750 * war().player.slingards) return;
  if (1.5f * Sc < Cc) return;
  if (2.5f * Sp < Sc) return;
  if (!(std::floor(Sc / 3) < n)) return;
  print_line("Retiring" + number(n) + " soldiers from service.");
  war().computer.soldiers -= n;
  war().computer.civilians += n;
  play_tune(7);
  war().action_taken = true;
}

}  // namespace dvs
