// The damage model of one artillery shot, shared by both sides.
#pragma once

#include "game/state.h"

namespace dvs {

enum class Weapon { dravons, slingards };

struct ShotDamage {
  float men_killed = 0;
  float dravons_destroyed = 0;
  float civilians_killed = 0;
  float slingards_destroyed = 0;
  float kastle_points_destroyed = 0;
  float assassins_killed = 0;
  float guards_killed = 0;
};

extern ShotDamage shot;
extern float men_factor;
extern float kastle_factor;

// Aims the next shot: at the men (2, 1) or at the kastle (1, 2).
void aim_at_men(bool men);

// Fills `shot` (cleared first) for a shot of n pieces of `weapon` at `target`, with the
// target factors as they stand (kastle_factor 2 is a shot at the kastle). The formulas run
// in a fixed order: men, men again, dravons, dravons again, slingards, kastle points,
// kastle points again, civilians, civilians again, assassins, guards. Each test takes its
// draws whether or not the aim lets it count (two draws for the slingard and kastle point
// tests, one for the others); a passed test then takes one draw for its value (two for the
// first men and civilians lines). A shot where nothing passes takes 13 draws.
void compute_shot_damage(Weapon weapon, float n, const Side& target);

}  // namespace dvs
