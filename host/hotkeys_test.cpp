// The sysop's keys on the fake machine: F4's sound switches, F5's ending from every wait and in
// the middle of a visit, and chat: its texts, colours and exact bytes, word wrap, either side
// ending it, the time given back, an interrupted answer, a lost carrier and a caller's control
// bytes.
#include <functional>
#include <string>
#include <vector>

#include "game/visit.h"
#include "host/control.h"
#include "host/input.h"
#include "host/output.h"
#include "records/statistics.h"
#include "tests/fixture.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

using namespace std::string_literals;

constexpr int esc = 27;

class Hotkeys : public DoorTest {
 protected:
  // A caller on the line (or the sysop alone) named Ann Lee, on the board of Sysop Smith.
  void caller(bool on_line, bool colour = true) {
    install(on_line);
    visit().run.colour_on = colour;
    visit().run.first_name = "Ann";
    visit().run.last_name = "Lee";
    visit().run.full_name = "Ann Lee";
    visit().run.sysop_first_name = "Sysop";
    visit().run.sysop_last_name = "Smith";
  }

  // The first row of the scrolling part showing `text`, or 0.
  int row_of(const std::string& text) const {
    for (int r = 1; r <= 24; ++r)
      if (fake->screen.row_text(r).find(text) != std::string::npos) return r;
    return 0;
  }
  std::string trimmed_row(int r) const {
    std::string row = fake->screen.row_text(r);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  // The lines sent to the caller from the greeting to the end of chat (neither included), colour
  // taken out. The last is the one the blank line before the end finished.
  std::vector<std::string> chat_lines_sent() const {
    std::vector<std::string> lines = sent_lines(), chat;
    bool in = false;
    for (const std::string& l : lines) {
      if (l == "Chat mode terminated") break;
      if (in) chat.push_back(l);
      if (l.rfind("Hi Ann!", 0) == 0) in = true;
    }
    return chat;
  }
  // Every cell of rows 1-24 holds a printable character.
  void expect_only_printable_cells() const {
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) {
        int ch = fake->screen.cell(r, c).ch;
        ASSERT_TRUE(ch >= 32 && ch <= 126) << "row " << r << " column " << c << ": " << ch;
      }
  }
};

TEST_F(Hotkeys, F4SwitchesTheLocalSpeakerAndLocallyTheCallersSoundToo) {
  struct Case {
    bool remote;
    bool ansi_before, local_before;
    bool ansi_after, local_after;
  };
  const Case cases[] = {
      {false, false, false, true, true}, {false, true, true, false, false},
      {false, true, false, true, true},  {true, true, false, true, true},
      {true, true, true, true, false},   {true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "remote " << c.remote << ", ansi " << c.ansi_before
                                      << ", local " << c.local_before);
    caller(c.remote, false);
    visit().sound = {c.ansi_before, c.local_before};
    keyboard().script.answer_keys({'x', keys::f4, 13});
    EXPECT_EQ(read_line(), "x");
    EXPECT_EQ(visit().sound.ansi_sound, c.ansi_after);
    EXPECT_EQ(visit().sound.local_sound, c.local_after);
    // Nothing is shown for it on either side.
    EXPECT_EQ(screen_lines(), std::vector<std::string>{"x"});
    if (c.remote) {
      EXPECT_EQ(sent(), "x\r\n");
    }
  }
}

