/*
 * Checks monthly_update by setting both sides' quantities, running it for the side that
 * player_turn names, then comparing three results: the stored quantities, the lines sent to the
 * caller and the colours on the local screen. Cases that loop over both sides expect the same
 * arithmetic for either; the wording of the owner and the colours differ. The order of the steps
 * shows in the numbers: immigrants arrive before taxes, taxes come in before pay, and the army
 * eats before the citizens. The last two tests leave exact reports aside and look at the limits,
 * zero below and the float range above.
 */
#include "game/monthly_update.h"

#include <random>
#include <string>
#include <vector>

#include "game/state.h"
#include "host/error_trap.h"
#include "host/visit_state.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class MonthlyUpdate : public DoorTest {
 protected:
  // Runs one update; the key wait at its end runs out by itself.
  void update(bool players_side) {
    war().game.player_turn = players_side;
    // Set before the call, because the update itself waits for a key and the tests that use this
    // helper script none.
    fake->end_when_script_ends = false;
    monthly_update();
  }

  // The local colour of the first character of the row that shows `text`, or -1.
  int local_colour_of_line(const std::string& text) const {
    // Searches from the top and stops at the first match, so `text` has to be particular to one
    // line of the report.
    for (int r = 1; r <= 24; ++r) {
      std::string row = fake->screen.row_text(r);
      size_t at = row.find(text);
      // find counts from 0 and the screen's columns from 1, hence the + 1.
      if (at != std::string::npos) return fake->screen.cell(r, static_cast<int>(at) + 1).colour;
    }
    // No test expects -1, so a line missing from the screen fails the colour comparison.
    return -1;
  }
};

TEST_F(MonthlyUpdate, AWellSuppliedKastle) {
  // Both cases start from the same quantities, so the amounts agree and only the naming of the
  // owner differs.
  struct Case {
    bool players_side;
    std::vector<std::string> want;
  } cases[] = {
      {true,
       {"* 175 civilians have immigrated to your kastle.", "* 15175 gold was collected in taxes!",
        "* 3750 gold was paid to your soldiers.", "* Treasury increased by 11425 gold pieces!",
        "* 7500 sacks of food were consumed by your army.",
        "* 15175 sacks of food were consumed by your citizens."}},
      {false,
       {"* 175 civilians have immigrated to King Computer's kastle.",
        "* 15175 gold was collected in taxes!", "* 3750 gold was paid to King Computer's soldiers.",
        "* Treasury increased by 11425 gold pieces!",
        "* 7500 sacks of food were consumed by King Computer's army.",
        "* 15175 sacks of food were consumed by King Computer's citizens."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.players_side ? "player" : "King Computer");
    remote();
    Side& side = c.players_side ? war().player : war().computer;
    Side& other = c.players_side ? war().computer : war().player;
    // The second to fourth values are kastle points, soldiers and civilians; the last two are gold
    // and food. One immigrant comes per 100 kastle points, so 17500 bring 175. The 15175
    // civilians, newcomers included, pay 1 gold each and eat 1 sack; the 3750 soldiers cost 1 gold
    // and 2 sacks each. Gold goes 20000 + 15175 - 3750 = 31425.
    side = Side{0, 17500, 3750, 15000, 0, 0, 0, 0, 20000, 250000};
    // Small but not zero, so that an update of the wrong side would show: 10 soldiers would want
    // 20 sacks and bring this food of 10 down to 0.
    other = Side{0, 100, 10, 10, 1, 1, 1, 1, 10, 10};
    const Side other_before = other;
    war().game.month = 5;

    update(c.players_side);

    // The month moves on by one whichever side is updated.
    EXPECT_EQ(war().game.month, 6);
    EXPECT_EQ(side.civilians, 15175);
    EXPECT_EQ(side.gold, 31425);
    EXPECT_EQ(side.soldiers, 3750);
    EXPECT_EQ(side.food, 250000 - 7500 - 15175);
    // Kastle points set the number of immigrants but are not used up by them.
    EXPECT_EQ(side.kastle_points, 17500);
    EXPECT_EQ(other.soldiers, other_before.soldiers);
    EXPECT_EQ(other.gold, other_before.gold);
    EXPECT_EQ(other.food, other_before.food);

    std::vector<std::string> got = sent_lines();
    // A blank line, the heading, a blank line, the report, a blank line; then the key wait.
    ASSERT_EQ(got.size(), 3 + c.want.size() + 1);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], std::string(30, ' ') + "* Monthly Update *");
    EXPECT_EQ(got[2], "");
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(got[3 + i], c.want[i]);
    EXPECT_EQ(got.back(), "");
    // sent_lines gives the text without its colour codes, so the bright white of the heading has
    // to be looked for in the raw output.
    EXPECT_NE(sent().find("\x1b[0;37;40;1m" + std::string(30, ' ') + "* Monthly Update *"),
              std::string::npos);
    EXPECT_NE(sent().find("*[ Press any Key ]*"), std::string::npos);
    // Green for the player's side, cyan for King Computer's; plain intensity.
    EXPECT_EQ(local_colour_of_line("* Monthly Update *"), 15);
    EXPECT_EQ(local_colour_of_line("gold was collected"), c.players_side ? 2 : 3);
    EXPECT_EQ(local_colour_of_line("* Treasury"), c.players_side ? 2 : 3);
  }
}

