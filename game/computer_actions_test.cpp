/*
 * Checks King Computer's moves by setting the fields of both sides in war(), running one action
 * and reading back what it wrote, which tunes it played and how the sides changed. The figures
 * mostly sit on or just beside a limit in an action's conditions, so a changed comparison or
 * rounding shows up. A move that is carried out sets action_taken and nothing in these actions
 * clears it. Lines and tunes pile up in the same way, so a test that runs several actions must
 * reset them in between or call SetUp again.
 */
#include "game/computer_actions.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/king_computer.h"
#include "host/output.h"
#include "host/sound.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

// Must match the text in haul_wagons character for character, since whole lines are compared.
const std::string wagons =
    "The draft animals strain to haul the heavy wagons to King Computer's kastle!";

class ComputerActions : public DoorTest {
 protected:
  // Also called inside the case loops, which count tunes from nothing and need both sides back at
  // these values before they change single fields.
  void SetUp() override {
    // The base set-up goes first so that it cannot overwrite the values given below.
    DoorTest::SetUp();
    visit().sound.local_sound = true;
    war().action_taken = false;
    // The third to sixth values are soldiers, civilians, dravons and slingards; the last two are
    // gold and food. With 15000 civilians to 3000 soldiers spendable_gold holds nothing back, so a
    // test of the held-back pay has to change these numbers.
    war().computer = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 250000};
    war().player = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 250000};
  }

  // The round brackets matter: braces would make a list of the two numbers instead of n copies.
  // With n at 0 the list is empty, meaning no tune at all.
  static std::vector<int> times(int n, int tune) { return std::vector<int>(n, tune); }

  // Runs an action that must decline: nothing written, nothing played, no field changed.
  void expect_declines(const std::function<void()>& action, const std::string& why) {
    // Copies of both sides, compared byte by byte afterwards, so a change to a field that no test
    // names is caught too. The screen and the tune list are not cleared here: the caller must
    // bring them empty.
    Side c = war().computer, p = war().player;
    war().action_taken = false;
    action();
    EXPECT_FALSE(war().action_taken) << why;
    EXPECT_TRUE(screen_lines().empty()) << why;
    EXPECT_TRUE(tunes().empty()) << why;
    EXPECT_EQ(std::memcmp(&c, &war().computer, sizeof c), 0) << why;
    EXPECT_EQ(std::memcmp(&p, &war().player, sizeof p), 0) << why;
  }
};

// Thirteen months at 22500 sacks would be 292500 sacks for 58500 gold, so the purchase is cut to 5
// x 20000.
TEST_F(ComputerActions, BuysFoodForAllHisGold) {
  war().computer.soldiers = 3750;
  war().computer.civilians = 15000;
  war().computer.food = 60000;
  war().computer.gold = 20000;
  war().player.soldiers = 3000;
  computer_buy_food();
  EXPECT_TRUE(war().action_taken);
  // The empty line that haul_wagons writes before its text does not appear in this list. The space
  // before each figure comes from number().
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Buying 100000 sacks of food for 20000 gold!", wagons}));
  EXPECT_EQ(war().computer.food, 160000);
  EXPECT_EQ(war().computer.gold, 0);
  // 100000 sacks make a haul length of 2, and floor(2 + 1) is three tunes.
  EXPECT_EQ(tune_numbers(), times(3, 10));
}

// The 15000 sacks in store last exactly three months, and only more than three refuses. The haul
// length of 1.3 gives two tunes.
TEST_F(ComputerActions, BuysThirteenMonthsOfFoodWhenHeCanAffordIt) {
  war().computer.soldiers = 1000;
  war().computer.civilians = 3000;  // 5000 sacks a month: 65000 sacks for 13000 gold
  war().computer.food = 15000;
  war().computer.gold = 20000;
  computer_buy_food();
  EXPECT_EQ(screen_lines()[0], "Buying 65000 sacks of food for 13000 gold!");
  EXPECT_EQ(war().computer.food, 80000);
  EXPECT_EQ(war().computer.gold, 7000);
  EXPECT_EQ(tune_numbers(), times(2, 10));
}