TEST_F(Hotkeys, F5EndsTheVisitAtOnceFromEveryWait) {
  struct Case {
    const char* wait;
    std::function<void()> run;
    std::string typed;  // by the caller before F5
    std::string shown;  // what the wait itself had shown before F5
  };
  const Case cases[] = {
      {"read_line", [] { read_line(); }, "ab", "ab"},
      {"read_key", [] { read_key(); }, "", ""},
      {"pause", [] { pause(30); }, "", ""},
      {"wait_key", [] { wait_key(); }, "", "*[ Press any Key ]*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    caller(true, false);
    double start = clock().absolute;
    line().script.at(start + 1, c.typed);
    keyboard().script.at_keys(start + 2, {keys::f5});
    line().script.at(start + 3, "c\r");
    try {
      c.run();
      ADD_FAILURE() << "the visit went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 0);
    }
    EXPECT_NEAR(clock().absolute, start + 2, 0.01);
    EXPECT_EQ(sent(), c.shown);
    if (c.shown.empty()) {
      EXPECT_TRUE(screen_lines().empty());
    } else {
      EXPECT_EQ(screen_lines(), std::vector<std::string>{c.shown});
    }
  }
}

TEST_F(Hotkeys, ChatColoursOnTheScreenAndTheExactBytesTheCallerGets) {
  caller(true);
  // F10 while a line is read; the sysop says "Hi", the caller "Yo" and Enter, the sysop ESC.
  keyboard().script.answer_keys({keys::f10});
  keyboard().script.answer("Hi");
  keyboard().script.answer("");
  keyboard().script.answer("\x1b");
  line().script.answer("");
  line().script.answer("");
  line().script.answer("Yo\r");
  EXPECT_EQ(read_line(), "");

  EXPECT_EQ(sent(),
            "\x1b[0;36;40m\r\n\r\n"
            "\x1b[0;32;40;1mHi Ann!  This is Sysop Smith,\r\n"
            "\x1b[0;36;40;1mH\x1b[0;36;40;1mi"
            "\x1b[0;33;40;1mY\x1b[0;33;40;1mo"
            "\x1b[0;33;40m\r\n"
            "\x1b[0;36;40m\r\nChat mode terminated\r\n"
            "\r\n");
  // The sysop's own line is his alone, blinking yellow, two rows down.
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Sysop - Hit ESC to exit chat mode",
                                                      "Hi Ann!  This is Sysop Smith,", "HiYo",
                                                      "Chat mode terminated"}));
  EXPECT_EQ(row_of("Sysop - Hit ESC"), 3);
  EXPECT_EQ(screen().cell(3, 1).colour, 14 + 16);
  int hi = row_of("Hi Ann!");
  EXPECT_EQ(hi, 6);
  EXPECT_EQ(screen().cell(hi, 1).colour, 2 + 8);  // bright green
  // Bright cyan for the sysop's typing, yellow for the caller's.
  const int typed_colours[] = {11, 11, 14, 14};
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(screen().cell(hi + 1, c).colour, typed_colours[c - 1]);
  EXPECT_EQ(screen().cell(row_of("Chat mode terminated"), 1).colour, 3);
  // The chat hands back in the colour of the last typing.
  EXPECT_EQ(visit().out.text_colour, 6);
}

TEST_F(Hotkeys, ChatWrapsLongLinesAndAtABlankNearTheEnd) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> lines;  // as the caller receives them
  };
  const std::string a69(69, 'a'), a68(68, 'a');
  const Case cases[] = {
      {"a line without blanks breaks after column 79",
       std::string(85, 'x'),
       {std::string(79, 'x'), std::string(6, 'x')}},
      {"exactly 79 characters", std::string(79, 'x'), {std::string(79, 'x'), ""}},
      {"a blank at column 70 ends the line", a69 + " b", {a69 + " ", "b"}},
      {"a blank at column 69 does not", a68 + " b", {a68 + " b"}},
      {"a blank near the end after a long word",
       std::string(75, 'w') + " next",
       {std::string(75, 'w') + " ", "next"}},
      {"Enter starts a new line, Backspace erases", "ab\rcd\bx", {"ab", "cd\b \bx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caller(true, false);
    keyboard().script.answer_keys({keys::f10});
    keyboard().script.answer(c.typed + "\x1b");
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(chat_lines_sent(), c.lines);
    // The local screen breaks its rows at the same places.
    int first = row_of("Hi Ann!") + 1;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      std::string expected = c.lines[i];
      if (size_t bs = expected.find('\b'); bs != std::string::npos)
        expected = expected.substr(0, bs - 1) + expected.substr(bs + 3);
      expected = expected.substr(0, expected.find_last_not_of(' ') + 1);
      EXPECT_EQ(trimmed_row(first + static_cast<int>(i)), expected) << "row " << i;
    }
  }
}

