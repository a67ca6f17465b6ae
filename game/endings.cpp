// The endings: the story of how the war was won or lost, its tunes, and the final status
// screen of the game. A confirmed quit shows none of it.
#include "game/endings.h"

#include <initializer_list>
#include <string>

#include "game/state.h"
#include "game/turn_cycle.h"
#include "host/input.h"
#include "host/output.h"
#include "host/sound.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// Every line of a story is bright.
void story(std::initializer_list<const char*> lines) {
  // The flag is set again for each line, so no line depends on what print_line() leaves behind.
  for (const char* line : lines) {
    visit().out.bright = true;
    print_line(line);
  }
}

void tune_times(int tune, int times) {
  for (int i = 0; i < times; ++i) play_tune(tune);
}

// The three stories are separate tests, not alternatives, so several can be told in one ending.
// The assassin's is chosen by elimination: he appears when both the army and the kastle are above
// 0. The other two test for less than 1 and the strengths can be fractions, so 0.5 soldiers with a
// standing kastle brings the assassin's story and then the army's.
void victory() {
  if (war().computer.soldiers > 0 && war().computer.kastle_points > 0) {
    blank_line();
    story({"Stealthily, quietly, your assassin creeps into the inner chambers of King",
           "Computer and pours a small vial of colorless fluid into a goblet which sits",
           "upon King Computer's banquet table. During dinner, he suddenly clutches his",
           "throat and tumbles backward off of his seat."});
    play_tune(1);
    tune_times(4, 5);
    pause(1);
    play_tune(8);
  }
  if (war().computer.kastle_points < 1) {
    blank_line();
    story({"A great cloud of dust and debris flies into the air after your final volley.",
           "King Computer, outside in his gardens, stares in disbelief and horror as his",
           "kastle disintegrates into a jagged mound of wood and stone."});
    tune_times(4, 5);
  }
  if (war().computer.soldiers < 1) {
    blank_line();
    story({"King Computer's army lay in ruins upon the battle field. With noone left",
           "to defend his kingdom, he mounts a swift steed and escapes into the night."});
    // The pauses sit inside the test as well, so a silent game goes straight on to the next line.
    // With sound, five rounds of three make 15 tunes and 0.9 seconds of pause a round.
    if (visit().sound.ansi_sound || visit().sound.local_sound) {
      for (int i = 0; i < 5; ++i) {
        play_tune(4);
        pause(0.2);
        play_tune(4);
        pause(0.2);
        play_tune(4);
        pause(0.5);
      }
    }
    story({"You smile in grim satisfaction at the hard-won spoils of victory!"});
  }
  blank_line();
  visit().out.bright = true;
  visit().out.blink = true;
  // The title brings its own trailing space, which is why none stands before "of".
  print_line("Hail to the new " + visit().profile.ruler_title + "of the empire!");
  play_tune(7);
}

// This is also where a game ends that nobody won, since endings() comes here whenever player_won
// is unset. As in victory(), the assassin needs both strengths above 0 and more than one story can
// follow.
void defeat() {
  if (war().player.soldiers > 0 && war().player.kastle_points > 0) {
    blank_line();
    story({"You wake up, for a second, and see King Computer's assassin standing",
           "over you with a grim smile. His hand thrusts his knife into your heart.",
           "You sink into the long and everlasting sleep."});
    play_tune(8);
  }
  if (war().player.kastle_points < 1) {
    blank_line();
    story({"You stare in dismay as your kastle shudders, and then disintegrates",
           "into a pile of rubble. Your last vision is of a massive roof beam",
           "as it comes crashing down towards you."});
    tune_times(4, 5);
    play_tune(8);
  }
  if (war().player.soldiers < 1) {
    blank_line();
    story({"The last of your soldiers lay slain upon the once green fields of",
           "your kingdom. Vultures are already decending. You comsume a chalice",
           "of poison laced wine as you hear the guttural voices of King Computer's",
           "soldiers smashing their way through your kastle gates."});
    // Five growing volleys: 5, 7, 9, 11 and 13 times.
    for (int k = 1; k <= 5; ++k) {
      tune_times(4, 2 * k + 3);
      if (visit().sound.ansi_sound) pause(1);
    }
    pause(0.5);
    play_tune(8);
  }
}

}  // namespace

// A quit returns before anything is changed, so game_over stays as it was. Otherwise the colour is
// chosen before the story, because story() sets only the brightness.
void endings() {
  if (war().game.player_quit) return;

  pause(3);
  if (war().game.player_won) {
    play_tune(7);
    visit().out.text_colour = 2;
    victory();
  } else {
    visit().out.text_colour = 1;
    defeat();
  }

  blank_line();
  // The key wait comes before the status screen, which would otherwise scroll the story away
  // unread.
  wait_key();
  blank_line();
  visit().out.text_colour = 6;
  war().game.game_over = true;
  draw_status_screen();
  blank_line();
}

}  // namespace dvs
