// The monthly update: the month passes for the side that has just moved. Civilians immigrate
// and pay taxes, the soldiers are paid (unpaid ones go over to the enemy), the army and then
// the citizens eat, and whoever finds no food starves.
#include "game/monthly_update.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/state.h"
#include "host/error_trap.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// The texts of one side.
struct UpdateTexts {
  const char* immigrated;
  const char* paid;
  const char* defected;
  // Stands between "* Treasury" and "by", so it carries a blank at both ends; the other texts
  // follow a number and need only the leading one.
  const char* decreased;
  const char* army_ate;
  const char* soldiers_starved;
  const char* citizens_ate;
  const char* citizens_starved;
};

constexpr UpdateTexts player_texts{
    " civilians have immigrated to your kastle.",     " gold was paid to your soldiers.",
    " of your men defected from not being paid!!",    " DECREASED ",
    " sacks of food were consumed by your army.",     " of your soldiers have starved to death!!",
    " sacks of food were consumed by your citizens.", " of your citizens have starved to death!!",
};

constexpr UpdateTexts computer_texts{
    " civilians have immigrated to King Computer's kastle.",
    " gold was paid to King Computer's soldiers.",
    " of King Computer's men defected from not being paid!!",
    " decreased ",
    " sacks of food were consumed by King Computer's army.",
    " of King Computer's soldiers have starved to death!!",
    " sacks of food were consumed by King Computer's citizens.",
    " of King Computer's citizens have starved to death!!",
};

void report(float amount, const char* text, bool bright = false) {
  if (bright) visit().out.bright = true;
  std::string line(1, '*');
  print_line(line.append(number(amount)).append(text));
}

}  // namespace

// Each step works on what the one before left behind, so the order is part of the rules:
// immigrants pay tax at once, taxes can meet the payroll, deserters are gone before the meal, and
// the army eats ahead of the citizens.
void monthly_update() {
  Side& side = war().game.player_turn ? war().player : war().computer;
  Side& other = war().game.player_turn ? war().computer : war().player;
  const UpdateTexts& texts = war().game.player_turn ? player_texts : computer_texts;

  pause(0.5);
  war().game.month = war().game.month + 1;

  blank_line();
  visit().out.text_colour = 7;
  visit().out.bright = true;
  print_centred("* Monthly Update *");
  blank_line();

  visit().out.text_colour = war().game.player_turn ? 2 : 6;
  // Taken before taxes and pay, so that the treasury line gives the net change: 15000 in taxes
  // less 3000 in pay reads as an increase of 12000.
  const float gold_at_start = side.gold;

  // One for every full hundred kastle points: 17550 bring 175, and under 100 nobody comes and no
  // line is printed.
  const float immigrants = std::floor(side.kastle_points / 100.0f);
  if (immigrants > 0) {
    report(immigrants, texts.immigrated);
    side.civilians = game_value(double{side.civilians} + immigrants);
  }

  if (side.civilians > 0) {
    side.gold = game_value(double{side.gold} + side.civilians);
    report(side.civilians, " gold was collected in taxes!");
  }

  // Each soldier costs one gold. With 3000 soldiers and 2500 gold, 2500 is paid out and 500 men
  // desert.
  float pay = side.soldiers;
  float deserters = 0;
  if (pay > side.gold) {
    // The cap matters when gold is below zero: the shortfall then exceeds the army, and without it
    // soldiers would go negative.
    deserters = std::min(pay - side.gold, side.soldiers);
    pay = side.gold;
  }
  if (pay > 0) {
    report(pay, texts.paid);
    side.gold = side.gold - pay;
  }
  if (deserters > 0) {
    report(deserters, texts.defected, true);
    side.soldiers = side.soldiers - deserters;
    // The other side gains exactly the men lost here, but their pay and food wait for its own
    // update.
    other.soldiers = other.soldiers + deserters;
  }

  // An unchanged treasury reads as a decrease of 0.
  if (side.gold > gold_at_start) {
    print_line(std::string("* Treasury increased by") + number(side.gold - gold_at_start) +
               " gold pieces!");
  } else {
    print_line(std::string("* Treasury") + texts.decreased + "by" +
               number(gold_at_start - side.gold) + " gold pieces!");
  }

  // A soldier eats two sacks; half of the shortfall's soldiers starve.
  float needed = side.soldiers * 2.0f;
  float starved = 0;
  float eaten = needed;
  if (needed > side.food) {
    // With 3000 soldiers and 4001 sacks, 1999 are lacking and 999 men starve; rounding down means
    // a shortfall of one sack kills nobody.
    starved = std::min(std::floor((needed - side.food) * 0.5f), side.soldiers);
    eaten = side.food;
  }
  if (eaten > 0) {
    report(eaten, texts.army_ate);
    side.food = side.food - eaten;
  }
  if (starved > 0) {
    report(starved, texts.soldiers_starved, true);
    side.soldiers = side.soldiers - starved;
  }

  // The citizens eat what the army left, one sack each.
  needed = side.civilians;
  starved = 0;
  eaten = needed;
  // If the army went short, no food is left by now and the whole civilian population starves.
  if (needed > side.food) {
    starved = std::min(needed - side.food, side.civilians);
    eaten = side.food;
  }
  if (eaten > 0) {
    report(eaten, texts.citizens_ate);
    side.food = side.food - eaten;
  }
  if (starved > 0) {
    report(starved, texts.citizens_starved, true);
    side.civilians = side.civilians - starved;
  }

  blank_line();
  // All changes are already made here; the wait only holds the report on the screen.
  wait_key();
}

}  // namespace dvs
