// The player's shots with dravons (F) and slingards (K) at King Computer's men or kastle.
#include "game/artillery.h"

#include <string>

#include "game/damage.h"
#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/random.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

struct Gun {
  Weapon weapon;
  // Member pointer to the stock the gun is counted from, so that one fire() serves both weapons.
  float Side::*count;
  const char* refusal;
  const char* firing;
  int tune;
  // Compared by a strict "less than": at 0.1 a draw of 0.09 misses and a draw of 0.1 hits.
  float miss_chance;
};

const Gun dravon_gun{
    Weapon::dravons, &Side::dravons, "You don't have any dravons!!", "Firing Dravons!", 3, 0.1f};
const Gun slingard_gun{Weapon::slingards,
                       &Side::slingards,
                       "You don't have any slingards!!",
                       "Firing Slingard!",
                       2,
                       0.25f};

// Takes the shot's losses from King Computer, scores them and tells them.
CommandEnd resolve_player_shot(ShotDamage shot) {
  // This only ever raises player_won, so fire() has to clear it before the shot.
  if (land_shot(shot, war().computer, war().player, "You killed", "You destroyed"))
    war().game.player_won = true;
  return war().game.player_won ? CommandEnd::end_game : CommandEnd::use_turn;
}

CommandEnd fire(const Gun& gun) {
  std::string key;
  for (;;) {
    // Less than one whole weapon counts as none: 0.5 is refused.
    if (war().player.*gun.count < 1) {
      visit().out.bright = true;
      visit().out.blink = true;
      print_line(gun.refusal);
      return CommandEnd::keep_turn;
    }
    print_prompt("Fire at the [M] Men or the [K] Kastle? [M/K] -=> ");
    key = read_key();
    // An empty key gives the shot up before anything is drawn or played, so the turn is kept.
    if (key.empty()) return CommandEnd::keep_turn;
    if (key == "M" || key == "K") break;
  }

  blank_line();
  visit().out.text_colour = 3;
  print_line(gun.firing);
  play_tune(gun.tune);

  // Without this a value left from earlier would make a harmless shot end the game in
  // resolve_player_shot().
  war().game.player_won = false;
  const Aim aim = aim_at_men(key == "M");

  // A miss returns before any damage is computed, yet it costs the turn.
  if (rnd() < gun.miss_chance) {
    write_miss();
    return CommandEnd::use_turn;
  }
  return resolve_player_shot(
      compute_shot_damage(gun.weapon, war().player.*gun.count, war().computer, aim));
}

}  // namespace

CommandEnd fire_dravons() {
  return fire(dravon_gun);
}
CommandEnd fire_slingards() {
  return fire(slingard_gun);
}

}  // namespace dvs