TEST_F(MonthlyUpdate, UnpaidSoldiersDesertToTheEnemy) {
  for (bool players_side : {true, false}) {
    SCOPED_TRACE(players_side ? "player" : "King Computer");
    // Comes first in each pass: the line indexes below count from the start of this pass's output.
    remote();
    Side& side = players_side ? war().player : war().computer;
    Side& other = players_side ? war().computer : war().player;
    // 3,000 gold after taxes for 4,000 soldiers.
    side = Side{0, 50, 4000, 3000, 0, 0, 0, 0, 0, 100000};
    // Set in each pass because the sides swap roles, and this one was the side updated in the pass
    // before. The 1000 unpaid men are added to it, giving 1500.
    other.soldiers = 500;

    update(players_side);

    EXPECT_EQ(side.gold, 0);
    EXPECT_EQ(side.soldiers, 3000);
    EXPECT_EQ(other.soldiers, 1500);
    std::string who = players_side ? "your" : "King Computer's";
    std::string paid = "* 3000 gold was paid to " + who + " soldiers.";
    std::string defected = "* 1000 of " + who + " men defected from not being paid!!";
    // The treasury went 0, 3000, 0. No change counts as a decrease, and the player's wording has
    // it in capitals.
    std::string treasury = players_side ? "* Treasury DECREASED by 0 gold pieces!"
                                        : "* Treasury decreased by 0 gold pieces!";
    std::vector<std::string> got = sent_lines();
    ASSERT_GE(got.size(), 8u);
    // With 50 kastle points no immigrant comes and that line is left out, so the taxes open the
    // report at index 3.
    EXPECT_EQ(got[3], "* 3000 gold was collected in taxes!");
    EXPECT_EQ(got[4], paid);
    EXPECT_EQ(got[5], defected);
    EXPECT_EQ(got[6], treasury);
    // The code must stand directly before the text, so this also shows that bad news is bright
    // while the pay line above it is not.
    const char* bright = players_side ? "\x1b[0;32;40;1m" : "\x1b[0;36;40;1m";
    EXPECT_NE(sent().find(bright + defected), std::string::npos);
    EXPECT_EQ(sent().find(bright + paid), std::string::npos);
    // Bright colours are the plain ones plus 8: green 2 becomes 10, cyan 3 becomes 11.
    EXPECT_EQ(local_colour_of_line("defected"), players_side ? 10 : 11);
  }
}

TEST_F(MonthlyUpdate, TooLittleFoodStarvesSoldiersThenEveryCitizen) {
  for (bool players_side : {true, false}) {
    SCOPED_TRACE(players_side ? "player" : "King Computer");
    remote();
    Side& side = players_side ? war().player : war().computer;
    // The army wants 4000 x 2 = 8000 sacks and finds 1000, so it is 7000 short. One soldier
    // starves for each 2 sacks missing, 3500 in all. Nothing is left for the 200 citizens, and
    // they all die.
    side = Side{0, 0, 4000, 200, 0, 0, 0, 0, 10000, 1000};

    update(players_side);

    EXPECT_EQ(side.food, 0);
    EXPECT_EQ(side.soldiers, 500);  // floor(7,000 x 0.5) starve
    EXPECT_EQ(side.civilians, 0);
    std::string who = players_side ? "your" : "King Computer's";
    std::vector<std::string> got = sent_lines();
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[6], "* 1000 sacks of food were consumed by " + who + " army.");
    EXPECT_EQ(got[7], "* 3500 of " + who + " soldiers have starved to death!!");
    EXPECT_EQ(got[8], "* 200 of " + who + " citizens have starved to death!!");
    EXPECT_EQ(got[9], "");
    // When the citizens get nothing, their starvation line takes the place of the consumption
    // line.
    EXPECT_EQ(sent_text().find("consumed by " + who + " citizens"), std::string::npos);
    EXPECT_EQ(local_colour_of_line("soldiers have starved"), players_side ? 10 : 11);
    EXPECT_EQ(local_colour_of_line("citizens have starved"), players_side ? 10 : 11);
  }
}

