#include "game/decision_table.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "game/damage.h"
#include "host/random.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class DecisionTableTest : public DoorTest {
 protected:
  // A quiet position: equal sides, King Computer with well over three months of food, 15
  // guards, one slingard and 250 dravons. Here the table takes 14 draws: the twelve first
  // scores, then one for the purchase choice and one for the weapon choice (the slingard
  // purchase and the slingard shot keep their computed scores).
  void SetUp() override {
    DoorTest::SetUp();
    war().computer = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 100000};
    war().player = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 250000};
  }

  // Builds the table from these draws: first the twelve scores, then the extra draws in the
  // order the rules take them.
  DecisionTable build(std::vector<float> draws) {
    source_ = script_draws(std::move(draws));
    return build_decision_table();
  }
  // Twelve equal first scores followed by the extras.
  DecisionTable build_with(float first, std::vector<float> extras) {
    std::vector<float> draws(12, first);
    draws.insert(draws.end(), extras.begin(), extras.end());
    return build(draws);
  }
  size_t draws_used() const { return source_->used(); }

  ScriptedRandom* source_ = nullptr;
};

float score_of(const DecisionTable& table, ComputerAction action) {
  return table.entries[action_number(action) - 1].score;
}

TEST_F(DecisionTableTest, EntriesHoldTheirActionsAndTheQuietPositionTakesFourteenDraws) {
  DecisionTable t = build_with(0.5f, {0.125f, 0.25f});
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(action_number(t.entries[k - 1].action), k);
  EXPECT_EQ(draws_used(), 14u);
  // The fresh draws replace the dravon purchase and the dravon shot.
  EXPECT_EQ(score_of(t, ComputerAction::buy_dravons), 0.125f);
  EXPECT_EQ(score_of(t, ComputerAction::fire_dravons), 0.25f);
  EXPECT_EQ(score_of(t, ComputerAction::fire_slingards), 0.5f + 1.5f);
  EXPECT_EQ(score_of(t, ComputerAction::buy_slingards), 0.5f);  // floor(20000 / 25000) adds nothing
}

TEST_F(DecisionTableTest, FoodScoreFollowsMonthsOfFood) {
  war().computer.soldiers = 0;
  war().computer.civilians = 10000;
  const float d = 2 * war().computer.soldiers + war().computer.civilians + 0.01f;
  struct Case {
    const char* name;
    float food;
    float want;
  };
  const Case cases[] = {
      {"exactly two months: nothing applies", 2 * d, 2.5f},
      {"exactly one month: x1.5 only", d, 5.25f},
      {"just over two months: negative", 2 * d + 2, -(0.5f - (2 * d + 2) / d + 4)},
      {"three months", 3 * d, -1.5f},
      {"five months: -abs of a negative is kept negative", 5 * d, -0.5f},
      {"just under two months: x1.5", 2 * d - 2, (0.5f - (2 * d - 2) / d + 4) * 1.5f},
      {"just under one month: x1.5 x2", d - 1, (0.5f - (d - 1) / d + 4) * 3},
      {"half a month: x1.5 x2 x3", 0.5f * d, (0.5f - 0.5f + 4) * 9},
  };
  for (const Case& c : cases) {
    war().computer.food = c.food;
    DecisionTable t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f});
    EXPECT_NEAR(score_of(t, ComputerAction::buy_food), c.want, 1e-4) << c.name;
  }
  war().computer.food = 2 * d;
  EXPECT_EQ(computer_food_months(), 2.0f);
}

TEST_F(DecisionTableTest, BattleScoreFollowsTheArmies) {
  war().player.soldiers = 1000;
  struct Case {
    float soldiers;
    float want;
  };
  const Case cases[] = {
      {1999, -(0.5f + 1999 / 1000.01f)},  // twice his army exceeds ours: negated
      {2000, 0.5f + 2000 / 1000.01f},     // exactly twice: positive
      {2500, 0.5f + 2500 / 1000.01f},     // Q just below 2.5
      {2600, (0.5f + 2600 / 1000.01f) * 2.5f},
      {3500, (0.5f + 3500 / 1000.01f) * 2.5f},  // Q just below 3.5
      {4000, (0.5f + 4000 / 1000.01f) * 2.5f * 5},
  };
  for (const Case& c : cases) {
    war().computer.soldiers = c.soldiers;
    DecisionTable t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    EXPECT_NEAR(score_of(t, ComputerAction::battle), c.want, 1e-4) << c.soldiers;
  }
}

