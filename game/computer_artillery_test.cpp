/*
 * Drives King Computer's shots from scripted random draws or ready-made losses and checks what
 * they leave behind: both sides, the text and colours on the screen, the tunes and the returned
 * command end. The firing tests go through the whole path, with a first draw that decides hit or
 * miss and then the draws of the damage model. The resolution tests start from a fixed ShotDamage,
 * which needs no scripted draws. Expected values depend on the sides set up before each case, so a
 * changed starting figure changes them too.
 */
#include "game/computer_artillery.h"

#include <memory>
#include <string>
#include <vector>

#include "game/damage.h"
#include "game/king_computer.h"
#include "host/output.h"
#include "host/random.h"
#include "host/sound.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

// Gives each test two armed sides and a turn in which no action has been taken. The computer holds
// 100 dravons and 2 slingards, and the 100 is the n in the dravon sums below.
class ComputerArtillery : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    visit().sound.local_sound = true;
    war().action_taken = false;
    // The values are positional: score, kastle points, soldiers, civilians, dravons, slingards,
    // assassins, guards, then the two stores that a shot leaves alone.
    war().computer = Side{0, 17500, 3000, 15000, 100, 2, 2, 15, 20000, 250000};
    war().player = Side{0, 17500, 3000, 15000, 250, 3, 2, 15, 20000, 250000};
  }
  // Counts words rather than lines, since up to seven explosions share a line. Each search resumes
  // one character past the last match, otherwise it would find the same word forever.
  int booms() {
    int n = 0;
    for (const std::string& line : screen_lines())
      for (size_t at = line.find("**BOOM!**"); at != std::string::npos;
           at = line.find("**BOOM!**", at + 1))
        ++n;
    return n;
  }
};

TEST_F(ComputerArtillery, WithoutTheWeaponHeDeclinesWithoutADraw) {
  script_draws({});
  // Half a dravon counts as no weapon, so the refusal cannot be a plain test for zero.
  war().computer.dravons = 0.5f;
  war().computer.slingards = 0;
  for (bool men : {true, false}) {
    EXPECT_EQ(computer_fire_dravons(aim_at_men(men)), CommandEnd::keep_turn);
    EXPECT_EQ(computer_fire_slingard(aim_at_men(men)), CommandEnd::keep_turn);
  }
  EXPECT_FALSE(war().action_taken);
  EXPECT_TRUE(screen_lines().empty());
  EXPECT_TRUE(tunes().empty());
}

// The draws sit on both sides of each limit: dravons miss at 0.0999 and hit at 0.1, slingards miss
// at 0.2499 and hit at 0.25. A draw equal to the limit is therefore a hit.
TEST_F(ComputerArtillery, MissChances) {
  struct Case {
    bool dravons, at_men;
    float draw;
    bool miss;
    const char* firing_line;
    int firing_tune;
  };
  const Case cases[] = {
      {true, true, 0.0999f, true, "Firing Dravons at your men!", 3},
      {true, false, 0.1f, false, "Firing Dravons at your Kastle!", 3},
      {false, true, 0.2499f, true, "Firing Slingard at your men!", 2},
      {false, false, 0.25f, false, "Firing Slingard at your Kastle!", 2},
  };
  for (const Case& c : cases) {
    // Runs again for each case so that lines, tunes and losses from the previous case do not reach
    // this one's checks.
    SetUp();
    visit().out.text_colour = 2;  // as after a declined assassination
    const Aim aim = aim_at_men(c.at_men);
    std::vector<float> d = {c.draw};
    // One draw for the miss test plus the 13. Zeros pass no damage test, because a draw must be
    // strictly above its threshold.
    d.resize(14, 0.0f);  // the shot where nothing passes takes 13
    auto* r = script_draws(d);
    Side before = war().player;
    EXPECT_EQ(c.dravons ? computer_fire_dravons(aim) : computer_fire_slingard(aim),
              CommandEnd::use_turn);
    EXPECT_TRUE(war().action_taken);
    std::vector<std::string> lines = screen_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.firing_line);
    EXPECT_EQ(screen().cell(1, 1).colour, local_colour_of(2));  // colour in force, not bright
    if (c.miss) {
      EXPECT_EQ(lines, (std::vector<std::string>{c.firing_line, "No damage!"}));
      // Row 2 is the blank line, which screen_lines leaves out, so the message is on row 3. The 8
      // is for bright and the 16 for blinking.
      EXPECT_EQ(screen().cell(3, 1).colour, local_colour_of(2) + 8 + 16);
      EXPECT_EQ(tune_numbers(), (std::vector<int>{c.firing_tune, 5}));
      // A miss stops after its own draw, leaving the other 13 unused.
      EXPECT_EQ(r->used(), 1u);
    } else {
      // Nothing passed: one explosion, no report line, nobody scores.
      EXPECT_EQ(lines, (std::vector<std::string>{c.firing_line, "**BOOM!**"}));
      EXPECT_EQ(tune_numbers(), (std::vector<int>{c.firing_tune, 4}));
      EXPECT_EQ(r->used(), 14u);
      EXPECT_EQ(war().computer.score, 0);
    }
    EXPECT_EQ(war().player.soldiers, before.soldiers);
  }
}