// A chat that interrupted a key wait asks its question again and waits for the caller's own
// key: nothing is answered for him, not the next line read either.
TEST_F(Hotkeys, EscapeFromEitherSideEndsChatAndTheKeyIsAskedForAgain) {
  struct Case {
    const char* who;
    bool sysop;
  };
  for (const Case& c : {Case{"the sysop", true}, Case{"the caller", false}}) {
    SCOPED_TRACE(c.who);
    caller(true);
    visit().in.input_text = "D";
    visit().in.type_ahead = "5\r";  // typed before the chat: dropped by it
    visit().out.text_colour = 5;
    print_prompt("Fire at the [M] Men or the [K] Kastle? [M/K] -=> ");
    keyboard().script.answer_keys({keys::f10});
    line().script.answer("");
    (c.sysop ? keyboard().script : line().script).answer("ok\x1b");
    if (c.sysop) line().script.answer("");
    // After the chat the question is asked again, in its colour, and waits for its key.
    line().script.answer("m");
    EXPECT_EQ(read_key(), "M");
    EXPECT_TRUE(screen_shows("Chat mode terminated"));
    EXPECT_NE(sent_text().find("ok\r\nChat mode terminated\r\nFire at the [M] Men or the [K] "
                               "Kastle? [M/K] -=> M\r\n"),
              std::string::npos)
        << sent_text();
    EXPECT_EQ(screen().cell(row_of("Chat mode terminated") + 1, 1).colour, 5);
    // Escape itself is shown on neither side.
    EXPECT_EQ(sent_text().find('\x1b'), std::string::npos) << sent_text();
    expect_only_printable_cells();
    EXPECT_EQ(visit().in.line_deadline, whole_second() + 240);
    // Nothing is left to answer the next line read: it waits for the caller.
    EXPECT_EQ(visit().in.type_ahead, "");
    line().script.answer("12\r");
    EXPECT_EQ(read_line(), "12");
  }
}

