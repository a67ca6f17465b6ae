/*
 * Fires single shots with scripted keys and scripted random draws, then checks the screen, the
 * colours, the tunes and the numbers of both sides. The fixture gives King Computer enough men and
 * kastle to outlast a shot, and tests that want the war to end cut one of them down first. A
 * script of draws begins with the miss test and goes on in the order in which the damage formulas
 * draw, so a change of that order shifts the meaning of every later value. The last three tests
 * call the explosion, loss and report steps directly, without firing.
 */
#include "game/artillery.h"

#include <vector>

#include "game/damage.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "tests/war_fixture.h"

namespace dvs::testing {
namespace {

class Artillery : public WarTest {
 protected:
  // Tests that loop over cases call this again to start each case from the same two sides, so it
  // must set everything that a shot changes.
  void SetUp() override {
    WarTest::SetUp();
    visit().out.text_colour = 2;  // as the command prompt leaves it
    war().player.dravons = 100;
    war().player.slingards = 1;
    war().computer = Side{.kastle_points = 5000,
                          .soldiers = 2000,
                          .civilians = 100,
                          .dravons = 50,
                          .slingards = 10,
                          .assassins = 4,
                          .guards = 6};
  }
  // The number of explosion words on each screen row that has some.
  std::vector<int> boom_rows() {
    std::vector<int> words;
    for (int r = 1; r <= 24; ++r) {
      std::string row = screen().row_text(r);
      int n = 0;
      // The word and its space take ten columns. Searching on from the next column finds each
      // further word of the same row.
      for (size_t at = row.find("**BOOM!** "); at != std::string::npos;
           at = row.find("**BOOM!** ", at + 1))
        ++n;
      if (n) words.push_back(n);
    }
    return words;
  }
  // Counts rows, not occurrences: a row that shows the text twice still adds one.
  int rows_showing(const std::string& text) {
    int n = 0;
    for (int r = 1; r <= 24; ++r) n += screen().row_text(r).find(text) != std::string::npos;
    return n;
  }
};

// Draws that fail every test of the damage formulas.
std::vector<float> nothing_passes() {
  // Thirteen draws, one for each test that fails. A test that passes draws its amounts too, so a
  // script where the men are hit has three draws in place of the first zero and twelve zeros after
  // them.
  return std::vector<float>(13, 0.0f);
}

std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Artillery, RefusedWithoutTheWeapon) {
  struct Case {
    CommandEnd (*fire)();
    float Side::*weapon;
    const char* text;
  } cases[] = {{fire_dravons, &Side::dravons, "You don't have any dravons!!"},
               {fire_slingards, &Side::slingards, "You don't have any slingards!!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Half a weapon is not zero, but it is below the one that a shot needs.
    war().player.*c.weapon = 0.5f;
    visit().out.text_colour = 2;
    // The empty script goes with a refusal that comes before the first draw.
    script_draws({});
    EXPECT_EQ(c.fire(), CommandEnd::keep_turn);
    // Colour 2 is the prompt's own, kept by the refusal, which adds only bright and blink.
    EXPECT_EQ(colour_of(c.text), pc_colour(2, true, true));
    EXPECT_FALSE(screen_shows("Fire at the"));
  }
}

TEST_F(Artillery, EnterAtTheAimKeepsTheTurn) {
  // Enter reaches fire() as an empty key, the one answer that leaves the question without a shot.
  keyboard().script.answer("\r");
  script_draws({});
  EXPECT_EQ(fire_dravons(), CommandEnd::keep_turn);
  EXPECT_TRUE(screen_shows("Fire at the [M] Men or the [K] Kastle? [M/K] -=> "));
  EXPECT_FALSE(screen_shows("Firing"));
  EXPECT_TRUE(tunes().empty());
}

TEST_F(Artillery, OtherKeysAskAgain) {
  keyboard().script.answer("X");
  // The small letter has to arrive as a capital, since fire() compares with "K" only; the 125 men
  // below show that the kastle was taken as the aim.
  keyboard().script.answer("k");
  // Men: |floor(187.5 - 62.5)| x the men factor, 125 at the kastle (250 at the men).
  script_draws(join({0.5f, 0.5f, 0.75f, 0.25f}, std::vector<float>(12, 0.0f)));
  EXPECT_EQ(fire_slingards(), CommandEnd::use_turn);
  // One row for the question that X answered and one for the question that k answered.
  EXPECT_EQ(rows_showing("Fire at the"), 2);
  EXPECT_TRUE(screen_shows("You killed 125 men!"));
  EXPECT_EQ(colour_of("Firing Slingard!"), pc_colour(3));
}

// Each weapon is tried just below its chance and exactly on it: 0.09 and 0.24 miss, while 0.1 and
// 0.25 hit.
TEST_F(Artillery, MissTest) {
  struct Case {
    CommandEnd (*fire)();
    float draw;
    bool miss;
    int firing_tune;
  } cases[] = {{fire_dravons, 0.09f, true, 3},
               {fire_dravons, 0.1f, false, 3},
               {fire_slingards, 0.24f, true, 2},
               {fire_slingards, 0.25f, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "draw " << c.draw);
    SetUp();
    Side before = war().computer;
    keyboard().script.answer("M");
    // A miss takes one draw and no more; a hit goes on to the damage draws, which all fail here.
    script_draws(c.miss ? std::vector<float>{c.draw} : join({c.draw}, nothing_passes()));
    EXPECT_EQ(c.fire(), CommandEnd::use_turn);
    EXPECT_EQ(screen_shows("No damage!"), c.miss);
    EXPECT_EQ(screen_shows("**BOOM!**"), !c.miss);
    // The losses are nil in both outcomes, so only the text and the second tune tell a hit without
    // damage from a miss.
    EXPECT_EQ(war().computer.soldiers, before.soldiers);
    EXPECT_EQ(war().computer.kastle_points, before.kastle_points);
    EXPECT_EQ(war().player.score, 0);
    if (c.miss) {
      EXPECT_EQ(colour_of("No damage!"), pc_colour(3, true, true));
      // Tune 5 belongs to the miss and tune 4 to an explosion, each after the gun's own firing
      // tune.
      EXPECT_EQ(tune_numbers(), (std::vector<int>{c.firing_tune, 5}));
    } else {
      EXPECT_EQ(tune_numbers(), (std::vector<int>{c.firing_tune, 4}));
    }
  }
}

TEST_F(Artillery, NothingDestroyedStillExplodesOnce) {
  war().game.player_won = true;  // left from nowhere: every shot clears it
  keyboard().script.answer("K");
  script_draws(join({0.5f}, nothing_passes()));
  EXPECT_EQ(fire_dravons(), CommandEnd::use_turn);
  EXPECT_FALSE(war().game.player_won);
  // The explosion stands alone between two empty rows, and the cursor waits at the start of the
  // row after them, although there is no report to write.
  int boom = row_of("**BOOM!**");
  ASSERT_GT(boom, 0);
  EXPECT_EQ(row_trimmed(boom), "**BOOM!**");
  EXPECT_EQ(colour_of("**BOOM!**"), pc_colour(3, true));
  EXPECT_EQ(row_trimmed(boom - 1), "");
  EXPECT_EQ(row_trimmed(boom + 1), "");
  EXPECT_EQ(screen().row(), boom + 2);
  EXPECT_EQ(screen().column(), 1);
  EXPECT_FALSE(screen_shows("You killed"));
  EXPECT_FALSE(screen_shows("You destroyed"));
  EXPECT_EQ(war().player.score, 0);
}

// No man is killed, but 0 killed reaches the 0 soldiers there are, and that counts as the army's
// end.
TEST_F(Artillery, ShotAtAnEmptyArmyWins) {
  war().computer.soldiers = 0;
  keyboard().script.answer("M");
  script_draws(join({0.5f}, nothing_passes()));
  EXPECT_EQ(fire_dravons(), CommandEnd::end_game);
  EXPECT_TRUE(war().game.player_won);
}

TEST_F(Artillery, MenKilledCappedAtTheWholeArmy) {
  war().computer.soldiers = 30;
  keyboard().script.answer("M");
  script_draws(join({0.5f, 0.5f, 0.75f, 0.25f}, std::vector<float>(12, 0.0f)));  // 100 men
  EXPECT_EQ(fire_dravons(), CommandEnd::end_game);
  EXPECT_TRUE(war().game.player_won);
  EXPECT_EQ(war().computer.soldiers, 0);
  // Score and report take the losses after the cut: 30 men, not the 100 that the draws gave.
  EXPECT_EQ(war().player.score, 30);
  EXPECT_EQ(colour_of("You killed 30 men!"), pc_colour(1, true));
}

// A shot of 500 kastle points at a kastle with 400 left, or with exactly 500 left, ends the war.
TEST_F(Artillery, KastleCappedAtTheWholeKastle) {
  // 400 tests the cut from 500 and 500 tests equality: a shot that takes exactly what is left must
  // win too.
  for (float left : {400.0f, 500.0f}) {
    SCOPED_TRACE(left);
    SetUp();
    war().computer.kastle_points = left;
    keyboard().script.answer("K");
    script_draws({0.5f,              // no miss
                  0, 0, 0, 0, 0, 0,  // men, dravons, slingards fail
                  0.2f, 0.0f, 0.5f,  // kastle points: 0.5 x 1 x 2 x 500 = 500
                  0, 0, 0, 0, 0});   // the rest fail
    EXPECT_EQ(fire_slingards(), CommandEnd::end_game);
    EXPECT_TRUE(war().game.player_won);
    EXPECT_EQ(war().computer.kastle_points, 0);
    EXPECT_EQ(war().player.score, left);
    // The first character of number() is dropped because the text before it already ends in a
    // space.
    std::string report = "You destroyed " + number(left).substr(1) + " kastle points!";
    EXPECT_EQ(colour_of(report), pc_colour(2, true));
  }
}

// Every kind of loss happens in one shot. A second hit on the same kind replaces the first amount
// instead of adding to it: the kastle loses 150, not 100 + 150.
TEST_F(Artillery, FullReportInItsOrderAndColours) {
  keyboard().script.answer("K");
  script_draws({0.5f,                  // no miss
                0.5f,  0.25f, 0.755f,  // men 51
                0.5f,                  // men again fails
                0.5f,  0.5f,           // dravons: floor(0.5 x 100 / 10) = 5
                0.5f,                  // dravons again fails
                0.5f,  0.95f, 0.5f,    // slingards 5
                0.15f, 0.15f, 0.5f,    // kastle points 100
                0.85f, 0.75f,          // kastle points again 150
                0.5f,  0.5f,  0.25f,   // civilians 50
                0.95f, 0.5f,           // civilians again 125, cut to his 100
                0.96f, 0.5f,           // assassins 2
                0.9f,  0.5f});         // guards 3
  EXPECT_EQ(fire_dravons(), CommandEnd::use_turn);
  EXPECT_FALSE(war().game.player_won);
  // Only the men and the kastle points score; the other five losses bring nothing.
  EXPECT_EQ(war().player.score, 51 + 150);
  EXPECT_EQ(war().computer.soldiers, 2000 - 51);
  EXPECT_EQ(war().computer.kastle_points, 5000 - 150);
  EXPECT_EQ(war().computer.dravons, 45);
  EXPECT_EQ(war().computer.civilians, 0);
  EXPECT_EQ(war().computer.slingards, 5);
  EXPECT_EQ(war().computer.assassins, 2);
  EXPECT_EQ(war().computer.guards, 3);

  // x = 0.51 + 0.05 + 1.5 + 5 + 2 + 3 = 12.06: thirteen explosions, seven and six.
  EXPECT_EQ(boom_rows(), (std::vector<int>{7, 6}));
  EXPECT_EQ(count_tune(4), 13);

  struct Line {
    const char* text;
    int colour;
  } lines[] = {{"You killed 51 men!", 1},       {"You destroyed 150 kastle points!", 2},
               {"You killed 3 Guards!", 3},     {"You killed 2 assassins!", 4},
               {"You destroyed 5 dravons!", 5}, {"You destroyed 5 slingards!", 6},
               {"You killed 100 civilians!", 7}};
  // The seven lines must follow each other without a gap, so the row found for the first one fixes
  // the rows of the rest.
  int row = row_of(lines[0].text);
  ASSERT_GT(row, 0);
  EXPECT_EQ(row_trimmed(row - 1), "");  // the first line end closed the explosions' line
  EXPECT_EQ(row_trimmed(row - 2).substr(0, 9), "**BOOM!**");
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(row_trimmed(row), l.text);
    EXPECT_EQ(colour_of(l.text), pc_colour(l.colour, true));
    ++row;
  }
}

TEST_F(Artillery, ExplosionsSevenToALine) {
  visit().out.text_colour = 3;
  // By the same measure as in the full report, 2.5 + 0.3 + 30 = 32.8, which makes 33 explosions:
  // four full lines and five words more.
  write_explosions(
      ShotDamage{.men_killed = 250, .dravons_destroyed = 30, .kastle_points_destroyed = 3000});
  EXPECT_EQ(count_tune(4), 33);
  EXPECT_EQ(boom_rows(), (std::vector<int>{7, 7, 7, 7, 5}));
  // Five words of ten columns fill columns 1 to 50.
  EXPECT_EQ(screen().column(), 51);  // the last line is left open
}

// The shot is cut along with the target, so that a report or score made from it afterwards tells
// real losses: 9 dravons against 2 become 2 in the shot and leave 0.
TEST_F(Artillery, ApplyShotCutsToWhatTheTargetHas) {
  Side target{.kastle_points = 10,
              .soldiers = 5,
              .civilians = 3,
              .dravons = 2,
              .slingards = 1,
              .assassins = 1,
              .guards = 1};
  ShotDamage shot{.men_killed = 4,
                  .dravons_destroyed = 9,
                  .civilians_killed = 9,
                  .slingards_destroyed = 9,
                  .kastle_points_destroyed = 9,
                  .assassins_killed = 1,
                  .guards_killed = 0};
  // One soldier and one kastle point remain, so neither the army nor the kastle has fallen.
  EXPECT_FALSE(apply_shot(shot, target));
  EXPECT_EQ(target.soldiers, 1);
  EXPECT_EQ(target.kastle_points, 1);
  EXPECT_EQ(target.dravons, 0);
  EXPECT_EQ(target.civilians, 0);
  EXPECT_EQ(target.slingards, 0);
  EXPECT_EQ(target.assassins, 0);
  EXPECT_EQ(target.guards, 1);
  EXPECT_EQ(shot.dravons_destroyed, 2);
  EXPECT_EQ(shot.civilians_killed, 3);
  EXPECT_EQ(shot.men_killed, 4);

  shot = ShotDamage{.men_killed = 1};
  EXPECT_TRUE(apply_shot(shot, target));  // the last soldier
  // The army is already empty here while one kastle point stands, so even a shot that takes
  // nothing returns true: 0 men killed against 0 soldiers.
  shot = ShotDamage{.kastle_points_destroyed = 0};
  EXPECT_TRUE(apply_shot(shot, target));  // 0 >= 0: no kastle left
}

TEST_F(Artillery, ReportLinesTakeTheirOpenings) {
  // The openings are parameters so that the same report can tell either side's shot. Losses of 0
  // get no line, which leaves two lines here.
  write_shot_report(ShotDamage{.men_killed = 12, .kastle_points_destroyed = 40},
                    "King Computer killed", "King Computer destroyed");
  EXPECT_EQ(colour_of("King Computer killed 12 men!"), pc_colour(1, true));
  EXPECT_EQ(colour_of("King Computer destroyed 40 kastle points!"), pc_colour(2, true));
  EXPECT_EQ(screen_lines().size(), 2u);
}

}  // namespace
}  // namespace dvs::testing