TEST_F(DecisionTableTest, GuardScores) {
  struct Case {
    const char* name;
    float guards, player_assassins, slingards, dravons, food;
    float lo, hi;
    size_t draws;
  };
  // Player: 3000 soldiers, 17500 kastle points. 1500 x 12 slingards = 18000 > 17500.
  // Food: his people eat 21000 a month; 63000 is exactly three months.
  const Case cases[] = {
      {"few guards, assassin threat", 4, 1, 11, 250, 63000, 99, 100, 15},
      {"few guards, slingards threaten the kastle", 4, 1, 12, 250, 63000, 40, 41, 16},
      {"few guards, dravons outnumber his men", 4, 1, 1, 3001, 63000, 40, 41, 16},
      {"few guards, no assassins, three months of food", 4, 0, 1, 250, 63000, 49.5f, 50, 15},
      {"few guards, no assassins, more food", 4, 0, 1, 250, 63004, 0, 0.5f, 16},
      {"ten guards against an assassin", 10, 1, 1, 250, 63000, 5.5f, 5.5f, 14},
      {"fifteen guards: no threat counts", 15, 1, 12, 3001, 63000, 0.5f, 0.5f, 14},
      {"fourteen guards, threat", 14, 1, 12, 250, 63000, 40, 41, 15},
  };
  for (const Case& c : cases) {
    war().computer.guards = c.guards;
    war().player.assassins = c.player_assassins;
    war().computer.slingards = c.slingards;
    war().computer.dravons = c.dravons;
    war().computer.food = c.food;
    DecisionTable t = build_with(0.5f, {0.25f, 0.75f, 0.375f, 0.625f, 0.1f, 0.1f});
    float s3 = score_of(t, ComputerAction::hire_guards);
    EXPECT_GE(s3, c.lo) << c.name;
    EXPECT_LE(s3, c.hi) << c.name;
    EXPECT_EQ(draws_used(), c.draws) << c.name;
  }
}

TEST_F(DecisionTableTest, GuardScoresUseFreshDrawsInOrder) {
  war().computer.guards = 4;
  war().computer.slingards = 12;
  war().computer.dravons = 3001;
  war().computer.food = 63000;
  war().player.assassins = 1;
  // 99 + 0.25, then 40 + 0.75, then 40 + 0.375: the last one stands.
  DecisionTable t = build_with(0.5f, {0.25f, 0.75f, 0.375f, 0.1f, 0.1f, 0.1f});
  EXPECT_EQ(score_of(t, ComputerAction::hire_guards), 40.375f);
  // Without an assassin against him and with more than three months of food: the fresh
  // draw halved.
  war().player.assassins = 0;
  war().computer.food = 70000;
  t = build_with(0.5f, {0.25f, 0.75f, 0.1f, 0.1f, 0.1f});
  EXPECT_EQ(score_of(t, ComputerAction::hire_guards), 0.375f);
}

TEST_F(DecisionTableTest, DraftScore) {
  // Sc 3000, Sp 3000, Dp 250, Lp 1: 0.5 + 3000/3000.01 + 500/3000.01 + 1/3000.01 x 150.
  const float base = 0.5f + 3000 / 3000.01f + 2 * 250 / 3000.01f + 1 / 3000.01f * 150;
  struct Case {
    float civilians, player_food, factor;
  };
  const Case cases[] = {
      {51000, 250000, 1},  // 54000 = 3 x (3000 + 15000): no x4
      {51001, 250000, 4},  // one more: x4
      {15000, 21000, 1},   // the player's 21000 eaten = his 21000 food: no x3
      {15000, 20999, 3},   // a sack short: x3
      {51001, 20999, 12},
  };
  for (const Case& c : cases) {
    war().computer.civilians = c.civilians;
    war().player.food = c.player_food;
    DecisionTable t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f});
    EXPECT_NEAR(score_of(t, ComputerAction::draft), base * c.factor, 1e-4)
        << c.civilians << " " << c.player_food;
  }
}

