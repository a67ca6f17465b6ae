// The shortest, longest and last game, the visit's tally and the play-again question.
#pragma once

#include <string>
#include <vector>

#include "records/files.h"

namespace dvs {

// The end of a game: its statistics, this month's scoreboard and its length in the game
// records, written under one holding of the records lock; then the closing message, the
// scoreboard, the records and the visit's tally shown, and the question to play again. True: a
// new game has been set up and the turn cycle goes on; false: the farewell has been shown and
// the visit is over.
bool record_game_and_play_again();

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

// The longest game the file keeps, in months: the length's number text keeps seven digits.
constexpr double max_game_length = 9999999;

// Reads the nine lines. A game whose length is not a whole number from 1 to max_game_length
// is left out (its three lines are listed in `skipped` when given) and keeps the values of a
// missing file; so do the lines a short file lacks.
GameRecords parse_game_records(const std::string& text,
                               std::vector<SkippedLine>* skipped = nullptr);
std::string game_records_text(const GameRecords& records);

// What recording a game's length found and made.
struct RecordedLength {
  GameRecords before, after;
  bool shortest = false, longest = false;  // the game set the record
};

// Writes the game's length into the game records; the caller holds the records lock.
RecordedLength record_game_length();

// Shows what record_game_length found and made and the visit's tally, and asks to play again;
// true and false as record_game_and_play_again.
bool show_game_records_and_play_again(const RecordedLength& recorded);

}  // namespace dvs
