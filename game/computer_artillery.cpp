#include "game/computer_artillery.h"

#include <string>

#include "game/damage.h"
#include "game/king_computer.h"
#include "game/state.h"
#include "host/output.h"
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
    write_miss();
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
  apply_shot(player);
  computer.score += shot.men_killed + shot.kastle_points_destroyed;
  blank_line();
  write_explosions();
  print_line("");
  print_line("");
  write_shot_report("King Computer killed", "King Computer destroyed");
  // Unlike the player's shot, any shot that leaves him under one soldier or kastle point
  // wins: he may already have had none before it.
  if (player.soldiers < 1 || player.kastle_points < 1) {
    game.player_won = false;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

}  // namespace dvs