TEST_F(DecisionTableTest, ReinforceScore) {
  // Kc 17500: Lp / 17500.01 x 1500 + (2.5 Dp + 0.01) / 17500.01.
  struct Case {
    float dravons, slingards, factor;
  };
  const Case cases[] = {
      {4375, 0, 1},    // 4 x 4375 = 17500: not above
      {4376, 0, 2},    // 4 x Dp above
      {8751, 0, 4},    // 2 x Dp above too
      {0, 5.8f, 1},    // 3000 x 5.8 = 17400
      {0, 5.9f, 2},    // 3000 x 5.9 = 17700 above, 1500 x 5.9 not
      {0, 11.67f, 4},  // 1500 x 11.67 = 17505 above too
  };
  for (const Case& c : cases) {
    war().player.dravons = c.dravons;
    war().player.slingards = c.slingards;
    DecisionTable t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    float want = 0.5f + c.slingards / 17500.01f * 1500 + (2.5f * c.dravons + 0.01f) / 17500.01f;
    EXPECT_NEAR(score_of(t, ComputerAction::reinforce_kastle), want * c.factor, 1e-3)
        << c.dravons << " " << c.slingards;
  }
}

TEST_F(DecisionTableTest, AssassinScoreAndHiringAssassins) {
  // Quiet position: 0.5 - 15 + 13 + 4 x 250 / 17500.01 + 1 / 17500.01 x 3000.
  DecisionTable t = build_with(0.5f, {0.1f, 0.1f});
  float quiet = 0.5f - 15 + 13 + 4 * 250 / 17500.01f + 1 / 17500.01f * 3000;
  EXPECT_NEAR(score_of(t, ComputerAction::send_assassin), quiet, 1e-5);
  EXPECT_EQ(score_of(t, ComputerAction::hire_assassins), 0.5f);  // s6 not above 2: first draw kept

  // No guards against him and no assassins of his own: s7 = s6 + a fresh draw.
  war().player.guards = 0;
  war().computer.assassins = 0;
  t = build_with(0.5f, {0.25f, 0.1f, 0.1f});
  EXPECT_NEAR(score_of(t, ComputerAction::send_assassin), quiet + 15, 1e-4);
  EXPECT_NEAR(score_of(t, ComputerAction::hire_assassins), quiet + 15 + 0.25f, 1e-4);
  // With an assassin of his own he keeps the first draw.
  war().computer.assassins = 1;
  t = build_with(0.5f, {0.1f, 0.1f});
  EXPECT_EQ(score_of(t, ComputerAction::hire_assassins), 0.5f);

  // Dravons that outnumber his civilians / 3 and his soldiers: 4 x Dp / Sc more.
  war().computer.assassins = 2;
  war().player.guards = 15;
  war().player.dravons = 5001;
  t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  float want = 0.5f - 15 + 13 + 4 * 5001 / 3000.01f + 4 * 5001 / 17500.01f + 1 / 17500.01f * 3000;
  EXPECT_NEAR(score_of(t, ComputerAction::send_assassin), want, 1e-3);

  // A huge army against his small people: Sp / Sc x 3 more.
  war().player.dravons = 250;
  war().player.soldiers = 30000;
  war().computer.civilians = 16999;  // 1.5 x 19999 < 30000
  t = build_with(0.5f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
  want = quiet + 30000 / 3000.01f * 3;
  EXPECT_NEAR(score_of(t, ComputerAction::send_assassin), want, 1e-3);
}

TEST_F(DecisionTableTest, OnlyOnePurchaseOfArtilleryKeepsItsGoldScore) {
  war().computer.gold = 60000;
  // floor(60000 / 25000) + 1 = 3 > (600 + 250) / 650: the dravons get a fresh draw.
  DecisionTable t = build_with(0.5f, {0.125f, 0.25f});
  EXPECT_EQ(score_of(t, ComputerAction::buy_slingards), 2.5f);
  EXPECT_EQ(score_of(t, ComputerAction::buy_dravons), 0.125f);
  // Many dravons: (600 + 2000) / 650 = 4 > 3: the slingards get the fresh draw.
  war().computer.dravons = 2000;
  t = build_with(0.5f, {0.125f, 0.25f});
  EXPECT_EQ(score_of(t, ComputerAction::buy_slingards), 0.125f);
  EXPECT_EQ(score_of(t, ComputerAction::buy_dravons), 0.5f + 60000 / 20000.0f);
}

TEST_F(DecisionTableTest, RetireScore) {
  struct Case {
    float soldiers, civilians, gold, player_soldiers, player_food;
    float want;
  };
  const Case cases[] = {
      {3000, 15000, 20000, 3000, 250000, 0.5f + 3000 / 15000.01f * 3},
      // Less gold than soldiers: (G + C) / S more.
      {3000, 15000, 2000, 3000, 250000, 0.5f + 3000 / 15000.01f * 3 + 17000 / 3000.0f},
      // Twice gold and civilians below his army: x2.
      {30000, 1000, 2000, 30000, 250000, (0.5f + 30000 / 1000.01f * 3 + 3000 / 30000.0f) * 2},
      // Half his army above the player's: x2.
      {6001, 15000, 20000, 3000, 250000, (0.5f + 6001 / 15000.01f * 3) * 2},
      {6000, 15000, 20000, 3000, 250000, 0.5f + 6000 / 15000.01f * 3},
      // (G + C) / 5 below his army and the player's food below twice his army: x2.
      {8000, 15000, 20000, 3000, 1499, (0.5f + 8000 / 15000.01f * 3) * 4},
      {8000, 15000, 20000, 3000, 1500, (0.5f + 8000 / 15000.01f * 3) * 2},
  };
  for (const Case& c : cases) {
    war().computer.soldiers = c.soldiers;
    war().computer.civilians = c.civilians;
    war().computer.gold = c.gold;
    war().computer.food = 1e7;
    war().player.soldiers = c.player_soldiers;
    war().player.food = c.player_food;
    DecisionTable t = build_with(0.5f, std::vector<float>(6, 0.1f));
    EXPECT_NEAR(score_of(t, ComputerAction::retire_soldiers), c.want, 1e-3)
        << c.soldiers << " " << c.gold;
  }
}

TEST_F(DecisionTableTest, ShotsAimAtTheMenOnlyAboveFiveTimes) {
  struct Case {
    float soldiers, kastle_points;
    bool at_men;
  };
  const Case cases[] = {{3000, 15000, false}, {3000, 15001, true}, {0, 1, true}, {0, 0, false}};
  for (const Case& c : cases) {
    war().player.soldiers = c.soldiers;
    war().player.kastle_points = c.kastle_points;
    const Aim aim = build_with(0.5f, std::vector<float>(6, 0.1f)).aim;
    EXPECT_EQ(aim.men_factor, c.at_men ? 2 : 1) << c.soldiers << " " << c.kastle_points;
    EXPECT_EQ(aim.kastle_factor, c.at_men ? 1 : 2) << c.soldiers << " " << c.kastle_points;
  }
}

TEST_F(DecisionTableTest, DravonShotScore) {
  // Dravon shot keeps its score only while 500 x Lc < Dc.
  war().computer.slingards = 0;
  war().player.soldiers = 3000;
  war().player.kastle_points = 17500;
  struct Case {
    float dravons, factor;
  };
  const Case cases[] = {
      {1000, 1},                             // 3 x 1000 = 3000: not above his men
      {1001, 1.25f},                         // three times above
      {1500, 1.25f},                         // twice is 3000, not above; three times is
      {1501, 1.5f * 1.25f * 1.25f},          // above half his men, twice and three times
      {3001, 1.5f * 1.25f * 1.25f * 1.25f},  // above his men too
      {8751, 1.5f * 1.25f * 1.25f * 1.25f * 1.5f * 1.25f * 1.25f},  // 2 x Dc > Kp, 3x, 4x
  };
  for (const Case& c : cases) {
    war().computer.dravons = c.dravons;
    DecisionTable t = build_with(0.5f, std::vector<float>(6, 0.25f));
    EXPECT_NEAR(score_of(t, ComputerAction::fire_dravons), (0.5f + c.dravons / 400) * c.factor,
                1e-3)
        << c.dravons;
    EXPECT_EQ(score_of(t, ComputerAction::fire_slingards), 0.25f);
  }
}

TEST_F(DecisionTableTest, SlingardShotScore) {
  // Slingards keep their score while 500 x Lc >= Dc.
  war().computer.dravons = 0;
  war().player.soldiers = 3000;
  war().player.kastle_points = 17500;
  war().computer.slingards = 1;
  DecisionTable t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards), 0.5f + 1.5f, 1e-5);
  EXPECT_EQ(score_of(t, ComputerAction::fire_dravons), 0.25f);
  // 250 x 12 = 3000 is not above his men, 6000 and 12000 are; against his 17500 kastle
  // points 12000 is not above, 24000 and 36000 are.
  war().computer.slingards = 12;
  t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards),
              (0.5f + 18) * 1.25f * 1.25f * 1.25f * 1.25f, 1e-3);
  war().computer.slingards = 13;  // 3250 above his men too: x1.5
  t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards),
              (0.5f + 19.5f) * 1.5f * 1.25f * 1.25f * 1.25f * 1.25f, 1e-3);
  war().computer.slingards = 18;  // 18000 > 17500 too: x1.5; 36000, 54000: x1.25 x1.25
  t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards),
              (0.5f + 27) * 1.5f * 1.25f * 1.25f * 1.5f * 1.25f * 1.25f, 1e-2);
}

