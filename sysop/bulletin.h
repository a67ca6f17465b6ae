// `dvs --bulletin FORMAT [FILE]`: this month's scoreboard, with the King Computer and All Users
// rows, and the shortest, longest and last game, as a bulletin for the board's menu (ansi), a
// plain text file (text) or a web page (html).
#pragma once

#include <string>

#include "host/options.h"
#include "records/game_records.h"
#include "records/statistics.h"

namespace dvs {

// The bulletin in `format` ("ansi", "text" or "html") for the statistics as read and the game
// records on the clock's day `today`: statistics of another month leave it empty, as the next
// game would (those of the month after the clock's are this month's, as the door takes them).
// Names are shown as text whatever they hold: control bytes are dropped, and in HTML they are
// escaped and code page 437 is written as UTF-8.
std::string bulletin_text(const std::string& format, UserStats stats, const GameRecords& records,
                          const Date& today);

// Reads the record files under the records' lock, changing nothing, and writes the bulletin to
// the file the options name (through a temporary file beside it; a link or special file there
// is refused) or to standard output.
// Returns the exit status: 0, or 1 when the records could not be read or the file written.
int bulletin_main(const DoorOptions& options);

}  // namespace dvs
