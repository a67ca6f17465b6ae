// The turn cycle, the game's main loop, and the status screen drawn at the start of every
// turn: the banner and the framed table of both sides with their strength bars.
#include "game/turn_cycle.h"

#include <cmath>
#include <string>

#include "game/commands.h"
#include "game/king_computer.h"
#include "game/monthly_update.h"
#include "host/control.h"
#include "host/error_trap.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// Code page 437 frame pieces, sent to the caller as single bytes.
constexpr char top_left = '\xC9';      // 201
constexpr char top_right = '\xBB';     // 187
constexpr char bottom_left = '\xC8';   // 200
constexpr char bottom_right = '\xBC';  // 188
constexpr char horizontal = '\xCD';    // 205
constexpr char vertical = '\xBA';      // 186
constexpr char tee_down = '\xCB';      // 203
constexpr char tee_up = '\xCA';        // 202
constexpr char tee_right = '\xCC';     // 204, on the left edge
constexpr char tee_left = '\xB9';      // 185, on the right edge
constexpr char block = '\xFE';         // 254

// A 55-column border: left piece, 26 lines, middle piece, 26 lines, right piece.
std::string border(char left, char middle, char right) {
  std::string line(1, left);
  line.append(26, horizontal);
  line += middle;
  line.append(26, horizontal);
  line += right;
  return line;
}

int frame_colour() {
  return war().game.player_turn ? 2 : 6;
}

float strength(const Side& side) {
  return std::floor(side.soldiers / 750.0f + side.kastle_points / 500.0f);
}

void blocks(float n, int colour) {
  visit().out.text_colour = colour;
  visit().out.bright = true;
  print_prompt(std::string(n > 0 ? static_cast<size_t>(n) : 0, block));
}

// s blocks: the first r red, the next up to r yellow, the rest green. The red part blinks
// when the whole bar is shorter than r.
void bar(float s, float bar_scale) {
  const float r = std::floor(bar_scale * 10.0f);
  if (s > 0) {
    float n = r;
    if (n > s) {
      n = s;
      visit().out.blink = true;
    }
    blocks(n, 1);
  }
  if (bar_scale * 10.0f < s) {
    float n = r;
    if (2.0f * n > s) n = n - std::floor(2.0f * n - s);
    blocks(n, 3);
  }
  if (2.0f * r < s) blocks(s - 2.0f * r, 2);
}

void bar_line(const char* label, float s, float bar_scale) {
  visit().out.text_colour = frame_colour();
  print_prompt(std::string(1, vertical) + label);
  bar(s, bar_scale);
  check_typeahead();
  visit().out.text_colour = frame_colour();
  std::string rest(s < 47 ? static_cast<size_t>(47 - s) : 0, ' ');
  print_line(rest + vertical);
}

std::string months_of_food_text(const Side& side) {
  return number(months_of_food(side)).substr(0, 6);
}

void value_row(const char* label, const std::string& mine, const std::string& his) {
  check_typeahead();
  print_field(std::string(1, vertical) + label + mine, 27);
  print_field(std::string(1, vertical) + label + his, 27);
  print_line(std::string(1, vertical));
}

void value_row(const char* label, float mine, float his) {
  value_row(label, number(mine), number(his));
}

// The player has used his turn: his side's month passes, then King Computer moves.
void end_turn() {
  monthly_update();
  war().game.player_turn = false;
}

// King Computer has moved (or held his counsel): his side's month passes, then the player's.
void end_king_computers_turn() {
  monthly_update();
  war().game.player_turn = true;
}

}  // namespace

float months_of_food(const Side& side) {
  float v = side.food / (2.0f * side.soldiers + side.civilians + 0.0001f);
  if (v < 0.1f) return 0;
  if (v > 9999) return 99999;
  return v;
}

void draw_status_screen() {
  flush_input();
  blank_line();
  check_typeahead();

  const std::string month_text = "*  Month #" + number(std::floor(war().game.month)) + "  *";
  if (war().game.player_turn) {
    visit().out.text_colour = 7;
    visit().out.bright = true;
    print_field("*  Your Turn  *", 27);
    visit().out.text_colour = 1;
    visit().out.bright = true;
    print_line(month_text);
  } else {
    visit().out.text_colour = 1;
    visit().out.bright = true;
    print_field(month_text, 27);
    visit().out.text_colour = 7;
    visit().out.bright = true;
    print_line("*  King Computer's Turn  *");
  }

  blank_line();
  visit().out.text_colour = frame_colour();
  check_typeahead();
  print_line(border(top_left, tee_down, top_right));
  print_field(std::string(1, vertical) + "  " + visit().profile.ruler_name, 27);
  print_line((std::string(1, vertical) + "  King Computer" + std::string(27, ' ')).substr(0, 27) +
             vertical);
  check_typeahead();
  print_line(border(tee_right, tee_up, tee_left));

  // Both bars shrink together until each fits in 46 columns.
  float a = strength(war().player);
  float b = strength(war().computer);
  float bar_scale = 1;
  while (a > 46 || b > 46) {
    a = std::floor(a * 0.75f);
    b = std::floor(b * 0.75f);
    bar_scale = bar_scale * 0.75f;
  }
  bar_line(" You: ", a, bar_scale);
  bar_line(" Him: ", b, bar_scale);
  print_line(border(tee_right, tee_down, tee_left));

  value_row("  Score..........:", war().player.score, war().computer.score);
  value_row("  Kastle Points..:", war().player.kastle_points, war().computer.kastle_points);
  value_row("  Soldiers.......:", war().player.soldiers, war().computer.soldiers);
  value_row("  Civilians......:", war().player.civilians, war().computer.civilians);
  value_row("  Dravons........:", war().player.dravons, war().computer.dravons);
  value_row("  Slingards......:", war().player.slingards, war().computer.slingards);
  value_row("  Assassins......:", war().player.assassins, war().computer.assassins);
  value_row("  Guards.........:", war().player.guards, war().computer.guards);
  value_row("  Gold...........:", war().player.gold, war().computer.gold);
  value_row("  Months of Food.:", months_of_food_text(war().player),
            months_of_food_text(war().computer));

  check_typeahead();
  print_line(border(bottom_left, tee_up, bottom_right));
}

namespace {

// One turn from its start: the status screen, then the prompt until the turn passes. True when
// the game has ended.
bool play_one_turn() {
  in_section(section::status_screen, [] {
    try {
      draw_status_screen();
    } catch (const AbandonDisplay&) {
      // The caller typed ahead: his key answers the prompt below.
    }
  });
  bool game_ended = false;
  in_section(section::game, [&] {
    // The prompt step, again after every command that keeps the turn.
    for (bool turn_start = false; !turn_start;) {
      blank_line();
      if (war().game.player_turn) {
        switch (command_prompt()) {
          case PromptEnd::again:
            break;
          case PromptEnd::redraw:
            turn_start = true;
            break;
          case PromptEnd::use_turn:
            end_turn();
            turn_start = true;
            break;
          case PromptEnd::end_game:
            game_ended = true;
            return;
        }
      } else {
        if (king_computer_turn() == CommandEnd::end_game) {
          game_ended = true;
          return;
        }
        end_king_computers_turn();
        turn_start = true;
      }
    }
  });
  return game_ended;
}

}  // namespace

void play_until_game_ends() {
  for (;;) {
    try {
      if (play_one_turn()) return;
    } catch (const RunTimeFailure& failure) {
      // A value out of range and the like: the main trap shows it on the local screen and the
      // turn starts again with the state the failure left.
      main_trap(failure, true);
    }
  }
}

}  // namespace dvs