TEST_F(Hotkeys, ChatCanBeHeldFromEveryWait) {
  struct Case {
    const char* wait;
    std::function<std::string()> run;
    std::string result;
    double ends_after;  // seconds: a line read ends with the chat, the others on the next key
  };
  const Case cases[] = {
      {"read_line", [] { return read_line(); }, "", 2},
      {"read_key", [] { return read_key(); }, "Y", 3},
      {"pause",
       [] {
         pause(60);
         return std::string("-");
       },
       "-", 3},
      {"wait_key",
       [] {
         wait_key();
         return std::string("-");
       },
       "-", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    caller(true, false);
    fake->end_when_script_ends = false;
    double start = clock().absolute;
    keyboard().script.at_keys(start + 1, {keys::f10});
    line().script.at(start + 2, "hello\x1b");
    line().script.at(start + 3, "y");
    EXPECT_EQ(c.run(), c.result);
    EXPECT_TRUE(screen_shows("Sysop - Hit ESC to exit chat mode"));
    EXPECT_NE(
        sent_text().find("Hi Ann!  This is Sysop Smith,\r\nhello\r\nChat mode terminated\r\n"),
        std::string::npos)
        << sent_text();
    EXPECT_NEAR(clock().absolute, start + c.ends_after, 0.01);
  }
}

// The sysop goes while he chats (his watcher detaches or dies, and no terminal here has him):
// the chat ends as his Escape would, and the caller gets his time back and goes on.
TEST_F(Hotkeys, AChatEndsWhenTheSysopGoes) {
  caller(true, false);
  fake->end_when_script_ends = false;
  double start = clock().absolute;
  visit().run.end_time = clock().seconds() + 30 * 60;
  keyboard().script.at_keys(start + 1, {keys::f10});
  line().script.at(start + 2, "hello");
  line().script.at(start + 20, "y");
  line().script.at(start + 60, "\x1bn");  // were the chat still on, the caller would end it
  fake->responder = [&]() -> std::optional<std::string> {
    if (clock().absolute >= start + 5) fake->sysop_at_keys = false;
    return std::nullopt;
  };
  EXPECT_EQ(read_key(), "Y");
  EXPECT_NE(sent_text().find("hello\r\nChat mode terminated\r\n"), std::string::npos)
      << sent_text();
  // The chat ended when the sysop went, five seconds in: its four seconds were given back, the
  // fifteen the caller then took over his key were not.
  EXPECT_NEAR(visit().run.end_time - clock().seconds(), 30 * 60 - 1 - 15, 1.01);
}

TEST_F(Hotkeys, TenMinutesOfChatDoNotShortenTheCallersTime) {
  caller(true);
  double t = clock().seconds();
  visit().run.end_time = t + 30 * 60;
  keyboard().script.answer_keys({keys::f10});
  keyboard().script.at(clock().absolute + 600, "\x1b");
  // Ten minutes is far past the line's inactivity limit too: chat has none.
  EXPECT_EQ(read_line(), "");
  EXPECT_NEAR(clock().seconds() - t, 600, 1.01);
  EXPECT_NEAR(visit().run.end_time - clock().seconds(), 30 * 60, 1.01);
  EXPECT_GE(value_of(visit().run.time_left), 29);
}

TEST_F(Hotkeys, TheTimeLimitStillEndsTheVisitWhenChatStartsANewLine) {
  caller(true, false);
  visit().run.end_time = clock().seconds() + 30;
  keyboard().script.answer_keys({keys::f10});
  keyboard().script.at(clock().absolute + 40, "\r");
  EXPECT_THROW(read_line(), ProgramEnd);
  EXPECT_NE(sent().find(" *** !!! TIME LIMIT EXCEEDED !!! ***\r\n\a\a\a\r"), std::string::npos);
  EXPECT_FALSE(screen_shows("Chat mode terminated"));
}

TEST_F(Hotkeys, AQuantityInterruptedByChatIsAnsweredEmpty) {
  caller(true, false);
  line().script.answer("12");
  keyboard().script.answer("");
  // The caller's 5 right behind his ESC is read by the same poll that saw the chat: it goes
  // with the 12.
  line().script.answer(
      "ok\x1b"
      "5");
  keyboard().script.answer_keys({keys::f10});
  EXPECT_EQ(read_number(), "");
  EXPECT_EQ(visit().in.input_text, "");
  EXPECT_TRUE(visit().in.input_line.empty());
  EXPECT_TRUE(visit().in.type_ahead.empty());
  // What had been typed was shown, then dropped.
  EXPECT_EQ(sent_lines().front(), "12");
}

TEST_F(Hotkeys, ALostCarrierEndsChatWithoutItsClosingSteps) {
  caller(true, false);
  double end_time = visit().run.end_time;
  line().script.answer("ab");
  keyboard().script.answer("");
  line().script.answer("hi");
  keyboard().script.answer_keys({keys::f10});
  line().carrier_drop_at = clock().absolute + 5;
  // The interrupted read ends with what was typed before the chat.
  EXPECT_EQ(read_line(), "ab");
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_TRUE(visit().run.local_mode);
  EXPECT_TRUE(screen_shows("(**CARRIER DROPPED**) Returning to bbs!"));
  EXPECT_FALSE(screen_shows("Chat mode terminated"));
  EXPECT_EQ(visit().run.end_time, end_time);
  EXPECT_TRUE(visit().in.type_ahead.empty());
}

TEST_F(Hotkeys, ACallersControlBytesAndEscapeSequencesNeverReachTheScreen) {
  caller(true);
  keyboard().script.answer_keys({keys::f10});
  // Bell, form feed, line feed, 8-bit CSI, Ctrl-], NUL, bytes above 126, Delete (which erases),
  // and an escape sequence, whose ESC ends the chat.
  line().script.answer(
      "a\x07"
      "b\x0c\n\x9b"
      "2J\x1d"
      "\0"
      "\xff\x80"
      "c\x7f"
      "d\x1b[31mX"s);
  EXPECT_EQ(read_line(), "");
  int typed = row_of("Hi Ann!") + 1;
  EXPECT_EQ(trimmed_row(typed), "ab2Jd");
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(screen().cell(typed, c).colour, 14) << "column " << c;
  EXPECT_EQ(screen().bells(), 0);
  expect_only_printable_cells();
  EXPECT_FALSE(screen_shows("31m"));
  // The caller's own echo is cleaned the same way; Delete erased as Backspace does.
  std::string text = sent_text();
  size_t from = text.find("Smith,\r\n") + 8;
  EXPECT_EQ(text.substr(from, text.find("\r\n", from) - from), "ab2Jc\b \bd");
}

// A board that writes the sysop's one-word handle leaves his last name empty: the greeting has
// no blank before its comma, for the caller and on the screen.
TEST_F(Hotkeys, TheChatGreetingJoinsAOneWordSysopWithoutABlank) {
  const struct {
    std::string first, last, greeting;
  } cases[] = {
      {"Peersysop", "", "Hi Ann!  This is Peersysop,"},
      {"Sysop", "Smith", "Hi Ann!  This is Sysop Smith,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.greeting);
    caller(true, false);
    visit().run.sysop_first_name = c.first;
    visit().run.sysop_last_name = c.last;
    keyboard().script.answer_keys({keys::f10});
    keyboard().script.answer("\x1b");
    line().script.answer("");
    EXPECT_EQ(read_line(), "");
    EXPECT_NE(sent().find("\r\n" + c.greeting + "\r\n"), std::string::npos) << sent();
    EXPECT_NE(row_of(c.greeting), 0);
  }
}

TEST_F(Hotkeys, InsideChatF4StillWorksAndF10OpensNoSecondChat) {
  caller(false);
  keyboard().script.answer_keys({keys::f10});
  keyboard().script.answer_keys({'a', keys::f10, keys::f4, keys::other_special, 'b', esc});
  EXPECT_EQ(read_line(), "");
  EXPECT_TRUE(visit().sound.local_sound);
  EXPECT_TRUE(visit().sound.ansi_sound);
  EXPECT_EQ(screen_lines(), (std::vector<std::string>{"Sysop - Hit ESC to exit chat mode",
                                                      "Hi Ann!  This is Sysop Smith,", "ab",
                                                      "Chat mode terminated"}));
}

// A whole visit on the local console: the first game is quit and recorded, the second is under
// way when the sysop presses F5.
class HotkeysInAVisit : public RecordsTest {};

TEST_F(HotkeysInAVisit, F5EndsTheVisitAndRecordsNothingOfTheGameUnderWay) {
  visit().run.first_name = "Bob";
  visit().run.last_name = "Stone";
  visit().run.full_name = "Bob Stone";
  visit().run.bbs_name = "DOS";
  visit().run.sysop_first_name = "Your";
  visit().run.sysop_last_name = "Computer";
  int prompts = 0;
  std::vector<std::string> shown_at_f5;
  fake->responder = [&]() -> std::optional<std::string> {
    std::string row = screen().row_text(screen().row());
    auto at = [&](const char* q) { return row.find(q) != std::string::npos; };
    if (at("[ Press any Key ]")) return " ";
    if (at("ANSI sound effects?")) return "n";
    if (at("King or a [Q] Queen?")) return "k";
    if (at("What name shall you be known by")) return "Bob\r";
    if (at("Is this OK?")) return "y";
    if (at("Are you SURE?")) return "y";
    if (at("Play again?")) return "y";
    if (at("for Help -=> ")) {
      if (++prompts == 1) return "q";
      shown_at_f5 = screen_lines();
      keyboard().script.answer_keys({keys::f5});
      return std::nullopt;
    }
    return std::nullopt;
  };
  try {
    run_visit();
    ADD_FAILURE() << "the visit ended by itself";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  fake->responder = nullptr;
  ASSERT_EQ(prompts, 2);
  // Nothing more was shown.
  EXPECT_EQ(screen_lines(), shown_at_f5);
  // The first game stands in the records, whole; the second is nowhere.
  UserStats stats = parse_user_stats(contents(record_files::user_stats));
  ASSERT_EQ(stats.records.size(), 1u);
  EXPECT_EQ(stats.records[0].name, "Bob Stone");
  EXPECT_EQ(stats.records[0].wins, 0);
  EXPECT_EQ(stats.records[0].losses, 1);
  std::string board = contents(record_files::this_month);
  EXPECT_NE(board.find("Bob Stone"), std::string::npos) << board;
  EXPECT_EQ(board.substr(board.size() - 2), "\r\n");
  for (const std::string& name : folder()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
}  // namespace dvs::testing
