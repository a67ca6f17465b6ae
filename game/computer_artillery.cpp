#include "game/computer_artillery.h"

#include <string>

#include "game/damage.h"
#include "game/king_computer.h"
#include "game/state.h"
#include "host/output.h"
#include "host/random.h"
#include "host/sound.h"
#include "host/visit_state.h"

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

CommandEnd computer_fire(const ComputerWeapon& w, Aim aim) {
  const float n = w.weapon == Weapon::dravons ? war().computer.dravons : war().computer.slingards;
  if (n < 1) return CommandEnd::keep_turn;
  war().game.player_won = false;
  // Written in whatever colour his turn has left in force.
  print_line(std::string(w.firing_words) + (aim.at_kastle() ? "at your Kastle!" : "at your men!"));
  play_tune(w.firing_tune);
  if (rnd() < w.miss_chance) {
    write_miss();
    war().action_taken = true;
    return CommandEnd::use_turn;
  }
  const CommandEnd end = resolve_computer_shot(compute_shot_damage(w.weapon, n, war().player, aim));
  war().action_taken = true;
  return end;
}

}  // namespace

CommandEnd computer_fire_dravons(Aim aim) {
  return computer_fire(computer_dravons, aim);
}
CommandEnd computer_fire_slingard(Aim aim) {
  return computer_fire(computer_slingards, aim);
}

CommandEnd resolve_computer_shot(ShotDamage shot) {
  land_shot(shot, war().player, war().computer, "King Computer killed", "King Computer destroyed");
  // Unlike the player's shot, any shot that leaves him under one soldier or kastle point
  // wins: he may already have had none before it.
  if (war().player.soldiers < 1 || war().player.kastle_points < 1) {
    war().game.player_won = false;
    return CommandEnd::end_game;
  }
  return CommandEnd::use_turn;
}

}  // namespace dvs