TEST_F(DecisionTableTest, TheLastConditionsOfTheTwoShotListsDiffer) {
  // A poor King Computer with a small kastle, few civilians and a small army, facing many
  // dravons and slingards.
  war().computer = Side{0, 1000, 100, 2000, 600, 1, 0, 15, 4000, 1e6};
  war().player.dravons = 2001;    // 3 x 100 < 2001; 2 x 1000 < 2001
  war().player.slingards = 1.5f;  // 4 x 100 < 750; 1000 x 1.5 > 1000; 2 x 1000 < 1500
  war().player.soldiers = 100000;
  war().player.kastle_points = 1e6;
  DecisionTable t = build_with(0.5f, std::vector<float>(6, 0.25f));
  // Dravons (600 > 500 x 1): gold below 15000, all four extra conditions: x1.25^4.
  EXPECT_NEAR(score_of(t, ComputerAction::fire_dravons),
              (0.5f + 600 / 400.0f) * 1.25f * 1.25f * 1.25f * 1.25f, 1e-4);
  // Slingards (400 < 500 x 1): gold below 5000, but 2 x 1000 is not below 1000 x 1.5.
  war().computer.dravons = 400;
  t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards), (0.5f + 1.5f) * 1.25f * 1.25f * 1.25f,
              1e-4);
  war().player.slingards = 2.001f;  // 2000 < 2001: all four
  t = build_with(0.5f, std::vector<float>(6, 0.25f));
  EXPECT_NEAR(score_of(t, ComputerAction::fire_slingards),
              (0.5f + 1.5f) * 1.25f * 1.25f * 1.25f * 1.25f, 1e-4);
}

