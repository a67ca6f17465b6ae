// Start-up: reads the command line, fills in the parameters of the visit, asks the local
// caller's name, seeds the generator, tosses for the first move and hands over to the game.
#pragma once

#include <functional>
#include <string>

#include "host/drop_file.h"
#include "host/options.h"

namespace dvs {

// The whole program: from the command line to the exit status.
int door_main(int argc, char** argv);

// Start-up on an installed platform with the argument text; returns when the visit is over
// (or throws ProgramEnd).
void start_up(const std::string& argument, const DoorOptions& options = {});

// The same for a visit set up by `set_up` (one of the set_up_visit below).
void start_up_with(const std::function<void()>& set_up);

// Runs a visit on the installed platform, from start-up to its end however it ends (the main
// trap, the ways of leaving early, the console put back, the reason said); the exit status.
int run_door(const std::function<void()>& visit_from_start);

// Start-up up to the hand-over to the game: the run parameters (from the drop file, with the
// caller's line opened, or the local caller's name), the seeding and the toss for the first
// move.
void set_up_visit(const std::string& argument, const DoorOptions& options = {});
// The same for a caller whose visit's parameters came some other way than a drop file on the
// command line (the door server's RLogin start-up): `drop` holds them and names his line;
// `arrival` is the line the sysop is shown, and the log keeps, of how he came.
void set_up_visit(const DropFile& drop, const std::string& arrival, const DoorOptions& options);

// Draws row 25: the caller's name, the game's title over columns 30-52, and the time.
void draw_status_row();

}  // namespace dvs
