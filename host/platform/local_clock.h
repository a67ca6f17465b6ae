// The machine's clock as the door keeps it: the time of day on a steady clock from the moment the
// door started, and the calendar's date.
#pragma once

#include <string>

#include "host/platform/platform.h"

namespace dvs {

// Local time of day as it was when the door started, carried on by the system's steady clock:
// a clock set back or forward meanwhile (by hand, by a time server, by daylight saving) neither
// shortens nor lengthens a visit. The date is the calendar's.
class LocalClock : public Clock {
 public:
  LocalClock();
  double seconds() override;
  Date today() override;

 private:
  double start_of_day_;  // seconds since midnight when the clock was made
  double start_steady_;  // the steady clock then
  Date last_date_;       // the last date the calendar gave
};

// Why this machine's calendar cannot be read, or empty. A build for a 32-bit time_t (Debian 12's
// armhf) can tell no moment past 03:14:07 UTC on 19 January 2038: every command but --help and
// --version refuses to start then, rather than date the records of 1901 or 1970.
std::string calendar_problem();

}  // namespace dvs