DecisionTable table_of(std::vector<float> scores) {
  DecisionTable t;
  for (size_t k = 0; k < 12; ++k) t.entries[k] = {scores[k], all_computer_actions[k]};
  return t;
}

std::vector<int> actions_of(const DecisionTable& t) {
  std::vector<int> a;
  for (const DecisionEntry& e : t.entries) a.push_back(action_number(e.action));
  return a;
}

TEST(DecisionTableRanking, HighestFirstAndEqualScoresByLowerNumber) {
  DecisionTable t = table_of({1, 5, 1, -2, 5, 0, 1, 7, -2, 5, 0, 1});
  rank_decision_table(t);
  EXPECT_EQ(actions_of(t), (std::vector<int>{8, 2, 5, 10, 1, 3, 7, 12, 6, 11, 4, 9}));
  std::vector<float> scores;
  for (auto& e : t.entries) scores.push_back(e.score);
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));

  DecisionTable all_equal = table_of(std::vector<float>(12, 0.5f));
  rank_decision_table(all_equal);
  EXPECT_EQ(actions_of(all_equal), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  DecisionTable rising = table_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  rank_decision_table(rising);
  EXPECT_EQ(actions_of(rising), (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(DecisionTableRanking, SameOrderAsAStableSortOverManyTables) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> small(-3, 3);
  for (int round = 0; round < 2000; ++round) {
    std::vector<float> scores(12);
    for (float& s : scores) s = static_cast<float>(small(gen)) * 0.5f;
    DecisionTable t = table_of(scores);
    DecisionTable want = t;
    std::stable_sort(
        want.entries.begin(), want.entries.end(),
        [](const DecisionEntry& a, const DecisionEntry& b) { return a.score > b.score; });
    rank_decision_table(t);
    ASSERT_EQ(actions_of(t), actions_of(want)) << "round " << round;
  }
}

}  // namespace
}  // namespace dvs::testing