TEST_F(MonthlyUpdate, FoodForTheArmyExactlyLeavesTheCitizensNothing) {
  // The boundary case: 100 soldiers eat exactly the 200 sacks in store, so none of them starves,
  // yet the 30 citizens find an empty store.
  war().player = Side{0, 0, 100, 30, 0, 0, 0, 0, 1000, 200};
  update(true);
  EXPECT_EQ(war().player.soldiers, 100);
  EXPECT_EQ(war().player.civilians, 0);
  EXPECT_EQ(war().player.food, 0);
  EXPECT_TRUE(screen_shows("* 200 sacks of food were consumed by your army."));
  EXPECT_FALSE(screen_shows("of your soldiers have starved"));
  EXPECT_TRUE(screen_shows("* 30 of your citizens have starved to death!!"));
}

TEST_F(MonthlyUpdate, AnEmptySideReadsOnlyTheTreasuryLine) {
  for (bool players_side : {true, false}) {
    remote();
    Side& side = players_side ? war().player : war().computer;
    // 99 kastle points are one short of the first immigrant. With no soldiers or civilians either,
    // an empty food store starves nobody.
    side = Side{0, 99, 0, 0, 0, 0, 0, 0, 500, 0};
    update(players_side);
    std::vector<std::string> got = sent_lines();
    // Two blank lines around the heading, the treasury line and the blank before the key wait:
    // lines with a zero amount are dropped, but the treasury is reported even when unchanged.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3], players_side ? "* Treasury DECREASED by 0 gold pieces!"
                                   : "* Treasury decreased by 0 gold pieces!");
    EXPECT_EQ(side.gold, 500);
    EXPECT_EQ(side.civilians, 0);
  }
}

TEST_F(MonthlyUpdate, AShrinkingTreasuryIsReportedAsADecrease) {
  // 1000 gold plus 100 in taxes less 900 in pay leaves 200, a drop of 800.
  war().player = Side{0, 0, 900, 100, 0, 0, 0, 0, 1000, 100000};
  update(true);
  EXPECT_EQ(war().player.gold, 200);
  EXPECT_TRUE(screen_shows("* Treasury DECREASED by 800 gold pieces!"));
}

// However the economy runs, the update never drives a quantity below zero.
TEST_F(MonthlyUpdate, NoFieldEverFallsBelowZero) {
  // A fixed seed, so that a failing round and month can be run again.
  std::mt19937 gen(20261216);
  // Picks one of five kinds of value: zero, whole up to `most`, fractional up to `most`, whole up
  // to 50 whatever `most` is, and whole up to 20 times `most`. The mix makes shortages of gold and
  // food, and exact zeros, come up often.
  auto any = [&](float most) {
    switch (gen() % 5) {
      case 0:
        return 0.0f;
      case 1:
        return std::floor(std::uniform_real_distribution<float>(0, most)(gen));
      case 2:
        return std::uniform_real_distribution<float>(0, most)(gen);  // fractional troops
      case 3:
        return std::floor(std::uniform_real_distribution<float>(0, 50)(gen));
      default:
        return std::floor(std::uniform_real_distribution<float>(0, most * 20)(gen));
    }
  };
  for (int round = 0; round < 300; ++round) {
    for (Side* s : {&war().player, &war().computer}) {
      *s = Side{0,      any(30000), any(8000), any(20000), any(300),
                any(3), any(5),     any(30),   any(25000), any(300000)};
    }
    // The sides are not drawn again between months, so each update starts from what the earlier
    // ones left, fractions included.
    for (int month = 0; month < 6; ++month) {
      // Alternates the side from month to month, and the side that begins from round to round.
      war().game.player_turn = (round + month) % 2 == 0;
      keyboard().script.answer(" ");  // ends the key wait
      monthly_update();
      // Both sides are checked, since deserters change the one that is not being updated.
      for (const Side* s : {&war().player, &war().computer}) {
        const float fields[] = {s->kastle_points, s->soldiers, s->civilians, s->gold, s->food};
        for (float f : fields) ASSERT_GE(f, 0) << "round " << round << " month " << month;
      }
    }
  }
}

// A kastle grown to the edge of the float range: the step that would pass it fails with code 6
// before anything out of range is stored.
TEST_F(MonthlyUpdate, GrowthPastTheFloatRangeIsAnOverflow) {
  // The largest float is about 3.403e38. In the first case 1% of 1e38 kastle points is 1e36
  // immigrants, and 3.4e38 + 1e36 passes it. In the second there are no immigrants, and 3.3e38
  // gold + 1e38 in taxes passes it.
  struct Case {
    const char* what;
    Side side;
  } cases[] = {
      {"immigrants", Side{0, 1e38f, 0, 3.4e38f, 0, 0, 0, 0, 0, 0}},
      {"taxes", Side{0, 0, 0, 1e38f, 0, 0, 0, 0, 3.3e38f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    war().player = c.side;
    try {
      update(true);
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.code, error_code::overflow);
    }
    // The failure must come before the sum is stored, so both fields still hold their starting
    // values.
    EXPECT_EQ(war().player.civilians, c.side.civilians);
    EXPECT_EQ(war().player.gold, c.side.gold);
  }
}

}  // namespace
}  // namespace dvs::testing
