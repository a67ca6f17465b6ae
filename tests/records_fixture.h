// Tests of the record files: each test runs on a fresh in-memory folder of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/state.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/fixture.h"

namespace dvs::testing {

class RecordsTest : public DoorTest {
 protected:
  MemoryFiles& files() { return fake->fake_files(); }
  bool exists(const char* name) { return files().exists(name); }
  static std::string contents(const char* name) { return read_file(name); }
  static void write(const char* name, const std::string& text) { rewrite_file(name, text); }
  // The two halves of the end of a game, each under a holding of its own: the statistics and
  // the scoreboard, written and shown; the game records, written and shown, and play again.
  static void record_game() {
    std::string scoreboard;
    under_records_lock([&] { scoreboard = record_statistics(); });
    show_points_and_scoreboard(scoreboard);
  }
  static bool game_records_and_play_again() {
    RecordedLength recorded;
    under_records_lock([&] { recorded = record_game_length(); });
    return show_game_records_and_play_again(recorded);
  }
  // Records one game of `name`, as the end of a game does; every key wait is answered.
  void play(const std::string& name, bool won, float player_score, float computer_score,
            bool quit = false) {
    visit().run.full_name = name;
    war().game.player_won = won;
    war().game.player_quit = quit;
    war().player.score = player_score;
    war().computer.score = computer_score;
    fake->responder = [] { return std::optional<std::string>(" "); };
    record_game();
    fake->responder = nullptr;
  }
  UserStats stats() { return parse_user_stats(contents(record_files::user_stats)); }
  // The names in the folder, sorted.
  std::vector<std::string> folder() { return files().names(); }
  // The first row of the local screen showing a text, or 0; and the colour it shows in.
  int row_of(const std::string& text) const {
    for (int r = 1; r <= 24; ++r)
      if (fake->screen.row_text(r).find(text) != std::string::npos) return r;
    return 0;
  }
  int colour_of(const std::string& text) const {
    int r = row_of(text);
    if (r == 0) return -1;
    int c = static_cast<int>(fake->screen.row_text(r).find(text)) + 1;
    return fake->screen.cell(r, c).colour;
  }
  static int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      ++n;
    return n;
  }
};

}  // namespace dvs::testing
