/*
 * Plays the trading post, the draft and the release through scripted keystrokes and checks what
 * the player sees, hears and is left with. A test sets the war's quantities and queues its answers
 * first, then runs the command and compares the returned CommandEnd, the war, the screen or sent
 * text, and the tunes. Tests with several cases set the state up again for each one, because the
 * war, screen and tune record are shared through the fixture.
 */
#include "game/trading_post.h"

#include <string>
#include <vector>

#include "host/visit_state.h"
#include "tests/war_fixture.h"

namespace dvs::testing {
namespace {

// Adds a known starting state and counting helpers to WarTest. rows_showing() sees only what is
// still on the screen, while times_sent() searches the whole exchange and so suits dialogues that
// may scroll.
class TradingPost : public WarTest {
 protected:
  // Also called directly inside tests, to start each case of a loop afresh.
  void SetUp() override {
    WarTest::SetUp();
    // The draft and release set no colour of their own, so their lines are expected in this one.
    visit().out.text_colour = 2;
    // Both must be above zero, or closing() would turn an ordinary purchase into a victory.
    war().computer.soldiers = 1000;
    war().computer.kastle_points = 1000;
  }
  // Queues the answers in the order they will be read. Menu keys stand alone; typed numbers carry
  // their own "\r".
  void answers(std::initializer_list<const char*> keys) {
    for (const char* k : keys) keyboard().script.answer(k);
  }
  int rows_showing(const std::string& text) {
    int n = 0;
    // Adds one for a row that holds the text, however often it occurs within that row.
    for (int r = 1; r <= 24; ++r) n += screen().row_text(r).find(text) != std::string::npos;
    return n;
  }
  // How often the caller was sent the text (the whole exchange, however long).
  int times_sent(const std::string& text) {
    std::string all = sent_text();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // A caller on the line, with the state SetUp gives.
  void caller() {
    remote();
    visit().out.text_colour = 2;
    war().computer.soldiers = 1000;
    war().computer.kastle_points = 1000;
  }
};

// Leaving by L in either case, or by Enter alone, must keep the turn, the gold and the silence.
TEST_F(TradingPost, MenuAndLeaving) {
  for (const char* key : {"L", "l", "\r"}) {
    SCOPED_TRACE(key);
    SetUp();
    war().player.gold = 20000;
    answers({key});
    EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
    EXPECT_EQ(war().player.gold, 20000);
    EXPECT_TRUE(tunes().empty());
  }
  // These lines come from the last pass of the loop. The blank rows of the menu are not among
  // them, which leaves nine.
  std::vector<std::string> lines = screen_lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], " * Welcome to the Trading Post sire! *");
  EXPECT_EQ(lines[1], "[L] - Leave the Trading Post");
  EXPECT_EQ(lines[2], "[B] - Buy Dravons @ 100 Gold Each");
  EXPECT_EQ(lines[3], "[G] - Hire Guards @ 1000 Gold Each");
  EXPECT_EQ(lines[4], "[A] - Hire Assasins @ 7500 Gold Each");
  EXPECT_EQ(lines[5], "[K] - Buy Slingards @ 25000 Gold Each");
  EXPECT_EQ(lines[6], "[F] - Buy Sacks of Food @ 5 Per Each Gold");
  EXPECT_EQ(lines[7], "[R] - Raise Fortifications @ 10 Gold per Point");
  EXPECT_EQ(lines[8], "Total Gold: 20000 -=>");
  // Brightness is expected on the welcome and on the prompt, but not on the list between them.
  EXPECT_EQ(colour_of(" * Welcome"), pc_colour(2, true));
  EXPECT_EQ(colour_of("[L] - Leave"), pc_colour(3));
  EXPECT_EQ(colour_of("Total Gold:"), pc_colour(2, true));
}

// X reaches the default branch of the menu's switch, so the welcome is sent once for X and once
// for L.
TEST_F(TradingPost, OtherKeysShowTheMenuAgain) {
  caller();
  answers({"X", "L"});
  EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
  EXPECT_EQ(times_sent(" * Welcome to the Trading Post"), 2);
}

// Covers each kind of goods sold through buy(), with typed amounts and M in both cases. The wagon
// tunes follow the gold spent: 20000 gives a load of 2 and three tunes, 15000 gives 1.5 and two,
// 50000 gives 5 and six. An entry of 12.9 points buys 12, leaving 380 of 500 gold.
TEST_F(TradingPost, BuyingEachKindOfGoods) {
  struct Case {
    const char* key;
    const char* entry;
    float gold;
    const char* afford;
    const char* ask;
    float Side::*field;
    float bought;
    float gold_left;
    int wagon_tunes;
  } cases[] = {
      {"B", "5\r", 20000, "You can afford 200 dravons.", " Buy how many? (M = MAX) -=> ",
       &Side::dravons, 5, 19500, 1},
      {"B", "M\r", 20000, "You can afford 200 dravons.", " Buy how many?", &Side::dravons, 200, 0,
       3},
      {"g", "1\r", 1000, "You can afford 1 guards.", " Hire how many?", &Side::guards, 1, 0, 1},
      {"A", "m\r", 16000, "You can afford 2 assassins.", " Hire how many?", &Side::assassins, 2,
       1000, 2},
      {"K", "M\r", 60000, "You can afford 2 slingards.", " Buy how many?", &Side::slingards, 2,
       10000, 6},
      {"R", "12.9\r", 500, "You can afford 50 fortification points.", " Buy how many?",
       &Side::kastle_points, 12, 380, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " " << c.entry);
    SetUp();
    // The form of address brings its own leading space, as the messages add none.
    visit().profile.form_of_address = " M'Lady";
    war().player.gold = c.gold;
    answers({c.key, c.entry});
    float before = war().player.*c.field;
    EXPECT_EQ(trading_post(), CommandEnd::use_turn);
    EXPECT_EQ(war().player.*c.field, before + c.bought);
    EXPECT_EQ(war().player.gold, c.gold_left);
    EXPECT_EQ(colour_of(c.afford), pc_colour(5, true));
    EXPECT_EQ(colour_of(c.ask), pc_colour(6, true));
    // The loading message keeps the colour of the last prompt but not its brightness.
    EXPECT_EQ(colour_of("Loading your wagons M'Lady. Thank you for your gold!"), pc_colour(6));
    EXPECT_EQ(colour_of("* A real pleasure serving you M'Lady! *"), pc_colour(4, true));
    EXPECT_EQ(tune_numbers(), std::vector<int>(c.wagon_tunes, 10));
  }
}

// With 1000 gold only one guard can be hired, so 2 is too many and -1 is below zero. Either
// repeats the question without going through the menu, which is why the welcome is counted once
// and the offer twice.
TEST_F(TradingPost, UnaffordableOrNegativeAsksAgain) {
  for (const char* wrong : {"2\r", "-1\r"}) {
    SCOPED_TRACE(wrong);
    caller();
    war().player.gold = 1000;
    answers({"G", wrong, "1\r"});
    EXPECT_EQ(trading_post(), CommandEnd::use_turn);
    EXPECT_EQ(times_sent("You can afford 1 guards."), 2);
    EXPECT_EQ(times_sent(" * Welcome"), 1);
    EXPECT_EQ(war().player.guards, 1);
    EXPECT_EQ(war().player.gold, 0);
  }
}

// An entry worth nothing returns to the menu without a sale. 0.5 gets there by being rounded down,
// and 1E3 must not be taken as 1000, which 20000 gold could pay for.
TEST_F(TradingPost, NothingEnteredGoesBackToTheMenu) {
  for (const char* entry : {"0\r", "\r", "lots\r", "1E3\r", "0.5\r"}) {
    SCOPED_TRACE(entry);
    caller();
    war().player.gold = 20000;
    answers({"B", entry, "L"});
    EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
    EXPECT_EQ(times_sent(" * Welcome"), 2);
    EXPECT_EQ(war().player.gold, 20000);
    EXPECT_EQ(war().player.dravons, 0);
    EXPECT_TRUE(tunes().empty());
  }
  // "M" that buys nothing is the same.
  SetUp();
  // One short of a dravon's price, so the most the player can afford is 0.
  war().player.gold = 99;
  answers({"B", "M\r", "\r"});
  EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
  EXPECT_EQ(war().player.gold, 99);
}

// 100 soldiers and 300 civilians need 500 sacks a month, so 1000 sacks last 2 months. The 1234
// gold pays for 6170 sacks, which is 12.34 months and is shown as 12.
TEST_F(TradingPost, FoodDialogueLines) {
  war().player.soldiers = 100;
  war().player.civilians = 300;
  war().player.food = 1000;
  war().player.gold = 1234;
  answers({"F", "\r", "L"});
  EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
  int row = row_of("You have 1000 sacks of food.");
  // The rows below are found by counting from this one, so the test stops here if it is missing.
  ASSERT_GT(row, 0);
  EXPECT_EQ(row_trimmed(row + 1), "This is enough food to feed your population for 2 months.");
  EXPECT_EQ(row_trimmed(row + 2), "You have 1234 gold and can afford 6170 sacks of food.");
  EXPECT_EQ(row_trimmed(row + 3), "This will increase your reserves of food by 12 months.");
  EXPECT_EQ(row_trimmed(row + 4), "You need 500 sacks of food per month to feed your population.");
  EXPECT_EQ(row_trimmed(row + 5), "");
  EXPECT_EQ(row_trimmed(row + 6), "Buy how many sacks? (M = MAX) -=>");
  EXPECT_EQ(colour_of("You have 1000 sacks of food."), pc_colour(1));
  EXPECT_EQ(colour_of("You need 500 sacks"), pc_colour(1));
  EXPECT_EQ(colour_of("Buy how many sacks?"), pc_colour(1, true));
}

// Without soldiers or civilians the months depend only on whether there is food. The increase is
// 10 / 0.001 * 5, or 50000, in both cases.
TEST_F(TradingPost, FoodMonthsWithNobodyToFeed) {
  struct Case {
    float food;
    const char* line;
  } cases[] = {{500, "This is enough food to feed your population for 99999 months."},
               {0, "This is enough food to feed your population for 0 months."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.food);
    SetUp();
    war().player.food = c.food;
    war().player.gold = 10;
    answers({"F", "\r", "L"});
    EXPECT_EQ(trading_post(), CommandEnd::keep_turn);
    EXPECT_TRUE(screen_shows(c.line));
    EXPECT_TRUE(screen_shows("This will increase your reserves of food by 50000 months."));
  }
}

// Sacks are sold in fives: 12 become 10 for 2 gold, while 1 and 4 become 0 yet still use the turn
// and play a tune. The most that 20000 gold buys is 100000 sacks, a load of 2 and so three tunes.
TEST_F(TradingPost, BuyingFood) {
  struct Case {
    const char* entry;
    float gold;
    float food_bought;
    float gold_left;
    int wagon_tunes;
  } cases[] = {
      {"1\r", 100, 0, 100, 1},   {"4\r", 100, 0, 100, 1},      {"12\r", 100, 10, 98, 1},
      {"M\r", 1234, 6170, 0, 1}, {"m\r", 20000, 100000, 0, 3}, {"50000\r", 20000, 50000, 10000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SetUp();
    war().player.civilians = 100;
    // Starting above zero shows that the purchase is added to the store and does not replace it.
    war().player.food = 7;
    war().player.gold = c.gold;
    answers({"F", c.entry});
    EXPECT_EQ(trading_post(), CommandEnd::use_turn);
    EXPECT_EQ(war().player.food, 7 + c.food_bought);
    EXPECT_EQ(war().player.gold, c.gold_left);
    EXPECT_EQ(colour_of("Loading your wagons sire. Thank you for your gold!"), pc_colour(1));
    EXPECT_TRUE(screen_shows("* A real pleasure serving you sire! *"));
    EXPECT_EQ(tune_numbers(), std::vector<int>(c.wagon_tunes, 10));
  }
}

// 10 gold pays for 50 sacks at most. 55 and -5 are each asked again and exactly 50 is accepted, so
// the need is shown three times.
TEST_F(TradingPost, TooMuchFoodAsksAgain) {
  caller();
  war().player.gold = 10;
  answers({"F", "55\r", "-5\r", "50\r"});
  EXPECT_EQ(trading_post(), CommandEnd::use_turn);
  EXPECT_EQ(times_sent("sacks of food per month"), 3);
  EXPECT_EQ(war().player.food, 50);
  EXPECT_EQ(war().player.gold, 0);
}

// Either quantity at zero is enough for the win. The dravon is still counted, as the goods are
// handed over before closing() looks at King Computer's side.
TEST_F(TradingPost, PurchaseWinsWhenKingComputerHasNoArmyOrKastle) {
  for (float Side::*field : {&Side::soldiers, &Side::kastle_points}) {
    SetUp();
    war().computer.*field = 0;
    war().player.gold = 100;
    answers({"B", "1\r"});
    EXPECT_EQ(trading_post(), CommandEnd::end_game);
    EXPECT_TRUE(war().game.player_won);
    EXPECT_EQ(war().player.dravons, 1);
  }
}

// Fractions are kept, so 2.5 civilians become 2.5 soldiers. The tunes step up at each full 2000:
// 3999 plays two, 4000 three and 6000 four. Drafting all 6000 is allowed.
TEST_F(TradingPost, Draft) {
  struct Case {
    const char* entry;
    float civilians_left, soldiers;
    const char* done;
    int tunes;
  } cases[] = {
      {"2.5\r", 5997.5f, 102.5f, "Done. You now have 5997.5 civilians and 102.5 soldiers.", 1},
      {"3999\r", 2001, 4099, "Done. You now have 2001 civilians and 4099 soldiers.", 2},
      {"4000\r", 2000, 4100, "Done. You now have 2000 civilians and 4100 soldiers.", 3},
      {"6000\r", 0, 6100, "Done. You now have 0 civilians and 6100 soldiers.", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SetUp();
    war().player.civilians = 6000;
    war().player.soldiers = 100;
    answers({c.entry});
    EXPECT_EQ(draft_civilians(), CommandEnd::use_turn);
    EXPECT_EQ(war().player.civilians, c.civilians_left);
    EXPECT_EQ(war().player.soldiers, c.soldiers);
    EXPECT_EQ(row_trimmed(row_of("Done.")), c.done);
    EXPECT_EQ(row_trimmed(row_of("Done.") - 1), "");
    EXPECT_EQ(colour_of("Done."), pc_colour(2));
    EXPECT_EQ(tune_numbers(), std::vector<int>(c.tunes, 1));
  }
  // The screen still holds the last case. Its first line shows the figures from before the draft,
  // and the typed 6000 is echoed after the prompt.
  std::vector<std::string> lines = screen_lines();
  EXPECT_EQ(lines[0], "You have 6000 civilians and 100 soldiers.");
  EXPECT_EQ(lines[1], "Draft how many civilians into the army? [0 - 6000] -=> 6000");
}

// Half a soldier may go home, since the release does not round either.
TEST_F(TradingPost, ReleaseSendsSoldiersHome) {
  war().player.civilians = 10;
  war().player.soldiers = 100;
  answers({"0.5\r"});
  EXPECT_EQ(release_troops(), CommandEnd::use_turn);
  EXPECT_EQ(war().player.soldiers, 99.5f);
  EXPECT_EQ(war().player.civilians, 10.5f);
  EXPECT_EQ(row_trimmed(row_of("Done.")), "Done. You now have 10.5 civilians and 99.5 soldiers.");
  EXPECT_EQ(screen_lines()[1], "Send how many soldiers home? -=> 0.5");
  EXPECT_EQ(tune_numbers(), std::vector<int>{7});

  // The whole army may go.
  SetUp();
  war().player.soldiers = 100;
  answers({"100\r"});
  EXPECT_EQ(release_troops(), CommandEnd::use_turn);
  EXPECT_EQ(war().player.soldiers, 0);
  EXPECT_EQ(war().player.civilians, 100);
}

// Each refused entry shows the army once more: 11 is over the 10 civilians and 21 over the 20
// soldiers. The last entry of each list counts as nothing and ends the command. 2E1 must not be
// taken as 20, which would release the whole army.
TEST_F(TradingPost, DraftAndReleaseWithNothingOrTooMuch) {
  struct Case {
    CommandEnd (*command)();
    std::vector<const char*> entries;
    int asked;
  } cases[] = {
      {draft_civilians, {"0\r"}, 1},
      {draft_civilians, {"\r"}, 1},
      {draft_civilians, {"11\r", "-1\r", "x\r"}, 3},
      {release_troops, {"0\r"}, 1},
      {release_troops, {"\r"}, 1},
      {release_troops, {"21\r", "-2\r", "2E1\r"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries[0]);
    SetUp();
    war().player.civilians = 10;
    war().player.soldiers = 20;
    for (const char* e : c.entries) keyboard().script.answer(e);
    EXPECT_EQ(c.command(), CommandEnd::keep_turn);
    EXPECT_EQ(rows_showing("You have 10 civilians and 20 soldiers."), c.asked);
    EXPECT_EQ(war().player.civilians, 10);
    EXPECT_EQ(war().player.soldiers, 20);
    EXPECT_TRUE(tunes().empty());
  }
}

// With ANSI sound on, a tune goes to the caller within the text itself, so its place in the sent
// text shows whether it played before or after the "Done." line.
TEST_F(TradingPost, DraftTunesFollowTheDoneLineReleaseTuneComesBefore) {
  struct Case {
    CommandEnd (*command)();
  } cases[] = {{draft_civilians}, {release_troops}};
  for (const Case& c : cases) {
    remote();
    visit().sound.ansi_sound = true;
    war().player.civilians = 10;
    war().player.soldiers = 10;
    keyboard().script.answer("5\r");
    EXPECT_EQ(c.command(), CommandEnd::use_turn);
    std::string text = sent_text();
    // The escape sequence that opens ANSI music; find() gives the first one sent.
    size_t music = text.find("\x1b[M");
    size_t done = text.find("Done.");
    ASSERT_NE(music, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    // The table holds only the two functions, so comparing the pointer tells which order to
    // expect.
    if (c.command == draft_civilians) {
      EXPECT_GT(music, done);
    } else {
      EXPECT_LT(music, done);
    }
  }
}

}  // namespace
}  // namespace dvs::testing
