// The local speaker of the machine the door runs on.
#pragma once

#include <memory>

#include "host/platform/platform.h"

namespace dvs {

// The speaker of the console the door runs on (tty_fd, or -1 when there is none): at its first
// sound, the best device this host has for that console (the beeper of a virtual console, else a
// sound card through ALSA, whose library is loaded then), or silence where there is none. With
// no console it is silent from the start.
std::unique_ptr<Speaker> make_local_speaker(int tty_fd);

// The count the PC's 1193180 Hz timer divides by to sound `hz` on the console beeper; 0 (off)
// for a rest. Frequencies below what the 16-bit counter reaches get its largest count.
int beeper_count(double hz);

}  // namespace dvs
