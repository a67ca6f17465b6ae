// The player's trading post (T), draft (D) and release (R).
#include "game/trading_post.h"

#include <cmath>
#include <string>

#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/run_state.h"
#include "host/sound.h"

namespace dvs {

namespace {

// How a purchase dialogue ends: back at the menu, or with something bought.
enum class Dialogue { menu, bought };

struct Goods {
  float price;
  const char* verb;
  const char* noun;
  float Side::*field;
};

constexpr Goods dravons{100, "Buy ", " dravons.", &Side::dravons};
constexpr Goods guards{1000, "Hire ", " guards.", &Side::guards};
constexpr Goods slingards{25000, "Buy ", " slingards.", &Side::slingards};
constexpr Goods assassins{7500, "Hire ", " assassins.", &Side::assassins};
constexpr Goods fortification{10, "Buy ", " fortification points.", &Side::kastle_points};

bool is_max(const std::string& entry) {
  return entry == "M";
}  // read_number upper-cases

void load_wagons(float load) {
  blank_line();
  print_line("Loading your wagons" + profile.form_of_address + ". Thank you for your gold!");
  for (double i = 1; i <= load + 1; ++i) play_tune(10);
}

Dialogue buy(const Goods& goods) {
  for (;;) {
    float affordable = std::floor(player.gold / goods.price);
    out.text_colour = 5;
    out.bright = true;
    print_prompt("You can afford" + number(affordable) + goods.noun);
    out.text_colour = 6;
    out.bright = true;
    print_prompt(std::string(" ") + goods.verb + "how many? (M = MAX) -=> ");
    std::string entry = read_number();
    float q = is_max(entry) ? affordable : std::floor(static_cast<float>(value_of(entry)));
    if (q == 0 || entry.empty()) return Dialogue::menu;
    if (q > std::floor(player.gold / goods.price) || q < 0) continue;
    player.gold -= q * goods.price;
    load_wagons(q * goods.price / 10000);
    player.*goods.field += q;
    return Dialogue::bought;
  }
}

// Months the food lasts. With nobody to feed it is shown as the status screen shows it:
// 99999 when there is food, 0 when there is none.
float months_of_food_here(float need) {
  if (need == 0) return player.food > 0 ? 99999 : 0;
  return std::floor(player.food / need);
}

Dialogue buy_food() {
  for (;;) {
    float need = player.soldiers * 2 + player.civilians;
    out.text_colour = 1;
    print_line("You have" + number(player.food) + " sacks of food.");
    print_line("This is enough food to feed your population for" +
               number(months_of_food_here(need)) + " months.");
    print_line("You have" + number(player.gold) + " gold and can afford" + number(player.gold * 5) +
               " sacks of food.");
    print_line("This will increase your reserves of food by" +
               number(std::floor(player.gold / (need + 0.001f) * 5)) + " months.");
    print_line("You need" + number(need) + " sacks of food per month to feed your population.");
    blank_line();
    out.text_colour = 1;
    out.bright = true;
    print_prompt("Buy how many sacks? (M = MAX) -=> ");
    std::string entry = read_number();
    float sacks = is_max(entry) ? player.gold * 5 : std::floor(static_cast<float>(value_of(entry)));
    if (sacks == 0 || entry.empty()) return Dialogue::menu;
    // Whole gold pieces' worth only, after the test for nothing: 1 to 4 sacks buy nothing.
    sacks = std::floor(sacks / 5) * 5;
    if (sacks > player.gold * 5 || sacks < 0) continue;
    player.gold -= sacks / 5;
    player.food += sacks;
    load_wagons(sacks * 0.00002f);
    return Dialogue::bought;
  }
}

CommandEnd closing() {
  blank_line();
  out.text_colour = 4;
  out.bright = true;
  print_line("* A real pleasure serving you" + profile.form_of_address + "! *");
  if (computer.soldiers == 0 || computer.kastle_points == 0) {
    game.player_won = true;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

void show_menu() {
  blank_line();
  out.text_colour = 2;
  out.bright = true;
  print_line(" * Welcome to the Trading Post" + profile.form_of_address + "! *");
  blank_line();
  out.text_colour = 3;
  print_line("[L] - Leave the Trading Post");
  print_line("[B] - Buy Dravons @ 100 Gold Each");
  print_line("[G] - Hire Guards @ 1000 Gold Each");
  print_line("[A] - Hire Assasins @ 7500 Gold Each");
  print_line("[K] - Buy Slingards @ 25000 Gold Each");
  print_line("[F] - Buy Sacks of Food @ 5 Per Each Gold");
  print_line("[R] - Raise Fortifications @ 10 Gold per Point");
  blank_line();
  out.text_colour = 2;
  out.bright = true;
  print_prompt("Total Gold:" + number(player.gold) + " -=> ");
}

void show_army() {
  print_line("You have" + number(player.civilians) + " civilians and" + number(player.soldiers) +
             " soldiers.");
}

void show_army_now() {
  blank_line();
  print_line("Done. You now have" + number(player.civilians) + " civilians and" +
             number(player.soldiers) + " soldiers.");
}

}  // namespace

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
        continue;
    }
    if (result == Dialogue::bought) return closing();
  }
}

CommandEnd draft_civilians() {
  for (;;) {
    show_army();
    print_prompt("Draft how many civilians into the army? [0 -" + number(player.civilians) +
                 "] -=> ");
    std::string entry = read_number();
    float n = static_cast<float>(value_of(entry));  // not truncated: 2.5 moves 2.5
    if (n == 0 || entry.empty()) return CommandEnd::keep_turn;
    if (n > player.civilians || n < 0) continue;
    player.soldiers += n;
    player.civilians -= n;
    show_army_now();
    float tunes = std::floor(n / 2000) + 1;
    for (double i = 1; i <= tunes; ++i) play_tune(1);
    return CommandEnd::use_turn;
  }
}

CommandEnd release_troops() {
  for (;;) {
    show_army();
    print_prompt("Send how many soldiers home? -=> ");
    std::string entry = read_number();
    float n = static_cast<float>(value_of(entry));  // not truncated
    if (n == 0 || entry.empty()) return CommandEnd::keep_turn;
    if (n > player.soldiers || n < 0) continue;
    player.soldiers -= n;
    player.civilians += n;
    play_tune(7);
    show_army_now();
    return CommandEnd::use_turn;
  }
}

}  // namespace dvs
