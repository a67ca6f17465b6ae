// The player's trading post (T), draft (D) and release (R).
#include "game/trading_post.h"

#include <cmath>
#include <string>

#include "game/state.h"
#include "host/error_trap.h"
#include "host/input.h"
#include "host/output.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// How a purchase dialogue ends: back at the menu, or with something bought.
enum class Dialogue { menu, bought };

// One kind of goods as buy() sells it. The member pointer names the player's quantity to raise, so
// one dialogue serves all five kinds; food is rounded differently and goes through buy_food().
struct Goods {
  float price;
  const char* verb;
  const char* noun;
  float Side::*field;
};

// The verb ends and the noun begins with a space because the prompts add none between the parts.
// show_menu() spells these prices out as text, so a price has to be changed in both places.
constexpr Goods dravons{100, "Buy ", " dravons.", &Side::dravons};
constexpr Goods guards{1000, "Hire ", " guards.", &Side::guards};
constexpr Goods slingards{25000, "Buy ", " slingards.", &Side::slingards};
constexpr Goods assassins{7500, "Hire ", " assassins.", &Side::assassins};
constexpr Goods fortification{10, "Buy ", " fortification points.", &Side::kastle_points};

bool is_max(const std::string& entry) {
  return entry == "M";
}  // read_number upper-cases

// Plays floor(load) + 1 tunes, so even an empty load plays one; 1.5 gives two and 2 gives three.
// Both callers scale the load to one per 10000 gold spent.
void load_wagons(float load) {
  blank_line();
  print_line("Loading your wagons" + visit().profile.form_of_address +
             ". Thank you for your gold!");
  for (double i = 1; i <= load + 1; ++i) play_tune(10);
}

// Repeats its question until the entry is nothing, which returns to the menu, or an amount the
// player can pay for. Gold and goods change only after both tests, so a refused entry costs
// nothing.
Dialogue buy(const Goods& goods) {
  for (;;) {
    float affordable = std::floor(war().player.gold / goods.price);
    visit().out.text_colour = 5;
    visit().out.bright = true;
    print_prompt("You can afford" + number(affordable) + goods.noun);
    visit().out.text_colour = 6;
    visit().out.bright = true;
    print_prompt(std::string(" ") + goods.verb + "how many? (M = MAX) -=> ");
    std::string entry = read_number();
    // Fractions are dropped before the tests: 0.5 becomes 0 and counts as nothing, while -0.5
    // becomes -1 and is asked again.
    float q = is_max(entry) ? affordable : std::floor(game_value(value_of(entry)));
    if (q == 0 || entry.empty()) return Dialogue::menu;
    if (q > std::floor(war().player.gold / goods.price) || q < 0) continue;
    war().player.gold -= q * goods.price;
    load_wagons(q * goods.price / 10000);
    war().player.*goods.field += q;
    return Dialogue::bought;
  }
}

// Months the food lasts. With nobody to feed it is shown as the status screen shows it:
// 99999 when there is food, 0 when there is none.
float months_of_food_here(float need) {
  if (need == 0) return war().player.food > 0 ? 99999 : 0;
  return std::floor(war().player.food / need);
}

Dialogue buy_food() {
  for (;;) {
    // A soldier eats two sacks a month and a civilian one, so 100 soldiers and 300 civilians need
    // 500.
    float need = war().player.soldiers * 2 + war().player.civilians;
    visit().out.text_colour = 1;
    print_line("You have" + number(war().player.food) + " sacks of food.");
    print_line("This is enough food to feed your population for" +
               number(months_of_food_here(need)) + " months.");
    print_line("You have" + number(war().player.gold) + " gold and can afford" +
               number(war().player.gold * 5) + " sacks of food.");
    // The 0.001 keeps the division finite when there is nobody to feed: 10 gold then shows 50000
    // months.
    print_line("This will increase your reserves of food by" +
               number(std::floor(war().player.gold / (need + 0.001f) * 5)) + " months.");
    print_line("You need" + number(need) + " sacks of food per month to feed your population.");
    blank_line();
    visit().out.text_colour = 1;
    visit().out.bright = true;
    print_prompt("Buy how many sacks? (M = MAX) -=> ");
    std::string entry = read_number();
    float sacks = is_max(entry) ? war().player.gold * 5 : std::floor(game_value(value_of(entry)));
    if (sacks == 0 || entry.empty()) return Dialogue::menu;
    // Whole gold pieces' worth only, after the test for nothing: 1 to 4 sacks buy nothing.
    sacks = std::floor(sacks / 5) * 5;
    // The limit is tested on the rounded amount: with 10 gold, 52 sacks become 50 and are sold,
    // but 55 are refused.
    if (sacks > war().player.gold * 5 || sacks < 0) continue;
    war().player.gold -= sacks / 5;
    war().player.food += sacks;
    load_wagons(sacks * 0.00002f);
    return Dialogue::bought;
  }
}

