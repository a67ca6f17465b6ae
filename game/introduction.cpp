/*
 * Runs the opening of a visit in one fixed order: a new game, two pages of text, then three
 * questions that set the sound switches and the ruler's title, form of address and name. Answers
 * go straight into the shared visit() state. The name question puts the form of address in its
 * prompt and the title before the name, so the title has to be settled first. Each question
 * repeats until its answer is accepted and checks for a lost carrier at the start of each pass,
 * which ends the program by exception.
 */
#include "game/introduction.h"

#include <string>

#include "game/new_game.h"
#include "game/state.h"
#include "host/control.h"
#include "host/input.h"
#include "host/output.h"
#include "host/sound.h"
#include "host/startup.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// The limit counts the title too: "King " leaves 18 characters for the name, "Queen " 17.
constexpr size_t ruler_name_length = 23;

// A caller who hung up is let go without a word at the next profile question.
void end_if_carrier_lost() {
  if (visit().in.carrier_lost) throw ProgramEnd{exit_status::ok};
}

void welcome() {
  for (int i = 0; i < 5; ++i) blank_line();
  print_centred("Welcome to Dravons and Slingards " + visit().run.first_name + "!");
  blank_line();
  print_centred(version_line);
  blank_line();
  static constexpr const char* credits[] = {
      "A door game of kastles, armies, dravons and slingards",
      "Written by the authors of DVS for bulletin board systems",
      "King Computer's strategy by the same hands, tested over many games",
      "Free for every board and every caller to enjoy",
      "Thank you for playing, and long may your kastle stand!",
  };
  for (const char* credit : credits) {
    print_centred(credit);
    blank_line();
  }
  print_centred("Running on " + visit().run.bbs_name + " courtesy of " +
                joined_name(visit().run.sysop_first_name, visit().run.sysop_last_name) + ".");
  blank_line();
  blank_line();
}

// The bright flag lasts for one print only, so it is set again before each line, while text_colour
// holds until it is changed.
void print_bright(const std::string& text) {
  visit().out.bright = true;
  print_line(text);
}

void rules() {
  visit().out.text_colour = 3;
  for (int i = 0; i < 3; ++i) blank_line();
  print_bright("The object of Dravons & Slingards is to defeat King Computer. There are 3");
  print_bright("ways to do this. You may destroy his kastle, defeat his army or have him");
  print_bright("assassinated. If this sounds easy to you " + visit().run.first_name +
               ", you should be warned that");
  print_bright("King Computer is no push over!");

  visit().out.text_colour = 7;
  blank_line();
  blank_line();
  print_bright("Although it may seem that the game is rigged, the odds are exactly even.");
  print_bright("A LOT of work and thousands of games have gone into making King Computer");
  print_bright("as smart as possible. It's you against him. Play carefully!!");

  blank_line();
  blank_line();
  visit().out.text_colour = 2;
  print_bright("You each will recieve one point for every soldier killed, one point for every");
  print_bright("kastle point destroyed and 1,000 points for each guard passed by an assassin");
  print_bright("when successful. The loser loses their points. The scoreboard resets every");
  print_bright("month. Good Luck!");
  for (int i = 0; i < 3; ++i) blank_line();
}

// Plays the demonstration until the caller says yes or no; Enter hears it again.
void sound_question() {
  visit().in.input_text.clear();
  visit().out.text_colour = 2;
  std::string answer;
  do {
    end_if_carrier_lost();
    // The switches are set before the tune because it goes out through them: a remote caller's
    // terminal gets it while the local speaker stays silent.
    visit().sound.ansi_sound = true;
    visit().sound.local_sound = visit().run.local_mode;
    play_tune(1);
    blank_line();
    print_line("If your terminal supports ANSI sound, you just heard some.");
    print_line("If it doesnt, you just saw some wierd characters.");
    blank_line();
    visit().out.bright = true;
    visit().in.yes_no_prompt = "Do you want the ANSI sound effects? [Y/N] -=> ";
    // Keys other than Y, N and Enter are dealt with inside ask_yes_no(), so "x" then "y" plays the
    // demonstration once, while Enter comes back here and plays it again.
    answer = ask_yes_no();
  } while (answer != "Y" && answer != "N");
  if (answer == "Y") {
    play_tune(7);
  } else {
    visit().sound.ansi_sound = false;
    visit().sound.local_sound = false;
  }
}

void title_question() {
  visit().in.input_text.clear();
  std::string key;
  do {
    end_if_carrier_lost();
    blank_line();
    visit().out.bright = true;
    print_prompt("Art thou a [K] King or a [Q] Queen? -=> ");
    key = read_key();
  } while (key != "K" && key != "Q");
  if (key == "K") {
    visit().profile.ruler_title = "King ";
    visit().profile.form_of_address = " sire";
  } else {
    visit().profile.ruler_title = "Queen ";
    visit().profile.form_of_address = " M'Lady";
  }
}

void name_question() {
  visit().in.input_text.clear();
  std::string answer;
  do {
    end_if_carrier_lost();
    blank_line();
    visit().out.bright = true;
    print_prompt("What name shall you be known by" + visit().profile.form_of_address + "? -=> ");
    std::string name = read_line();
    proper_case(name);
    // Not joined_name: a ruler named after a caller with no last name keeps the blank after it.
    if (name.empty()) name = visit().run.first_name + " " + visit().run.last_name;
    // Stored before it is confirmed, so the prompt shows the name exactly as cut: "King " and 30
    // letters make 35 characters, of which 23 stay. A refused name is overwritten on the next
    // pass.
    visit().profile.ruler_name = (visit().profile.ruler_title + name).substr(0, ruler_name_length);
    blank_line();
    visit().out.bright = true;
    visit().in.yes_no_prompt = "\"" + visit().profile.ruler_name + "\" Is this OK? [y/N] -=> ";
    answer = ask_yes_no();
  } while (answer != "Y");
}

}  // namespace

void introduction() {
  new_game();
  welcome();
  draw_status_row();
  // A carrier lost in this pause does not stop the rules, which go on locally; the key wait then
  // does not hold, and sound_question() ends the program before its demonstration.
  pause(6);
  rules();
  wait_key();
  sound_question();
  title_question();
  name_question();
}

}  // namespace dvs
