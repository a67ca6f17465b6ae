// The player's command prompt, the dispatch of the thirteen command keys and the small
// commands: help, colour and sound switches, pass and quit.
#include "game/commands.h"

#include <string>

#include "game/artillery.h"
#include "game/assassination.h"
#include "game/battle.h"
#include "game/state.h"
#include "game/trading_post.h"
#include "host/input.h"
#include "host/output.h"
#include "host/platform/platform.h"
#include "host/sound.h"
#include "host/visit_state.h"
#include "records/statistics.h"

namespace dvs {

namespace {

CommandEnd help() {
  for (const char* line :
       {"A - Send Assassin", "C - Toggle Color ON/OFF", "D - Draft Civilians", "F - Fire Dravon",
        "K - Fire Slingard", "P - Pass Your Turn", "Q - Quit (You Lose)",
        "R - Release Troops from Service", "S - Soldiers vs. Soldiers", "T - Visit Trading Post",
        "Z - Toggle Sound ON/OFF", "$ - Show Scoreboard", "[ENTER] - Redraw Main Screen"}) {
    print_line(line);
  }
  return CommandEnd::keep_turn;
}

CommandEnd colour_switch() {
  if (visit().run.colour_on) {
    visit().run.colour_on = false;
    // With colour off nothing touches the local colour again, so leave it plain white.
    platform().screen.set_colour(local_colour_of(7), 0);
    visit().out.text_colour = 7;
    print_line("Color OFF");
  } else {
    visit().run.colour_on = true;
    print_line("Color ON");
  }
  return CommandEnd::keep_turn;
}

CommandEnd sound_switch() {
  bool& on = visit().run.local_mode ? visit().sound.local_sound : visit().sound.ansi_sound;
  on = !on;
  if (on) {
    print_line("Sounds ON");
    play_tune(7);
  } else {
    print_line("Sounds OFF");
  }
  return CommandEnd::keep_turn;
}

CommandEnd run_command(char key) {
  switch (key) {
    case 'A':
      return send_assassin();
    case 'C':
      return colour_switch();
    case 'D':
      return draft_civilians();
    case 'F':
      return fire_dravons();
    case 'K':
      return fire_slingards();
    case 'Q':
      return quit_game();
    case 'R':
      return release_troops();
    case 'S':
      return soldiers_battle();
    case 'T':
      return trading_post();
    case 'Z':
      return sound_switch();
    case '?':
      return help();
    case 'P':
      return pass_turn();
    case '$':
      return scoreboard_command();
  }
  return CommandEnd::keep_turn;
}

}  // namespace

PromptEnd command_prompt() {
  visit().out.text_colour = 6;
  visit().out.bright = true;
  print_prompt("Time:");
  // Green while at least five whole minutes remain.
  if (value_of(visit().run.time_left) > 4) {
    visit().out.text_colour = 2;
  } else {
    visit().out.text_colour = 1;
    visit().out.blink = true;
  }
  visit().out.bright = true;
  print_prompt(visit().run.time_left);
  visit().out.bright = true;
  visit().out.text_colour = 3;
  print_prompt("*  A,C,D,F,K,P,Q,R,S,T,Z,$ or ? for Help -=> ");
  visit().out.text_colour = 2;
  std::string key = read_command_key();
  // A dropped line turns whatever comes next into a quit, so the game is recorded as lost.
  if (visit().in.carrier_lost) key.assign(1, 'Q');

  if (key.empty()) return PromptEnd::redraw;
  if (std::string_view("ACDFKQRSTZ?P$").find(key[0]) == std::string_view::npos) {
    return PromptEnd::again;
  }
  blank_line();
  switch (run_command(key[0])) {
    case CommandEnd::keep_turn:
      return PromptEnd::again;
    case CommandEnd::use_turn:
      return PromptEnd::use_turn;
    case CommandEnd::end_game:
      return PromptEnd::end_game;
  }
  return PromptEnd::again;
}

CommandEnd pass_turn() {
  print_line("You sit on your throne and ponder the war.");
  // King Computer's own monthly update may have left him without an army: collect the victory.
  if (war().computer.soldiers <= 0 || war().computer.kastle_points <= 0) {
    war().game.player_won = true;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

CommandEnd quit_game() {
  // The caller has gone: no question, and the endings tell the story on the local screen.
  if (visit().in.carrier_lost) return CommandEnd::end_game;
  visit().in.yes_no_prompt = "QUIT!? (You Lose) Are you SURE? -=> ";
  if (ask_yes_no() != "Y") return CommandEnd::keep_turn;
  war().game.player_quit = true;
  blank_line();
  return CommandEnd::end_game;
}

}  // namespace dvs