// Reached only after a purchase. That uses the turn, unless King Computer has no soldiers or no
// kastle points left: then the player is marked as the winner and the game ends.
CommandEnd closing() {
  blank_line();
  visit().out.text_colour = 4;
  visit().out.bright = true;
  print_line("* A real pleasure serving you" + visit().profile.form_of_address + "! *");
  if (war().computer.soldiers == 0 || war().computer.kastle_points == 0) {
    war().game.player_won = true;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

void show_menu() {
  blank_line();
  visit().out.text_colour = 2;
  visit().out.bright = true;
  print_line(" * Welcome to the Trading Post" + visit().profile.form_of_address + "! *");
  blank_line();
  visit().out.text_colour = 3;
  print_line("[L] - Leave the Trading Post");
  print_line("[B] - Buy Dravons @ 100 Gold Each");
  print_line("[G] - Hire Guards @ 1000 Gold Each");
  print_line("[A] - Hire Assasins @ 7500 Gold Each");
  print_line("[K] - Buy Slingards @ 25000 Gold Each");
  print_line("[F] - Buy Sacks of Food @ 5 Per Each Gold");
  print_line("[R] - Raise Fortifications @ 10 Gold per Point");
  blank_line();
  visit().out.text_colour = 2;
  visit().out.bright = true;
  print_prompt("Total Gold:" + number(war().player.gold) + " -=> ");
}

void show_army() {
  print_line("You have" + number(war().player.civilians) + " civilians and" +
             number(war().player.soldiers) + " soldiers.");
}

void show_army_now() {
  blank_line();
  print_line("Done. You now have" + number(war().player.civilians) + " civilians and" +
             number(war().player.soldiers) + " soldiers.");
}

}  // namespace

// Shows the menu until the player leaves or buys. Backing out of a dialogue comes round to the
// menu again, and leaving from there keeps the turn.
CommandEnd trading_post() {
  for (;;) {
    show_menu();
    std::string key = read_key();
    if (key == "L" || key.empty()) return CommandEnd::keep_turn;
    blank_line();
    Dialogue result;
    switch (key[0]) {
      case 'B':
        result = buy(dravons);
        break;
      case 'G':
        result = buy(guards);
        break;
      case 'K':
        result = buy(slingards);
        break;
      case 'A':
        result = buy(assassins);
        break;
      case 'F':
        result = buy_food();
        break;
      case 'R':
        result = buy(fortification);
        break;
      default:
        // Continues the outer loop, so an unknown key never reaches the test of result, which has
        // no value yet.
        continue;
    }
    if (result == Dialogue::bought) return closing();
  }
}

// Moves civilians into the army one for one. Zero or an empty entry keeps the turn; a negative
// number, or more than there are, is asked again.
CommandEnd draft_civilians() {
  for (;;) {
    show_army();
    print_prompt("Draft how many civilians into the army? [0 -" + number(war().player.civilians) +
                 "] -=> ");
    std::string entry = read_number();
    float n = game_value(value_of(entry));  // not truncated: 2.5 moves 2.5
    if (n == 0 || entry.empty()) return CommandEnd::keep_turn;
    if (n > war().player.civilians || n < 0) continue;
    war().player.soldiers += n;
    war().player.civilians -= n;
    show_army_now();
    // One tune, and one more for each full 2000 drafted: 3999 plays two, 4000 plays three.
    float tunes = std::floor(n / 2000) + 1;
    for (double i = 1; i <= tunes; ++i) play_tune(1);
    return CommandEnd::use_turn;
  }
}

// The reverse of draft_civilians() with the same tests, so the whole army may go. Here the tune
// plays before the new figures are shown, not after.
CommandEnd release_troops() {
  for (;;) {
    show_army();
    print_prompt("Send how many soldiers home? -=> ");
    std::string entry = read_number();
    float n = game_value(value_of(entry));  // not truncated
    if (n == 0 || entry.empty()) return CommandEnd::keep_turn;
    if (n > war().player.soldiers || n < 0) continue;
    war().player.soldiers -= n;
    war().player.civilians += n;
    play_tune(7);
    show_army_now();
    return CommandEnd::use_turn;
  }
}

}  // namespace dvs
