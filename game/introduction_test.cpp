#include "game/introduction.h"

#include <string>
#include <vector>

#include "host/control.h"
#include "host/input.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

const std::string demo = "\x1b[MFT64L64O5CDP32CDP32CDP16\x0e";
const std::string confirm_tune = "\x1b[MFT96O4L32P32CP64CP64CP64L16EP64L32CP64L12E\x0e";
const std::string heard_line = "If your terminal supports ANSI sound, you just heard some.";
const std::string saw_line = "If it doesnt, you just saw some wierd characters.";
const std::string sound_prompt = "Do you want the ANSI sound effects? [Y/N] -=> ";
const std::string title_prompt = "Art thou a [K] King or a [Q] Queen? -=> ";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string centred(const std::string& text) {
  return std::string((78 - text.size()) / 2, ' ') + text;
}

// How the introduction ended.
enum class Outcome { finished, script_ended, program_ended };

class Introduction : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    caller(false);
  }

  // A caller named Bob Stone on the local console, or remote on a board.
  void caller(bool on_line, std::string first = "Bob", std::string last = "Stone") {
    if (on_line)
      remote();
    else
      install(false);
    on_line_ = on_line;
    visit().run.first_name = first;
    visit().run.last_name = last;
    visit().run.full_name = first + " " + last;
    if (on_line) {
      visit().run.bbs_name = "Dragon's Lair";
      visit().run.sysop_first_name = "Sam";
      visit().run.sysop_last_name = "Sysop";
    } else {
      visit().run.bbs_name = "DOS";
      visit().run.sysop_first_name = "Your";
      visit().run.sysop_last_name = "Computer";
    }
  }

  // The person's answers, one per question the introduction waits on; the first is the key
  // that ends the wait after the rules.
  void answers(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) (on_line_ ? line().script : keyboard().script).answer(k);
  }

  Outcome run_intro() {
    try {
      introduction();
      return Outcome::finished;
    } catch (const ScriptEnded&) {
      return Outcome::script_ended;
    } catch (const ProgramEnd& end) {
      end_status = end.status;
      return Outcome::program_ended;
    }
  }

  // Text on the local screen's rows 1-24, one line each.
  std::string screen_text() const {
    std::string text;
    for (const std::string& l : screen_lines()) text += l + "\n";
    return text;
  }

  bool on_line_ = false;
  int end_status = -1;
};