TEST_F(ComputerArtillery, DravonsAtTheMenKillSoldiers) {
  war().player.score = 7;
  // Not a miss; men: |floor(75 - 25)| x 2 = 100; every other test fails.
  std::vector<float> d = {0.5f, 0.5f, 0.75f, 0.25f};
  // 16 draws: one for the miss test, 13 for the damage tests and two more for the value of the men
  // test that passes.
  d.resize(16, 0.0f);
  auto* r = script_draws(d);
  EXPECT_EQ(computer_fire_dravons(aim_at_men(true)), CommandEnd::use_turn);
  EXPECT_EQ(r->left(), 0u);
  EXPECT_EQ(war().player.soldiers, 2900);
  EXPECT_EQ(war().computer.score, 100);
  EXPECT_EQ(war().player.score, 7);
  EXPECT_EQ(war().computer.dravons, 100);  // firing uses up nothing
  // 100 men give x = 1, and floor(1) + 1 makes two explosions.
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Firing Dravons at your men!", "**BOOM!** **BOOM!**",
                                      "King Computer killed 100 men!"}));
  EXPECT_FALSE(war().game.player_won);
  EXPECT_TRUE(war().action_taken);
}

TEST_F(ComputerArtillery, ResolutionCapsAppliesAndReports) {
  // Dravons, civilians and slingards are fewer than the shot destroys, so they are cut to 30, 1000
  // and 3. The kastle points match the shot exactly, which already counts as the whole kastle.
  war().player = Side{5, 3000, 250, 1000, 30, 3, 2, 6, 100, 100};
  const ShotDamage shot{.men_killed = 100,
                        .dravons_destroyed = 40,
                        .civilians_killed = 2000,
                        .slingards_destroyed = 5,
                        .kastle_points_destroyed = 3000,
                        .assassins_killed = 1,
                        .guards_killed = 2};
  // Set beforehand so that the later check proves the resolution clears it.
  war().game.player_won = true;
  EXPECT_EQ(resolve_computer_shot(shot), CommandEnd::end_game);  // the kastle is gone
  EXPECT_FALSE(war().game.player_won);
  EXPECT_EQ(war().player.kastle_points, 0);
  EXPECT_EQ(war().player.soldiers, 150);
  EXPECT_EQ(war().player.dravons, 0);
  EXPECT_EQ(war().player.civilians, 0);
  EXPECT_EQ(war().player.slingards, 0);
  EXPECT_EQ(war().player.assassins, 1);
  EXPECT_EQ(war().player.guards, 4);
  EXPECT_EQ(war().player.score, 5);
  // 100 + 3000; the other five losses score nothing.
  EXPECT_EQ(war().computer.score, 3100);  // men and kastle points only

  // x = 1 + 0.3 + 30 + 3 + 1 + 2 = 37.3: 38 explosions, seven to a line.
  EXPECT_EQ(booms(), 38);
  struct Report {
    const char* text;
    int colour;
  };
  const Report report[] = {
      {"King Computer killed 100 men!", 1},
      {"King Computer destroyed 3000 kastle points!", 2},
      {"King Computer killed 2 Guards!", 3},
      {"King Computer killed 1 assassins!", 4},
      {"King Computer destroyed 30 dravons!", 5},
      {"King Computer destroyed 3 slingards!", 6},
      {"King Computer killed 1000 civilians!", 7},
  };
  // After the blank line, six rows of explosions (7 x 5 + 3) and an empty row, the report.
  for (int k = 0; k < 7; ++k) {
    // Row 1 is blank, explosions fill rows 2 to 7 and row 8 is empty, so the report starts on row
    // 9.
    int row = 2 + 6 + 1 + k;
    EXPECT_EQ(screen().row_text(row).substr(0, std::string(report[k].text).size()), report[k].text);
    EXPECT_EQ(screen().cell(row, 1).colour, local_colour_of(report[k].colour) + 8) << k;
  }
}

