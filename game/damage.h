// The damage model of one artillery shot, shared by both sides.
#pragma once

#include <string_view>

#include "game/state.h"

namespace dvs {

enum class Weapon { dravons, slingards };

// Where a shot goes, as its target factors: at the men (2, 1) or at the kastle (1, 2).
struct Aim {
  float men_factor = 2;
  float kastle_factor = 1;
  bool at_kastle() const { return kastle_factor == 2; }
};

// The aim of a shot at the men (true) or at the kastle (false).
Aim aim_at_men(bool men);

// The losses of a shot of n pieces of `weapon` at `target` with the aim's target factors.
// The formulas run in a fixed order: men, men again, dravons, dravons again, slingards, kastle
// points, kastle points again, civilians, civilians again, assassins, guards. Each test takes its
// draws whether or not the aim lets it count (two draws for the slingard and kastle point
// tests, one for the others); a passed test then takes one draw for its value (two for the
// first men and civilians lines). A shot where nothing passes takes 13 draws.
ShotDamage compute_shot_damage(Weapon weapon, float n, const Side& target, Aim aim);

// Resolution pieces shared by both sides' shots.

// Cuts `shot` to what the target has (men to its soldiers, kastle points to its kastle,
// dravons, civilians and slingards to its own) and takes the seven fields from the target.
// True when the men killed reached its whole army or the points its whole kastle.
bool apply_shot(ShotDamage& shot, Side& target);

// The explosions of `shot`: floor(x) + 1 "**BOOM!** " words, x = men / 100 + dravons / 100
// + kastle points / 100 + slingards + assassins + guards, bright in the colour in force,
// seven to a line, tune 4 after each. The empty lines around them are the caller's.
void write_explosions(const ShotDamage& shot);

// A shot that missed: "No damage!" bright and blinking in the colour in force, and its tune.
void write_miss();

// One bright line for each field of `shot` that is not 0, each in its own colour: the men
// (red), kastle points (green), guards (yellow), assassins (blue), dravons (magenta),
// slingards (cyan), civilians (white). `killed` and `destroyed` open the lines, as in
// "You killed" + " 12 men!" and "You destroyed" + " 40 kastle points!".
void write_shot_report(const ShotDamage& shot, std::string_view killed, std::string_view destroyed);

// A shot that hit: applies it to the target, adds the men and kastle points it took to the
// shooter's score, then writes an empty line, the explosions, two line ends and the report.
// True when it reached the target's whole army or kastle (as apply_shot).
bool land_shot(ShotDamage shot, Side& target, Side& shooter, std::string_view killed,
               std::string_view destroyed);

}  // namespace dvs
