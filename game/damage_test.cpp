#include "game/damage.h"

#include <memory>
#include <vector>

#include "host/random.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class Damage : public DoorTest {
 protected:
  Side target_with(float slingards, float assassins, float guards) {
    Side t;
    t.slingards = slingards;
    t.assassins = assassins;
    t.guards = guards;
    return t;
  }
};

void expect_shot(const ShotDamage& got, const ShotDamage& want) {
  EXPECT_EQ(got.men_killed, want.men_killed);
  EXPECT_EQ(got.dravons_destroyed, want.dravons_destroyed);
  EXPECT_EQ(got.civilians_killed, want.civilians_killed);
  EXPECT_EQ(got.slingards_destroyed, want.slingards_destroyed);
  EXPECT_EQ(got.kastle_points_destroyed, want.kastle_points_destroyed);
  EXPECT_EQ(got.assassins_killed, want.assassins_killed);
  EXPECT_EQ(got.guards_killed, want.guards_killed);
}

TEST_F(Damage, AimSetsTheFactors) {
  const Aim men = aim_at_men(true);
  EXPECT_EQ(men.men_factor, 2);
  EXPECT_EQ(men.kastle_factor, 1);
  EXPECT_FALSE(men.at_kastle());
  const Aim kastle = aim_at_men(false);
  EXPECT_EQ(kastle.men_factor, 1);
  EXPECT_EQ(kastle.kastle_factor, 2);
  EXPECT_TRUE(kastle.at_kastle());
}

TEST_F(Damage, DravonsAtTheMen) {
  const Aim aim = aim_at_men(true);
  auto* r = script_draws({
      0.5f,  0.75f, 0.25f,  // men: |floor(75 - 25)| x 2 = 100
      0.8f,  0.5f,          // men again: floor(0.5 x 100 x 2) = 100
      0.5f,  0.5f,          // dravons: floor(0.5 x 100 / 10) = 5
      0.95f, 0.5f,          // dravons again: floor(0.5 x 5 x 10) = 25
      0.5f,  0.95f,         // slingards: the second draw would count only at the kastle
      0.5f,  0.0f,  0.25f,  // kastle points: floor(0.25 x 100 x 1) = 25
      0.9f,                 // kastle points again: kastle only
      0.9f,                 // civilians: kastle only
      0.95f,                // civilians again: kastle only
      0.99f,                // assassins: kastle only
      0.9f,                 // guards: kastle only
  });
  const ShotDamage shot = compute_shot_damage(Weapon::dravons, 100, target_with(10, 4, 6), aim);
  expect_shot(shot, {.men_killed = 100, .dravons_destroyed = 25, .kastle_points_destroyed = 25});
  EXPECT_EQ(r->left(), 0u);
}

TEST_F(Damage, DravonsAtTheKastle) {
  const Aim aim = aim_at_men(false);
  auto* r = script_draws({
      0.5f,   0.25f,
      0.755f,  // men: |floor(25 - 75.5)| x 1 = 51 (floor goes down, then made positive)
      0.5f,    // men again: fails
      0.1f,    // dravons: fails (not above 0.15)
      0.5f,    // dravons again: fails
      0.5f,   0.95f,
      0.5f,  // slingards: second draw counts at the kastle: floor(5 + 0.5) = 5
      0.15f,  0.15f,
      0.5f,           // kastle points: floor(0.5 x 100 x 2) = 100
      0.85f,  0.75f,  // kastle points again: floor(0.75 x 100 x 2) = 150
      0.5f,   0.5f,
      0.25f,         // civilians: |floor(50 - 25)| x 2 = 50
      0.95f,  0.5f,  // civilians again: floor(0.5 x 50 x 5) = 125
      0.96f,  0.5f,  // assassins: floor(0.5 x 4 + 0.5) = 2
      0.9f,   0.5f,  // guards: floor(0.5 x 6 + 0.5) = 3
  });
  const ShotDamage shot = compute_shot_damage(Weapon::dravons, 100, target_with(10, 4, 6), aim);
  expect_shot(shot, {.men_killed = 51,
                     .civilians_killed = 125,
                     .slingards_destroyed = 5,
                     .kastle_points_destroyed = 150,
                     .assassins_killed = 2,
                     .guards_killed = 3});
  EXPECT_EQ(r->left(), 0u);
}

