// The shortest, longest and last game, the visit's tally and the play-again question.
#pragma once

#include <string>

namespace dvs {

// Records the game's length and asks to play again. True: a new game has been set up and the
// turn cycle goes on; false: the farewell has been shown and the visit is over.
bool game_records_and_play_again();

// One game of the records file: its length in months, winner and loser.
struct GameRecord {
  float length = 0;
  std::string winner = "NOONE";
  std::string loser = "NOONE";
};

// The records file "DVS.dat"; a missing or empty file stands for these values.
struct GameRecords {
  GameRecord shortest{999999};
  GameRecord longest{0};
  GameRecord last{0};
};

GameRecords parse_game_records(const std::string& text);
std::string game_records_text(const GameRecords& records);

}  // namespace dvs
