// The door's clock on Windows: the time of day when it started, carried on by the steady clock.
#include "host/platform/local_clock.h"

#include <chrono>
#include <cmath>

#include "host/platform/windows/win.h"

namespace dvs {

namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string calendar_problem() {
  // Windows keeps its calendar in 64 bits (FILETIME): there is no moment it cannot tell.
  return "";
}

LocalClock::LocalClock() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  start_of_day_ = now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1e3;
  start_steady_ = steady_seconds();
  last_date_ = Date{now.wYear, now.wMonth, now.wDay};
}

double LocalClock::seconds() {
  return std::fmod(start_of_day_ + (steady_seconds() - start_steady_), 86400.0);
}

Date LocalClock::today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  last_date_ = Date{now.wYear, now.wMonth, now.wDay};
  return last_date_;
}

}  // namespace dvs
