// Input primitives: keys from the local keyboard and the caller's line, echoed on both sides,
// with the carrier, inactivity and time limits watched while they wait.
#pragma once

#include <optional>
#include <string>

#include "host/platform/platform.h"

namespace dvs {

// Longest line a caller can type; further keys are ignored and not echoed.
constexpr size_t max_input_line = 255;
// Most keystrokes queued ahead by semicolons; the rest of a longer answer is dropped.
constexpr size_t max_type_ahead = 1024;

std::string read_line();
std::string read_number();
std::string read_key();
// read_key at the command prompt: a chat held while it waits ends it with the empty key (as
// Enter would), so that the caller gets the status screen and the prompt again.
std::string read_command_key();
std::string ask_yes_no();
// Returns the key that ended the wait (a special key as 0), or -1 when none did.
int wait_key();
void pause(double seconds);
void flush_input();
void check_carrier();
void check_time();
// Abandons the status screen (throws AbandonDisplay) when a caller has typed ahead.
void check_typeahead();

// The whole second of the clock.
long whole_second();
// The first whole second of the clock after `moment`: where a check made at each whole second
// (the time limit, a read's deadline) finds the clock past it.
double second_after(double moment);
// No moment at all, for idle().
constexpr double no_deadline = 1e18;
// Blocks until a key may be waiting or until the first of what is due: `until` (seconds since
// midnight), the time limit's check, and the next whole second where anyone sees the status
// row's time (Platform::screen_shown). With nothing due it blocks until something comes.
void idle(Waiting what, double until = no_deadline);
// The status row's time for `seconds_left`: " 45:07  ", "-1:30  ".
std::string time_left_text(double seconds_left);
// The seconds the caller has left now (negative once his time has run out).
double seconds_left();

// The next key of the local keyboard, those the sysop typed while a send waited first.
std::optional<Key> next_local_key();
// Takes the sysop's keys while the door waits on something else than a read (a send to a
// caller who takes nothing): hotkeys act at once, other keys are kept for the next read.
void take_sysop_keys();
// Most local keys kept that way.
constexpr size_t max_held_keys = 256;

// Called with every key of the local keyboard before a read sees it; true when the key was a
// sysop hotkey and has been acted on: F4 switches the sound, F10 holds a whole chat before
// returning (and then queues an Enter for the line read it interrupted), F5 throws ProgramEnd.
bool take_hotkey(Key key);

}  // namespace dvs