// x = 2.5 + 0.3 + 30 = 32.8, giving 33 words. Each takes ten columns with its space, so the line
// breaks after the seventh, when the column passes 69.
TEST_F(ComputerArtillery, ThirtyThreeExplosionsInFiveLines) {
  EXPECT_EQ(resolve_computer_shot(ShotDamage{
                .men_killed = 250, .dravons_destroyed = 30, .kastle_points_destroyed = 3000}),
            CommandEnd::use_turn);
  std::vector<std::string> lines = screen_lines();
  ASSERT_GE(lines.size(), 5u);
  const std::string seven = "**BOOM!** **BOOM!** **BOOM!** **BOOM!** **BOOM!** **BOOM!** **BOOM!**";
  for (int k = 0; k < 4; ++k) EXPECT_EQ(lines[k], seven) << k;
  EXPECT_EQ(lines[4], "**BOOM!** **BOOM!** **BOOM!** **BOOM!** **BOOM!**");
  EXPECT_EQ(booms(), 33);
  std::vector<int> fours(33, 4);
  EXPECT_EQ(tune_numbers(), fours);
  EXPECT_EQ(war().player.soldiers, 2750);
  EXPECT_EQ(war().player.kastle_points, 14500);
}

// Losses are cut before they are reported, so 100 killed out of 90 reads as 90. With 0.5 soldiers
// and no losses, apply_shot returns false because 0 is not >= 0.5, yet the game must still end: a
// fraction of a soldier is no army.
TEST_F(ComputerArtillery, ShotsThatEndTheGame) {
  struct Case {
    const char* name;
    float soldiers, kastle_points;
    ShotDamage damage;
    const char* report;
  };
  const Case cases[] = {
      {"all his men", 90, 17500, ShotDamage{.men_killed = 100}, "King Computer killed 90 men!"},
      {"exactly his men", 100, 17500, ShotDamage{.men_killed = 100},
       "King Computer killed 100 men!"},
      {"his kastle", 3000, 500, ShotDamage{.kastle_points_destroyed = 800},
       "King Computer destroyed 500 kastle points!"},
      {"exactly his kastle", 3000, 500, ShotDamage{.kastle_points_destroyed = 500},
       "King Computer destroyed 500 kastle points!"},
      {"no soldiers left before the shot", 0, 17500, ShotDamage{}, nullptr},
      {"less than one soldier", 0.5f, 17500, ShotDamage{}, nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    war().player.soldiers = c.soldiers;
    war().player.kastle_points = c.kastle_points;
    EXPECT_EQ(resolve_computer_shot(c.damage), CommandEnd::end_game) << c.name;
    EXPECT_FALSE(war().game.player_won) << c.name;
    if (c.report) {
      EXPECT_TRUE(screen_shows(c.report)) << c.name;
    } else {
      // Even an empty shot writes one explosion, floor(0) + 1.
      EXPECT_EQ(booms(), 1) << c.name;
      EXPECT_EQ(war().computer.score, 0) << c.name;
    }
  }
}

TEST_F(ComputerArtillery, AShotAtAPlayerWithoutSoldiersWinsEvenWhenItDestroysNothing) {
  war().player.soldiers = 0;
  // 0.5 is above the slingard's miss limit, and the 13 zeros then destroy nothing. The win comes
  // from 0 men killed reaching an army of 0.
  std::vector<float> d = {0.5f};
  d.resize(14, 0.0f);
  script_draws(d);
  EXPECT_EQ(computer_fire_slingard(aim_at_men(false)), CommandEnd::end_game);
  EXPECT_TRUE(war().action_taken);
  EXPECT_FALSE(war().game.player_won);
}

}  // namespace
}  // namespace dvs::testing
