/*
 * Turns the end of a game into the shortest, longest and last game on file, then shows them and
 * asks whether to go on. The file's text is parsed into three records, compared with the finished
 * game and written back whole. Both the old and the new records travel on in a RecordedLength, so
 * the display needs no second read of the file. Statistics and game records are written first,
 * under one lock; the screens that wait for the caller come after it.
 */
#include "records/game_records.h"

#include "game/new_game.h"
#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "records/statistics.h"

namespace dvs {

GameRecords parse_game_records(const std::string& text, std::vector<SkippedLine>* skipped) {
  GameRecords records;
  std::vector<std::string> lines = split_lines(text);
  GameRecord* games[3] = {&records.shortest, &records.longest, &records.last};
  // Lines the file lacks keep the values of a missing file.
  for (size_t g = 0; g < 3 && 3 * g < lines.size(); ++g) {
    double length = 0;
    if (!read_number_field(lines[3 * g], 1, max_game_length, true, length)) {
      if (skipped) {
        skipped->push_back(
            SkippedLine{3 * g + 1, "game length not a whole number from 1 to 9999999"});
      }
      // The names are passed over with the bad length, so a game is never half default because of
      // it.
      continue;
    }
    // A float holds every whole number up to 16777216 exactly, so a length within the limit loses
    // nothing here.
    games[g]->length = static_cast<float>(length);
    if (3 * g + 1 < lines.size()) games[g]->winner = lines[3 * g + 1];
    if (3 * g + 2 < lines.size()) games[g]->loser = lines[3 * g + 2];
  }
  return records;
}

std::string game_records_text(const GameRecords& records) {
  std::string text;
  // The same order as in parse_game_records; the two must change together.
  for (const GameRecord* g : {&records.shortest, &records.longest, &records.last}) {
    text += number(g->length) + " \r\n" + g->winner + "\r\n" + g->loser + "\r\n";
  }
  return text;
}

RecordedLength record_game_length() {
  GameRecord this_game{war().game.month, visit().profile.ruler_name, "King Computer"};
  if (!war().game.player_won) std::swap(this_game.winner, this_game.loser);

  RecordedLength r;
  // With 0 from the probe, `before` keeps its defaults of 999999 and 0 months. A first game of 12
  // months then passes both tests below and becomes shortest and longest at once.
  if (probe_file(record_files::game_records) != 0) {
    std::vector<SkippedLine> skipped;
    r.before = parse_game_records(read_file(record_files::game_records), &skipped);
    report_skipped(record_files::game_records, skipped);
  }
  r.after = r.before;
  // A game that equals a record takes it over.
  if (war().game.month <= r.before.shortest.length) {
    r.after.shortest = this_game;
    r.shortest = true;
  }
  if (war().game.month >= r.before.longest.length) {
    r.after.longest = this_game;
    r.longest = true;
  }
  r.after.last = this_game;
  rewrite_file(record_files::game_records, game_records_text(r.after));
  return r;
}

bool record_game_and_play_again() {
  // One holding for all a game writes, in the order the caller is shown it afterwards.
  std::string scoreboard;
  RecordedLength recorded;
  under_records_lock([&] {
    scoreboard = record_statistics();
    recorded = record_game_length();
  });
  // Comes before the play-again question, which overwrites the player_turn this screen takes its
  // colour from.
  show_points_and_scoreboard(scoreboard);
  return show_game_records_and_play_again(recorded);
}

bool show_game_records_and_play_again(const RecordedLength& recorded) {
  const GameRecords& before = recorded.before;
  const GameRecords& after = recorded.after;
  const bool shortest = recorded.shortest, longest = recorded.longest;
  if (shortest) {
    visit().out.text_colour = 3;
    visit().out.bright = true;
    visit().out.blink = true;
    print_line("This is the shortest game to date!!!!");
    blank_line();
  }
  if (longest) {
    visit().out.text_colour = 3;
    visit().out.bright = true;
    visit().out.blink = true;
    print_line("This is the longest game to date!!!!");
    blank_line();
  }

  visit().out.text_colour = 7;
  visit().out.bright = true;
  if (war().game.player_won) {
    print_line("It took you" + number(war().game.month) +
               " months to beat King Computer this game.");
  } else {
    print_line("It took King Computer" + number(war().game.month) +
               " months to beat you this game.");
  }
  visit().out.bright = true;
  // From `before`, since `after.last` is the game just finished; the two records below come from
  // `after` and may name it.
  print_line("The last game lasted" + number(before.last.length) + " months won by " +
             before.last.winner + " vs. " + before.last.loser + ".");
  blank_line();
  visit().out.text_colour = 6;
  print_line("The longest game was" + number(after.longest.length) + " months won by " +
             after.longest.winner + " vs. " + after.longest.loser + ".");
  print_line("The shortest game was" + number(after.shortest.length) + " months won by " +
             after.shortest.winner + " vs. " + after.shortest.loser + ".");

  blank_line();
  // Counted here, not when recording, so this function must run just once a game.
  if (war().game.player_won) {
    visit().visit_wins += 1;
  } else {
    visit().visit_losses += 1;
  }
  visit().out.text_colour = 5;
  visit().out.bright = true;
  print_line("You won" + number(visit().visit_wins) + " games and King Computer won" +
             number(visit().visit_losses) + " games this session.");

  visit().out.text_colour = 3;
  std::string key;
  do {
    blank_line();
    visit().out.bright = true;
    print_prompt("Play again? [Y/N] -=> ");
    key = read_key();
    // The winner of this game opens the next one.
    war().game.player_turn = war().game.player_won;
    // Without this a lost line would never give Y or N and the loop would not end; it also
    // overrides a Y just read.
    if (visit().in.carrier_lost) key.assign(1, 'N');
  } while (key != "Y" && key != "N");
  blank_line();

  if (key == "Y") {
    new_game();
    return true;
  }
  blank_line();
  print_line("Returning to " + visit().run.bbs_name + "...");
  return false;
}

}  // namespace dvs