TEST_F(Damage, SlingardsAtTheMen) {
  const Aim aim = aim_at_men(true);
  auto* r = script_draws({
      0.06f, 0.5f,  0.25f,                // men: |floor(250 - 125)| x 2 = 250
      0.95f, 0.5f,                        // men again: floor(0.5 x 250 x 4) = 500
      0.11f, 0.5f,                        // dravons: floor(0.5 x 2 x 15) = 15
      0.8f,  0.5f,                        // dravons again: floor(0.5 x 15 x 10) = 75
      0.95f, 0.0f,  0.5f,                 // slingards: floor(0.5 x 3 + 0.5) = 2
      0.16f, 0.0f,  0.5f,                 // kastle points: floor(0.5 x 2 x 1 x 500) = 500
      0.99f, 0.99f, 0.99f, 0.99f, 0.99f,  // the kastle-only lines
  });
  const ShotDamage shot = compute_shot_damage(Weapon::slingards, 2, target_with(3, 1, 1), aim);
  expect_shot(shot, {.men_killed = 500,
                     .dravons_destroyed = 75,
                     .slingards_destroyed = 2,
                     .kastle_points_destroyed = 500});
  EXPECT_EQ(r->left(), 0u);
}

TEST_F(Damage, SlingardsAtTheKastleWithFactorsSetDirectly) {
  // The factors given as they are, as the decision table's aim hands them over.
  const Aim aim{.men_factor = 1, .kastle_factor = 2};
  auto* r = script_draws({
      0.0f,                 // men: fails
      0.0f,                 // men again: fails
      0.0f,                 // dravons: fails
      0.0f,                 // dravons again: fails
      0.0f,  0.86f, 0.9f,   // slingards: 0.86 passes the slingards' 0.85: floor(0.9 x 0 + 0.5) = 0
      0.0f,  0.11f, 0.5f,   // kastle points: floor(0.5 x 1 x 2 x 500) = 500
      0.76f, 0.5f,          // kastle points again: floor(0.5 x 500 x 5) = 1250
      0.51f, 0.75f, 0.25f,  // civilians: |floor(375 - 125)| x 2 = 500
      0.91f, 0.25f,         // civilians again: floor(0.25 x 500 x 5) = 625
      0.96f, 0.5f,          // assassins: floor(0.5 x 1 + 0.5) = 1
      0.86f, 0.25f,         // guards: floor(0.25 x 1 + 0.5) = 0
  });
  const ShotDamage shot = compute_shot_damage(Weapon::slingards, 1, target_with(0, 1, 1), aim);
  expect_shot(shot,
              {.civilians_killed = 625, .kastle_points_destroyed = 1250, .assassins_killed = 1});
  EXPECT_EQ(r->left(), 0u);
}

TEST_F(Damage, NothingPassingTakesThirteenDrawsAndDestroysNothing) {
  for (Weapon w : {Weapon::dravons, Weapon::slingards}) {
    for (bool men : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "weapon " << static_cast<int>(w) << " men " << men);
      const Aim aim = aim_at_men(men);
      auto* r = script_draws(std::vector<float>(13, 0.0f));
      const ShotDamage shot = compute_shot_damage(w, 500, target_with(9, 9, 9), aim);
      expect_shot(shot, {});
      EXPECT_EQ(r->left(), 0u);
    }
  }
}

TEST_F(Damage, ThresholdsAreNotPassedByEqualDraws) {
  const Aim aim = aim_at_men(false);
  auto* r = script_draws(
      {0.05f, 0.75f, 0.15f, 0.9f, 0.85f, 0.9f, 0.2f, 0.1f, 0.8f, 0.25f, 0.9f, 0.95f, 0.85f});
  const ShotDamage shot = compute_shot_damage(Weapon::dravons, 500, target_with(9, 9, 9), aim);
  expect_shot(shot, {});
  EXPECT_EQ(r->left(), 0u);
}

TEST_F(Damage, OneDravonAtTheMenKillsNoneOrTwo) {
  struct Case {
    float r1, r2, men;
  } cases[] = {
      {0.9f, 0.1f, 0}, {0.5f, 0.5f, 0}, {0.1f, 0.9f, 2}, {0.0f, 0.999f, 2}, {0.999f, 0.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "r1 " << c.r1 << " r2 " << c.r2);
    const Aim aim = aim_at_men(true);
    std::vector<float> d = {0.5f, c.r1, c.r2};
    d.resize(15, 0.0f);
    auto* r = script_draws(d);
    EXPECT_EQ(compute_shot_damage(Weapon::dravons, 1, target_with(0, 0, 0), aim).men_killed, c.men);
    EXPECT_EQ(r->left(), 0u);
  }
}

}  // namespace
}  // namespace dvs::testing
