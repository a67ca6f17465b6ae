// Start-up: reads the command line, fills in the parameters of the visit, asks the local
// caller's name, seeds the generator, tosses for the first move and hands over to the game.
#pragma once

#include <string>

#include "host/options.h"

namespace dvs {

// The whole program: from the command line to the exit status.
int door_main(int argc, char** argv);

// Start-up on an installed platform with the argument text; returns when the visit is over
// (or throws ProgramEnd).
void start_up(const std::string& argument, const DoorOptions& options = {});

// Start-up up to the hand-over to the game: the run parameters (from the drop file, with the
// caller's line opened, or the local caller's name), the seeding and the toss for the first
// move.
void set_up_visit(const std::string& argument, const DoorOptions& options = {});

// Draws row 25: the caller's name, the game's title over columns 30-52, and the time.
void draw_status_row();

}  // namespace dvs
