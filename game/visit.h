// Where start-up hands over: the introduction, the games of the visit and their records.
#pragma once

namespace dvs {

// Runs the whole visit after start-up. Ends by returning (the caller chose not to play again)
// or by throwing ProgramEnd.
void run_visit();

}  // namespace dvs
