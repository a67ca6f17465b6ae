// The record-file readers on any text: another program, a crash or a sysop's editor may have
// left the files in any state. What is read and written back reads again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // A number beyond the float range reads as infinite and is written "INF", which reads back
  // as 0: the first rewrite may lose such a value, every later one must keep the file as it is.
  std::string written = dvs::game_records_text(
      dvs::parse_game_records(dvs::game_records_text(dvs::parse_game_records(text))));
  if (dvs::game_records_text(dvs::parse_game_records(written)) != written) std::abort();

  // The door writes the statistics with today's date in place of whatever date line it read.
  auto written_by_the_door = [](dvs::UserStats stats) {
    stats.date = "12-16-2026";
    return dvs::user_stats_text(stats);
  };
  dvs::UserStats stats = dvs::parse_user_stats(text);
  std::string stats_written =
      written_by_the_door(dvs::parse_user_stats(written_by_the_door(stats)));
  if (written_by_the_door(dvs::parse_user_stats(stats_written)) != stats_written) std::abort();
  for (const dvs::PlayerRecord& r : stats.records)
    dvs::scoreboard_row(1, r.name, r.wins + r.losses, r.wins, r.losses, 50, r.score);

  dvs::split_lines(text);
  dvs::field_number(text);
  dvs::stats_name(text);
  return 0;
}
