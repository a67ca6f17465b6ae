// The damage model of one artillery shot. Every r is a fresh draw; a test that joins two
// draws makes both before it is decided, and a test that joins a draw with the aim makes its
// draw whatever the aim, so a shot always takes the same draws for the same outcomes.
#include "game/damage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/output.h"
#include "host/platform/platform.h"
#include "host/random.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

Aim aim_at_men(bool men) {
  return men ? Aim{2, 1} : Aim{1, 2};
}

namespace {

// |floor(r1 × n × scale − r2 × n × scale)|: two draws scaled apart, so small losses are the
// most frequent.
float spread(float n, float scale) {
  float r1 = rnd();
  float r2 = rnd();
  return std::fabs(std::floor(r1 * n * scale - r2 * n * scale));
}

// One draw compared with a threshold.
bool beats(float threshold) {
  return rnd() > threshold;
}

// Two draws, both made: the first alone, or the second on a shot at the kastle.
bool beats_either(float threshold, float kastle_threshold, bool kastle) {
  bool first = beats(threshold);
  bool second = beats(kastle_threshold);
  return first || (second && kastle);
}

// A draw made whatever the aim, that counts only on a shot at the kastle.
bool beats_at_kastle(float threshold, bool kastle) {
  bool drawn = beats(threshold);
  return kastle && drawn;
}

}  // namespace

ShotDamage compute_shot_damage(Weapon weapon, float n, const Side& target, Aim aim) {
  const bool dravons = weapon == Weapon::dravons;
  const bool kastle = aim.at_kastle();
  ShotDamage d;

  if (beats(0.05f)) d.men_killed = spread(n, dravons ? 1.0f : 250.0f) * aim.men_factor;
  if (dravons ? beats(0.75f) : beats(0.9f)) {
    d.men_killed = std::floor(rnd() * d.men_killed * (dravons ? 2.0f : 4.0f));
  }

  if (dravons ? beats(0.15f) : beats(0.1f)) {
    d.dravons_destroyed = dravons ? std::floor(rnd() * n / 10) : std::floor(rnd() * n * 15);
  }
  if (dravons ? beats(0.9f) : beats(0.75f)) {
    d.dravons_destroyed = std::floor(rnd() * d.dravons_destroyed * 10);
  }

  if (dravons ? beats_either(0.85f, 0.9f, kastle) : beats_either(0.9f, 0.85f, kastle)) {
    d.slingards_destroyed = std::floor(rnd() * target.slingards + 0.5f);
  }

  if (dravons ? beats_either(0.2f, 0.1f, kastle) : beats_either(0.15f, 0.1f, kastle)) {
    d.kastle_points_destroyed = dravons ? std::floor(rnd() * n * aim.kastle_factor)
                                        : std::floor(rnd() * n * aim.kastle_factor * 500);
  }
  if (dravons ? beats_at_kastle(0.8f, kastle) : beats_at_kastle(0.75f, kastle)) {
    d.kastle_points_destroyed =
        std::floor(rnd() * d.kastle_points_destroyed * (dravons ? 2.0f : 5.0f));
  }

  if (dravons ? beats_at_kastle(0.25f, kastle) : beats_at_kastle(0.5f, kastle)) {
    d.civilians_killed = spread(n, dravons ? 1.0f : 500.0f) * aim.kastle_factor;
  }
  if (beats_at_kastle(0.9f, kastle)) {
    d.civilians_killed = std::floor(rnd() * d.civilians_killed * 5);
  }

  if (beats_at_kastle(0.95f, kastle)) {
    d.assassins_killed = std::floor(rnd() * target.assassins + 0.5f);
  }
  if (beats_at_kastle(0.85f, kastle)) {
    d.guards_killed = std::floor(rnd() * target.guards + 0.5f);
  }
  return d;
}

bool apply_shot(ShotDamage& shot, Side& target) {
  bool whole = false;
  if (shot.men_killed >= target.soldiers) {
    shot.men_killed = target.soldiers;
    whole = true;
  }
  if (shot.kastle_points_destroyed >= target.kastle_points) {
    shot.kastle_points_destroyed = target.kastle_points;
    whole = true;
  }
  shot.dravons_destroyed = std::min(shot.dravons_destroyed, target.dravons);
  shot.civilians_killed = std::min(shot.civilians_killed, target.civilians);
  shot.slingards_destroyed = std::min(shot.slingards_destroyed, target.slingards);

  target.kastle_points -= shot.kastle_points_destroyed;
  target.soldiers -= shot.men_killed;
  target.dravons -= shot.dravons_destroyed;
  target.civilians -= shot.civilians_killed;
  target.slingards -= shot.slingards_destroyed;
  target.assassins -= shot.assassins_killed;
  target.guards -= shot.guards_killed;
  return whole;
}

bool land_shot(ShotDamage shot, Side& target, Side& shooter, std::string_view killed,
               std::string_view destroyed) {
  const bool whole = apply_shot(shot, target);
  shooter.score += shot.men_killed + shot.kastle_points_destroyed;
  blank_line();
  write_explosions(shot);
  print_line("");
  print_line("");
  write_shot_report(shot, killed, destroyed);
  return whole;
}

void write_miss() {
  blank_line();
  visit().out.bright = true;
  visit().out.blink = true;
  print_line("No damage!");
  play_tune(5);
}

void write_explosions(const ShotDamage& shot) {
  float x = shot.men_killed / 100 + shot.dravons_destroyed / 100 +
            shot.kastle_points_destroyed / 100 + shot.slingards_destroyed + shot.assassins_killed +
            shot.guards_killed;
  float words = std::floor(x) + 1;
  for (double i = 1; i <= words; ++i) {
    visit().out.bright = true;
    print_prompt("**BOOM!** ");
    if (platform().screen.column() > 69) print_line("");
    play_tune(4);
  }
}

void write_shot_report(const ShotDamage& shot, std::string_view killed,
                       std::string_view destroyed) {
  struct ReportLine {
    float value;
    int colour;
    std::string_view opening;
    const char* rest;
  };
  const ReportLine lines[] = {
      {shot.men_killed, 1, killed, " men!"},
      {shot.kastle_points_destroyed, 2, destroyed, " kastle points!"},
      {shot.guards_killed, 3, killed, " Guards!"},
      {shot.assassins_killed, 4, killed, " assassins!"},
      {shot.dravons_destroyed, 5, destroyed, " dravons!"},
      {shot.slingards_destroyed, 6, destroyed, " slingards!"},
      {shot.civilians_killed, 7, killed, " civilians!"},
  };
  for (const ReportLine& l : lines) {
    if (l.value == 0) continue;
    visit().out.text_colour = l.colour;
    visit().out.bright = true;
    print_line(std::string(l.opening) + number(l.value) + l.rest);
  }
}

}  // namespace dvs