TEST_F(Introduction, WelcomeRulesAndSoundQuestionAsTheCallerReceivesThem) {
  caller(true);
  answers({" ", "N"});
  EXPECT_EQ(run_intro(), Outcome::script_ended);  // at the title question
  const std::string s = sent();

  // The welcome block in the colour start-up left: cyan, not bright.
  const std::string welcome = "\x1b[0;36;40m\r\n\r\n\r\n\r\n\r\n" +
                              centred("Welcome to Dravons and Slingards Bob!") + "\r\n\r\n" +
                              centred("Version 4.2 * DVS * Compiled 08/06/93") + "\r\n\r\n";
  ASSERT_EQ(s.substr(0, welcome.size()), welcome);

  // Five credit lines of our own, each followed by a blank, then the board's line.
  const std::string running =
      centred("Running on Dragon's Lair courtesy of Sam Sysop.") + "\r\n\r\n\r\n";
  size_t running_at = s.find(running);
  ASSERT_NE(running_at, std::string::npos);
  std::string credits = s.substr(welcome.size(), running_at - welcome.size());
  std::vector<std::string> lines;
  for (size_t at = 0; at < credits.size();) {
    size_t end = credits.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(credits.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    if (i % 2 == 1) {
      EXPECT_EQ(lines[i], "");
    } else {
      EXPECT_GT(lines[i].find_first_not_of(' '), 0u);  // centred
      EXPECT_LE(lines[i].size(), 78u);
      EXPECT_EQ(lines[i].find('\x1b'), std::string::npos);
    }
  }

  // The three paragraphs: yellow, white and green, every line of text bright.
  const std::string bright_yellow = "\x1b[0;33;40;1m", bright_white = "\x1b[0;37;40;1m",
                    bright_green = "\x1b[0;32;40;1m";
  const std::string rest =
      "\x1b[0;33;40m\r\n\r\n\r\n" + bright_yellow +
      "The object of Dravons & Slingards is to defeat King Computer. There are 3\r\n" +
      bright_yellow +
      "ways to do this. You may destroy his kastle, defeat his army or have him\r\n" +
      bright_yellow +
      "assassinated. If this sounds easy to you Bob, you should be warned that\r\n" +
      bright_yellow + "King Computer is no push over!\r\n" + "\x1b[0;37;40m\r\n\r\n" +
      bright_white +
      "Although it may seem that the game is rigged, the odds are exactly even.\r\n" +
      bright_white +
      "A LOT of work and thousands of games have gone into making King Computer\r\n" +
      bright_white + "as smart as possible. It's you against him. Play carefully!!\r\n" +
      "\x1b[0;37;40m\r\n\r\n" + bright_green +
      "You each will recieve one point for every soldier killed, one point for every\r\n" +
      bright_green +
      "kastle point destroyed and 1,000 points for each guard passed by an assassin\r\n" +
      bright_green +
      "when successful. The loser loses their points. The scoreboard resets every\r\n" +
      bright_green + "month. Good Luck!\r\n" + "\x1b[0;32;40m\r\n\r\n\r\n" +
      // The key wait, blanked out after the key.
      bright_green + "*[ Press any Key ]*\r\x1b[0;32;40m" + std::string(19, ' ') + "\r" +
      // The sound question: demonstration, two lines, the question and the echoed answer.
      demo + "\r\n" + heard_line + "\r\n" + saw_line + "\r\n\r\n" + bright_green + sound_prompt +
      "\x1b[0;32;40mN\r\n";
  EXPECT_EQ(s.substr(running_at + running.size(), rest.size()), rest);
}

// Boards write the sysop's one-word handle as his first name and leave the last empty (or, a
// few, as his last name): the board's line then has no blank beside it.
TEST_F(Introduction, TheSysopsOneWordHandleStandsWithoutABlank) {
  const struct {
    std::string first, last, line;
  } cases[] = {
      {"Peersysop", "", "Running on Dragon's Lair courtesy of Peersysop."},
      {"Sam", "Sysop", "Running on Dragon's Lair courtesy of Sam Sysop."},
      {"", "Smith", "Running on Dragon's Lair courtesy of Smith."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    caller(true);
    visit().run.sysop_first_name = c.first;
    visit().run.sysop_last_name = c.last;
    answers({" ", "N"});
    EXPECT_EQ(run_intro(), Outcome::script_ended);
    EXPECT_NE(sent().find(centred(c.line) + "\r\n"), std::string::npos) << sent_text();
  }
}

TEST_F(Introduction, LocalScreenColoursStatusRowAndPause) {
  const double start = clock().absolute;
  EXPECT_EQ(run_intro(), Outcome::script_ended);  // nobody presses the key after the rules
  // The six-second pause ran before the rules, on the virtual clock.
  EXPECT_GE(clock().absolute - start, 6.0);

  struct Row {
    std::string starts;
    int colour;
  } rows[] = {
      {"The object of Dravons", 14}, {"King Computer is no push over!", 14},
      {"Although it may seem", 15},  {"as smart as possible.", 15},
      {"You each will recieve", 10}, {"month. Good Luck!", 10},
      {"*[ Press any Key ]*", 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.starts);
    int found = 0;
    for (int row = 1; row <= 24; ++row)
      if (screen().row_text(row).rfind(r.starts, 0) == 0) found = row;
    ASSERT_NE(found, 0);
    EXPECT_EQ(screen().cell(found, 1).colour, r.colour);
  }
  // The status row now names the caller, with the title over columns 30-52.
  std::string status = screen().row_text(25);
  EXPECT_EQ(status.substr(0, 10), "Bob Stone ");
  EXPECT_EQ(status.substr(29, 23), " Dravons and Slingards ");
}

TEST_F(Introduction, WholeIntroductionOnTheLocalConsole) {
  answers({" ", "Y", "q", "  sHEILA  \r", "y"});
  ASSERT_EQ(run_intro(), Outcome::finished);
  EXPECT_EQ(visit().profile.ruler_title, "Queen ");
  EXPECT_EQ(visit().profile.form_of_address, " M'Lady");
  EXPECT_EQ(visit().profile.ruler_name, "Queen Sheila");
  EXPECT_TRUE(visit().sound.ansi_sound);
  EXPECT_TRUE(visit().sound.local_sound);
  // Both the demonstration and the confirmation play on the local speaker.
  EXPECT_EQ(tunes(), (std::vector<std::string>{"MFT64L64O5CDP32CDP32CDP16",
                                               "MFT96O4L32P32CP64CP64CP64L16EP64L32CP64L12E"}));
  EXPECT_TRUE(screen_shows("What name shall you be known by M'Lady? -=> "));
  EXPECT_TRUE(screen_shows("\"Queen Sheila\" Is this OK? [y/N] -=> Y"));
}

TEST_F(Introduction, SoundQuestion) {
  struct Case {
    bool on_line;
    std::vector<std::string> keys;  // after the key that ends the wait
    int demos;                      // times tune 1 and the two lines came
    bool confirmed;                 // tune 7 played
    bool ansi, local;               // the switches afterwards
  } cases[] = {
      {false, {"Y"}, 1, true, true, true},      {false, {"\r", "Y"}, 2, true, true, true},
      {false, {"N"}, 1, false, false, false},   {false, {"\r", "n"}, 2, false, false, false},
      {false, {"x", "y"}, 1, true, true, true},  // another key asks again, without the tune
      {true, {"Y"}, 1, true, true, false},      {true, {"\r", "\r", "Y"}, 3, true, true, false},
      {true, {"N"}, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.on_line ? "remote" : "local") << " answers "
                                      << ::testing::PrintToString(c.keys));
    caller(c.on_line);
    answers({" "});
    answers(c.keys);
    ASSERT_EQ(run_intro(), Outcome::script_ended);  // at the title question
    EXPECT_EQ(visit().sound.ansi_sound, c.ansi);
    EXPECT_EQ(visit().sound.local_sound, c.local);
    const size_t questions = c.keys.size();
    if (c.on_line) {
      // The caller's terminal gets the music; the local speaker stays silent.
      EXPECT_TRUE(tunes().empty());
      EXPECT_EQ(count(sent(), demo), static_cast<size_t>(c.demos));
      EXPECT_EQ(count(sent(), confirm_tune), c.confirmed ? 1u : 0u);
      if (c.confirmed) {
        EXPECT_NE(sent().find("Y\r\n" + confirm_tune), std::string::npos);
      }
      EXPECT_EQ(count(sent_text(), heard_line + "\r\n" + saw_line + "\r\n"),
                static_cast<size_t>(c.demos));
      EXPECT_EQ(count(sent_text(), sound_prompt), questions);
    } else {
      std::vector<std::string> expected(c.demos, "MFT64L64O5CDP32CDP32CDP16");
      if (c.confirmed) expected.push_back("MFT96O4L32P32CP64CP64CP64L16EP64L32CP64L12E");
      EXPECT_EQ(tunes(), expected);
      EXPECT_EQ(count(screen_text(), heard_line + "\n" + saw_line + "\n"),
                static_cast<size_t>(c.demos));
      // (the screen keeps no trailing blank after an empty answer)
      EXPECT_EQ(count(screen_text(), "Do you want the ANSI sound effects? [Y/N] -=>"), questions);
    }
  }
}

TEST_F(Introduction, KingOrQueen) {
  struct Case {
    std::vector<std::string> keys;
    std::string title, address, echo;
  } cases[] = {
      {{"K"}, "King ", " sire", "K"},
      {{"k"}, "King ", " sire", "K"},  // lower case taken and echoed in upper case
      {{"Q"}, "Queen ", " M'Lady", "Q"},
      {{"x", "\r", "1", "q"}, "Queen ", " M'Lady", "Q"},  // anything else asks again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    caller(true);
    answers({" ", "N"});
    answers(c.keys);
    ASSERT_EQ(run_intro(), Outcome::script_ended);  // at the name question
    EXPECT_EQ(visit().profile.ruler_title, c.title);
    EXPECT_EQ(visit().profile.form_of_address, c.address);
    EXPECT_EQ(count(sent_text(), "\r\n" + title_prompt), c.keys.size());
    EXPECT_NE(sent_text().find(title_prompt + c.echo + "\r\n"), std::string::npos);
    EXPECT_NE(sent_text().find("What name shall you be known by" + c.address + "? -=> "),
              std::string::npos);
  }
}

TEST_F(Introduction, NameToBeKnownBy) {
  struct Case {
    std::string first, last, title_key, typed;
    std::string ruler_name;
  } cases[] = {
      // 30 letters: "King " leaves room for 18 of them, "Queen " for 17.
      {"Bob", "Stone", "K", "abcdefghijklmnopqrstuvwxyzabcd\r", "King Abcdefghijklmnopqr"},
      {"Bob", "Stone", "Q", "abcdefghijklmnopqrstuvwxyzabcd\r", "Queen Abcdefghijklmnopq"},
      {"Bob", "Stone", "K", "   lORD   bEN  \r", "King Lord Ben"},
      {"Ann", "Lee", "Q", "\r", "Queen Ann Lee"},
      {"Kim", "", "K", "\r", "King Kim "},  // no last name: the blank stays
      {"Bob", "Stone", "K", "\r", "King Bob Stone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    caller(true, c.first, c.last);
    answers({" ", "N", c.title_key, c.typed, "Y"});
    ASSERT_EQ(run_intro(), Outcome::finished);
    EXPECT_EQ(visit().profile.ruler_name, c.ruler_name);
    EXPECT_LE(visit().profile.ruler_name.size(), 23u);
    EXPECT_NE(sent_text().find("\"" + c.ruler_name + "\" Is this OK? [y/N] -=> Y\r\n"),
              std::string::npos);
  }
}

TEST_F(Introduction, NameAskedAgainUntilConfirmed) {
  caller(true);
  answers({" ", "N", "K", "Bob\r", "N", "Ann\r", "\r", "Kim\r", "x", "y"});
  ASSERT_EQ(run_intro(), Outcome::finished);
  EXPECT_EQ(visit().profile.ruler_name, "King Kim");
  const std::string text = sent_text();
  EXPECT_EQ(count(text, "What name shall you be known by sire? -=> "), 3u);
  EXPECT_NE(text.find("\"King Bob\" Is this OK? [y/N] -=> N\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"King Ann\" Is this OK? [y/N] -=> \r\n"), std::string::npos);
  EXPECT_EQ(count(text, "\"King Kim\" Is this OK? [y/N] -=> "), 2u);  // "x" asks again
}

TEST_F(Introduction, CallerWhoHangsUpIsLetGoAtTheNextQuestion) {
  struct Case {
    std::vector<std::string> keys;  // answered before the caller hangs up
    std::string never_shown;        // the question after the one he hung up at
  } cases[] = {
      {{" "}, title_prompt},                                          // at the sound question
      {{" ", "N"}, "What name shall you be known by"},                // at King or Queen
      {{" ", "Y", "K"}, "What name shall you be known by"},           // typing the name
      {{" ", "N", "Q", "Ann\r"}, "What name shall you be known by"},  // at "Is this OK?"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    caller(true);
    answers(c.keys);
    line().drop_on_next_answer = true;
    ASSERT_EQ(run_intro(), Outcome::program_ended);
    EXPECT_EQ(end_status, 0);
    EXPECT_TRUE(visit().in.carrier_lost);
    std::string screen = screen_text();
    size_t dropped = screen.find("(**CARRIER DROPPED**)");
    ASSERT_NE(dropped, std::string::npos);
    EXPECT_EQ(screen.find(c.never_shown, dropped), std::string::npos);
  }
}

TEST_F(Introduction, CarrierLostDuringTheWelcome) {
  caller(true);
  line().carrier_drop_at = clock().absolute + 3;  // during the six-second pause
  ASSERT_EQ(run_intro(), Outcome::program_ended);
  EXPECT_EQ(end_status, 0);
  // The rules went on locally only, the key wait did not wait, and the program ended at the
  // sound question without playing the demonstration.
  EXPECT_TRUE(screen_shows("month. Good Luck!"));
  EXPECT_EQ(sent().find("The object of"), std::string::npos);
  EXPECT_EQ(sent().find(demo), std::string::npos);
  EXPECT_FALSE(screen_shows(heard_line));
  EXPECT_TRUE(tunes().empty());
}

}  // namespace
}  // namespace dvs::testing
