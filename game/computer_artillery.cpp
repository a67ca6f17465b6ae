#include "game/computer_artillery.h"

#include <cmath>
#include <string>

#include "game/damage.h"
#include "game/king_computer.h"
#include "game/state.h"
#include "host/output.h"
#include "host/platform/platform.h"
#include "host/random.h"
#include "host/run_state.h"
#include "host/sound.h"

namespace dvs {

namespace {

struct ComputerWeapon {
  Weapon weapon;
  const char* firing_words;
  int firing_tune;
  float miss_chance;
};

constexpr ComputerWeapon computer_dravons{Weapon::dravons, "Firing Dravons ", 3, 0.1f};
constexpr ComputerWeapon computer_slingards{Weapon::slingards, "Firing Slingard ", 2, 0.25f};

CommandEnd computer_fire(const ComputerWeapon& w) {
  const float n = w.weapon == Weapon::dravons ? computer.dravons : computer.slingards;
  if (n < 1) return CommandEnd::keep_turn;
  shot = ShotDamage{};
  game.player_won = false;
  // Written in whatever colour his turn has left in force.
  print_line(std::string(w.firing_words) +
             (kastle_factor == 2 ? "at your Kastle!" : "at your men!"));
  play_tune(w.firing_tune);
  if (rnd() < w.miss_chance) {
    blank_line();
    out.bright = true;
    out.blink = true;
    print_line("No damage!");
    play_tune(5);
    action_taken = true;
    return CommandEnd::use_turn;
  }
  compute_shot_damage(w.weapon, n, player);
  const CommandEnd end = resolve_computer_shot();
  action_taken = true;
  return end;
}

}  // namespace

CommandEnd computer_fire_dravons() {
  return computer_fire(computer_dravons);
}
CommandEnd computer_fire_slingard() {
  return computer_fire(computer_slingards);
}

CommandEnd resolve_computer_shot() {
  if (shot.men_killed >= player.soldiers) shot.men_killed = player.soldiers;
  if (shot.kastle_points_destroyed >= player.kastle_points)
    shot.kastle_points_destroyed = player.kastle_points;
  if (shot.dravons_destroyed > player.dravons) shot.dravons_destroyed = player.dravons;
  if (shot.civilians_killed > player.civilians) shot.civilians_killed = player.civilians;
  if (shot.slingards_destroyed > player.slingards) shot.slingards_destroyed = player.slingards;

  player.kastle_points -= shot.kastle_points_destroyed;
  player.soldiers -= shot.men_killed;
  player.dravons -= shot.dravons_destroyed;
  player.civilians -= shot.civilians_killed;
  player.slingards -= shot.slingards_destroyed;
  player.assassins -= shot.assassins_killed;
  player.guards -= shot.guards_killed;
  computer.score += shot.men_killed + shot.kastle_points_destroyed;

  blank_line();
  const float x = shot.men_killed / 100 + shot.dravons_destroyed / 100 +
                  shot.kastle_points_destroyed / 100 + shot.slingards_destroyed +
                  shot.assassins_killed + shot.guards_killed;
  for (float k = std::floor(x) + 1; k > 0; --k) {
    out.bright = true;
    print_prompt("**BOOM!** ");
    if (platform().screen.column() > 69) print_line("");
    play_tune(4);
  }
  print_line("");
  print_line("");

  struct ReportLine {
    int colour;
    float value;
    const char* verb;
    const char* what;
  };
  const ReportLine report[] = {
      {1, shot.men_killed, "King Computer killed", " men!"},
      {2, shot.kastle_points_destroyed, "King Computer destroyed", " kastle points!"},
      {3, shot.guards_killed, "King Computer killed", " Guards!"},
      {4, shot.assassins_killed, "King Computer killed", " assassins!"},
      {5, shot.dravons_destroyed, "King Computer destroyed", " dravons!"},
      {6, shot.slingards_destroyed, "King Computer destroyed", " slingards!"},
      {7, shot.civilians_killed, "King Computer killed", " civilians!"},
  };
  for (const ReportLine& line : report) {
    if (line.value == 0) continue;
    out.text_colour = line.colour;
    out.bright = true;
    print_line(line.verb + number(line.value) + line.what);
  }

  if (player.soldiers < 1 || player.kastle_points < 1) {
    game.player_won = false;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

}  // namespace dvs