// Each refusal changes a single condition and puts the earlier one back, so no other check can be
// the cause. The purchase comes last because its lines would make any later expect_declines fail.
TEST_F(ComputerActions, FoodRefusals) {
  war().computer.soldiers = 3750;
  war().computer.civilians = 15000;
  war().computer.gold = 20000;
  war().player.soldiers = 3000;
  war().computer.food = 67501;  // more than three months of 22500 sacks
  expect_declines(computer_buy_food, "more than three months");
  war().computer.food = 60000;
  war().player.soldiers = 1071;  // 3.5 x 1071 = 3748.5 below his 3750
  expect_declines(computer_buy_food, "army above 3.5 times the player's");
  war().player.soldiers = 3000;
  war().computer.gold = 0;
  expect_declines(computer_buy_food, "no gold");
  // Exactly three and a half times the player's army is not refused.
  war().computer.gold = 20000;
  // 3.5 x 1000 equals his 3500, and the check refuses only when the product is below his army.
  war().computer.soldiers = 3500;
  war().computer.civilians = 15000;
  war().computer.food = 66000;  // just under three months
  war().player.soldiers = 1000;
  computer_buy_food();
  EXPECT_TRUE(war().action_taken);
}

// 20000 gold would pay for 20 guards, but the limit of 20 leaves room for 2 beside the 18 he has.
TEST_F(ComputerActions, HiringGuards) {
  war().computer.guards = 18;
  computer_hire_guards();
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Hiring 2 guards for 2000 gold!", wagons}));
  EXPECT_EQ(war().computer.guards, 20);
  EXPECT_EQ(war().computer.gold, 18000);
  EXPECT_EQ(tune_numbers(), times(1, 10));
  EXPECT_TRUE(war().action_taken);
  // The purchase above left lines and a tune behind, and expect_declines needs both lists empty.
  tunes().clear();
  screen().clear();
  expect_declines(computer_hire_guards, "twenty guards");

  // Ten guards: two tunes. Held-back gold: with no more civilians than soldiers the soldiers'
  // pay is kept back.
  struct Case {
    float guards, gold, soldiers, civilians, hired;
    int tunes;
  };
  // With 3000 soldiers and 3000 civilians, 3999 gold leaves 999 to spend and hires nobody, while
  // 4000 leaves 1000 and hires one. One civilian more frees all 4000, which hires four.
  const Case cases[] = {
      {0, 20000, 3000, 15000, 20, 3}, {0, 10999, 3000, 15000, 10, 2}, {5, 1000, 3000, 15000, 1, 1},
      {0, 3999, 3000, 3000, 0, 0},    {0, 4000, 3000, 3000, 1, 1},    {0, 4000, 3000, 3001, 4, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    war().computer.guards = c.guards;
    war().computer.gold = c.gold;
    war().computer.soldiers = c.soldiers;
    war().computer.civilians = c.civilians;
    computer_hire_guards();
    EXPECT_EQ(war().computer.guards, c.guards + c.hired) << c.gold << " " << c.civilians;
    EXPECT_EQ(war().computer.gold, c.gold - 1000 * c.hired);
    EXPECT_EQ(tune_numbers(), times(c.tunes, 10)) << c.gold << " " << c.civilians;
    EXPECT_EQ(war().action_taken, c.hired > 0);
  }
}

TEST_F(ComputerActions, HiringThreeAssassinsIsBright) {
  war().computer.assassins = 0;
  war().computer.gold = 25000;
  war().computer.soldiers = 1000;
  war().computer.civilians = 50000;  // assassins are paid from gold beyond the soldiers' pay anyway
  visit().out.text_colour = 6;
  computer_hire_assassins();
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Hiring 3 assassins for 22500 gold!", wagons}));
  EXPECT_EQ(war().computer.assassins, 3);
  EXPECT_EQ(war().computer.gold, 2500);
  EXPECT_EQ(tune_numbers(), times(3, 10));
  EXPECT_EQ(screen().cell(1, 1).colour, local_colour_of(6) + 8);  // bright cyan
  // Row 3, because haul_wagons writes an empty line first. The action sets bright once and does
  // not clear it, so this also checks that it lasts no further than the hiring line.
  EXPECT_EQ(screen().cell(3, 1).colour, local_colour_of(6));      // the wagons line is not

  struct Case {
    float gold, soldiers, hired;
  };
  // 100000 gold would pay for thirteen, but three is the limit. 8499 less the soldiers' 1000 is
  // one gold short of a single assassin.
  const Case cases[] = {{100000, 0, 3}, {16000, 1000, 2}, {8499, 1000, 0}, {8500, 1000, 1}};
  for (const Case& c : cases) {
    SetUp();
    war().computer.assassins = 0;
    war().computer.gold = c.gold;
    war().computer.soldiers = c.soldiers;
    computer_hire_assassins();
    EXPECT_EQ(war().computer.assassins, c.hired) << c.gold;
    EXPECT_EQ(war().computer.gold, c.gold - 7500 * c.hired) << c.gold;
  }
  SetUp();
  war().computer.assassins = 1;
  war().computer.gold = 100000;
  expect_declines(computer_hire_assassins, "already has an assassin");
}

// One slingard is bought only while it is at least half of those he has: half of 2 is 1, which
// passes, and half of 3 is 1.5, which does not.
TEST_F(ComputerActions, SlingardLots) {
  war().computer.gold = 30000;
  war().computer.slingards = 2;
  computer_buy_slingards();
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Buying 1 slingards for 25000 gold!", wagons}));
  EXPECT_EQ(war().computer.slingards, 3);
  EXPECT_EQ(war().computer.gold, 5000);
  EXPECT_EQ(tune_numbers(), times(3, 10));

  SetUp();
  war().computer.gold = 30000;
  war().computer.slingards = 3;
  expect_declines(computer_buy_slingards, "one slingard is less than half of three");
  war().computer.gold = 50000;
  war().computer.slingards = 10;  // two are always enough
  computer_buy_slingards();
  EXPECT_EQ(war().computer.slingards, 12);
  EXPECT_EQ(tune_numbers(), times(6, 10));

  SetUp();
  war().computer.gold = 30000;
  war().computer.slingards = 0;
  // Equal numbers are enough to hold the pay back, since spendable_gold asks for more civilians
  // than soldiers. 27000 is left, enough for one slingard; with 27999 gold below it is 24999,
  // enough for none.
  war().computer.civilians = 3000;  // the soldiers' 3000 gold held back
  war().computer.soldiers = 3000;
  computer_buy_slingards();
  EXPECT_EQ(war().computer.slingards, 1);
  war().computer.gold = 27999;
  war().computer.slingards = 0;
  // The purchase just made left this true. Its lines are still on the screen too, so
  // expect_declines cannot be used here.
  war().action_taken = false;
  computer_buy_slingards();
  EXPECT_FALSE(war().action_taken);
}

TEST_F(ComputerActions, DravonLots) {
  war().computer.gold = 15000;
  war().computer.dravons = 150;
  expect_declines(computer_buy_dravons, "over 100 dravons wants a lot of 200");
  // At 50 dravons the 200 minimum no longer applies, and the lot of 150 passes both other limits:
  // more than 100, and more than floor(33.3).
  war().computer.dravons = 50;
  computer_buy_dravons();
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Buying 150 dravons for 15000 gold!", wagons}));
  EXPECT_EQ(war().computer.dravons, 200);
  EXPECT_EQ(war().computer.gold, 0);
  EXPECT_EQ(tune_numbers(), times(2, 10));

  struct Case {
    float dravons, gold, bought;
  };
  const Case cases[] = {
      {0, 10000, 0},      // a lot of 100 is not more than 100
      {0, 10100, 101},    //
      {101, 20000, 200},  // over 100: 200 will do
      {300, 20000, 0},    // but not 200 against 300 (two thirds is 200)
      {300, 20100, 201},  //
  };
  for (const Case& c : cases) {
    SetUp();
    war().computer.dravons = c.dravons;
    war().computer.gold = c.gold;
    computer_buy_dravons();
    EXPECT_EQ(war().computer.dravons, c.dravons + c.bought) << c.dravons << " " << c.gold;
    EXPECT_EQ(war().action_taken, c.bought > 0);
  }
}

// 100000 gold buys 10000 points, which just passes two limits: half of 19999 is 9999.5, and twice
// 5000 dravons is exactly 10000. Thirteen slingards ask for 9750.
TEST_F(ComputerActions, ReinforcingTheKastle) {
  war().computer.gold = 100000;
  war().computer.kastle_points = 19999;
  war().player.dravons = 5000;
  war().player.slingards = 13;
  computer_reinforce_kastle();
  EXPECT_EQ(screen_lines(),
            (std::vector<std::string>{"Kastle reinforced by 10000 points!", wagons}));
  EXPECT_EQ(war().computer.kastle_points, 29999);
  EXPECT_EQ(war().computer.gold, 0);
  EXPECT_EQ(tune_numbers(), times(11, 10));

  SetUp();
  war().computer.gold = 100000;
  war().computer.kastle_points = 20000;
  expect_declines(computer_reinforce_kastle, "not more than half his kastle");
  // Half the kastle is now 5000, well below the 10000 points, so the refusals that follow can come
  // only from the player's weapons.
  war().computer.kastle_points = 10000;
  war().player.dravons = 5001;
  expect_declines(computer_reinforce_kastle, "less than twice the player's dravons");
  war().player.dravons = 0;
  war().player.slingards = 14;
  expect_declines(computer_reinforce_kastle, "less than 750 per slingard");
}

TEST_F(ComputerActions, RetiresHisSurplus) {
  war().computer.soldiers = 2500;
  war().computer.civilians = 3750;
  war().player.soldiers = 1500;
  war().player.dravons = 375;
  war().player.slingards = 2;
  computer_retire_soldiers();
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Retiring 1000 soldiers from service."}));
  EXPECT_EQ(war().computer.soldiers, 1500);
  EXPECT_EQ(war().computer.civilians, 4750);
  EXPECT_EQ(tune_numbers(), times(1, 7));
  EXPECT_TRUE(war().action_taken);

  struct Case {
    const char* why;
    float soldiers, civilians, player_soldiers, player_dravons, player_slingards;
  };
  // Each row fails one check and passes the rest. The part slingard in the second asks for 1507.5
  // soldiers against 1500.
  const Case refusals[] = {
      {"too few soldiers per dravon", 2500, 3750, 1500, 376, 2},
      {"too few soldiers per slingard", 2500, 3750, 1500, 0, 2.01f},
      {"many civilians", 2500, 3751, 1500, 0, 0},
      {"far larger army", 2500, 3750, 900, 0, 0},
      {"surplus of a third", 2499, 3748, 1666, 0, 0},  // 833 is not above floor(833)
  };
  for (const Case& c : refusals) {
    SetUp();
    war().computer.soldiers = c.soldiers;
    war().computer.civilians = c.civilians;
    war().player.soldiers = c.player_soldiers;
    war().player.dravons = c.player_dravons;
    war().player.slingards = c.player_slingards;
    expect_declines(computer_retire_soldiers, c.why);
  }
}

TEST_F(ComputerActions, MassDraftRefusedDoesNotFallBackToTheOrdinaryDraft) {
  // With no dravons or slingards against him the draft starts at -1000, his whole army taken away.
  // Steps of floor(10000 / 20) + 1 = 501 lead to -499, 2, 503 and 1004, where 2004 soldiers first
  // pass the player's 2000.
  war().computer = Side{0, 17500, 1000, 10000, 0, 0, 0, 15, 1000, 1e6};
  war().player = Side{0, 17500, 2000, 5000, 0, 0, 0, 15, 20000, 100000};
  // The player can feed his people: the ordinary draft brings him past the player's army.
  computer_draft();
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Drafting 1004 civilians into the army."}));
  EXPECT_EQ(war().computer.soldiers, 2004);
  EXPECT_EQ(war().computer.civilians, 8996);
  EXPECT_EQ(tune_numbers(), times(1, 1));

  // The same King Computer against a player who cannot feed his people tries the mass draft,
  // which he cannot pay (9000 soldiers above half of 1000 gold), and drafts nobody.
  SetUp();
  war().computer = Side{0, 17500, 1000, 10000, 0, 0, 0, 15, 1000, 1e6};
  // The player's people eat 2 x 2000 + 5000 = 9000 sacks, one more than he has, which is what
  // opens the mass draft.
  war().player = Side{0, 17500, 2000, 5000, 0, 0, 0, 15, 20000, 8999};
  expect_declines(computer_draft, "mass draft refused for gold");
}

TEST_F(ComputerActions, MassDraft) {
  // His army may grow to 4.5 times the player's: 8000 more.
  struct Case {
    float food;
    float drafted;
  };
  // A month's food after the draft: 2 x 9000 - 8000 + 10000 = 20000 sacks.
  const Case cases[] = {{40000, 8000}, {39999, 0}};
  for (const Case& c : cases) {
    SetUp();
    war().computer = Side{0, 17500, 1000, 10000, 0, 0, 0, 15, 1e6, c.food};
    war().player = Side{0, 17500, 2000, 5000, 0, 0, 0, 15, 20000, 8999};
    computer_draft();
    EXPECT_EQ(war().computer.soldiers, 1000 + c.drafted) << c.food;
    EXPECT_EQ(war().computer.civilians, 10000 - c.drafted) << c.food;
    EXPECT_EQ(tune_numbers(), times(c.drafted > 0 ? 5 : 0, 1)) << c.food;
  }
  // Nothing to draw up (his army already 4.5 times the player's): the ordinary draft follows.
  SetUp();
  // Gold and food must be ample, because mass_draft checks both before it finds that nobody can be
  // drafted, and a refusal there would end the action. The 40 slingards then set the ordinary
  // draft at 400 x 40 - 9000 = 7000, above two thirds of his army.
  war().computer = Side{0, 17500, 9000, 50000, 0, 0, 0, 15, 1e6, 1e6};
  war().player = Side{0, 17500, 2000, 5000, 0, 40, 0, 15, 20000, 8999};
  computer_draft();
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Drafting 7000 civilians into the army."}));
}

TEST_F(ComputerActions, OrdinaryDraft) {
  struct Case {
    const char* name;
    Side computer, player;
    float drafted;
  };
  // The player's food is kept high so that the mass draft stays out of the way. In the first two
  // cases the loop drafts every civilian before it reaches 100 soldiers, and the ten seventeenths
  // rule then cuts that back. In the last, one slingard asks for 400, and one step of 1001 makes
  // 1401.
  const Case cases[] = {
      // 17 civilians: ten seventeenths floor to 9.
      {"seventeen", Side{0, 0, 0, 17, 0, 0, 0, 0, 1e6, 1e6}, Side{0, 0, 100, 0, 0, 0, 0, 0, 0, 1e6},
       9},
      // 34 civilians give 19, not 20.
      {"thirty-four", Side{0, 0, 0, 34, 0, 0, 0, 0, 1e6, 1e6},
       Side{0, 0, 100, 0, 0, 0, 0, 0, 0, 1e6}, 19},
      // Three times the player's dravons, less his army, when that passes the player's army.
      {"dravons", Side{0, 0, 1000, 20000, 0, 0, 0, 0, 1e6, 1e6},
       Side{0, 0, 1000, 0, 1000, 0, 0, 0, 0, 1e6}, 2000},
      // Food caps the draft: half his food less his civilians.
      {"food", Side{0, 0, 1000, 20000, 0, 0, 0, 0, 1e6, 45000},
       Side{0, 0, 1000, 0, 1000, 0, 0, 0, 0, 1e6}, 2500},
      // Not more than two thirds of his army: refused.
      {"two thirds", Side{0, 0, 3000, 20000, 0, 0, 0, 0, 1e6, 1e6},
       Side{0, 0, 1000, 0, 1666, 0, 0, 0, 0, 1e6}, 0},
      // Food caps it at 1000: too small against 10 slingards (125 each), enough against 8.
      {"ten slingards", Side{0, 0, 0, 20000, 0, 0, 0, 0, 1e6, 42000},
       Side{0, 0, 1000, 0, 0, 10, 0, 0, 0, 1e6}, 0},
      {"eight slingards", Side{0, 0, 0, 20000, 0, 0, 0, 0, 1e6, 42000},
       Side{0, 0, 1000, 0, 0, 8, 0, 0, 0, 1e6}, 1000},
      // A small army: drafts of a twentieth of his civilians until it passes the player's.
      {"catching up", Side{0, 0, 0, 20000, 0, 0, 0, 0, 1e6, 1e6},
       Side{0, 0, 1000, 0, 0, 1, 0, 0, 0, 1e6}, 1401},
  };
  for (const Case& c : cases) {
    SetUp();
    war().computer = c.computer;
    war().player = c.player;
    computer_draft();
    EXPECT_EQ(war().computer.soldiers, c.computer.soldiers + c.drafted) << c.name;
    // Whoever joins the army leaves the civilians, so the two together stay the same.
    EXPECT_EQ(war().computer.civilians, c.computer.civilians - c.drafted) << c.name;
    EXPECT_EQ(war().action_taken, c.drafted > 0) << c.name;
    if (c.drafted > 0) {
      EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Drafting" + number(c.drafted) +
                                                          " civilians into the army."}))
          << c.name;
    }
  }
}

TEST_F(ComputerActions, WagonTunesFollowTheHaulLength) {
  struct Case {
    float length;
    int tunes;
  };
  const Case cases[] = {{0, 1}, {0.99f, 1}, {1, 2}, {1.99f, 2}, {2, 3}, {2.5f, 3}};
  for (const Case& c : cases) {
    // Only the tunes are cleared between cases; the lines of all the hauls gather on the screen.
    tunes().clear();
    haul_wagons(c.length);
    EXPECT_EQ(tune_numbers(), times(c.tunes, 10)) << c.length;
  }
  // An empty line before each wagons line.
  EXPECT_EQ(screen().row_text(1).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(screen().row_text(2).substr(0, wagons.size()), wagons);
}

}  // namespace
}  // namespace dvs::testing
