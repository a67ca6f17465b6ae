/*
 * Simulates the platform on a clock that waits and refused sends move forward, so hours of a visit
 * pass without real waiting. A Script holds answers, which have no time of their own, and single
 * keys sorted by time. A wait for an answer gives the first answer the current time, and read_key
 * or read_byte then takes its keys one by one. Any wait moves the clock to the next key, the
 * carrier drop or the moment asked for, whichever comes first.
 */
#include "host/platform/fake.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace dvs {

double FakeClock::seconds() {
  // The absolute time counts from midnight of the start date: 90000 gives 3600 here, and today()
  // gives the day after the start.
  return std::fmod(absolute, 86400.0);
}

Date FakeClock::today() {
  using namespace std::chrono;
  sys_days day = sys_days{year{start.year} / month{static_cast<unsigned>(start.month)} /
                          std::chrono::day{static_cast<unsigned>(start.day)}};
  day += days{static_cast<long>(std::floor(absolute / 86400.0))};
  year_month_day ymd{day};
  return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
              static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

void Script::answer(std::string keys) {
  std::vector<int> codes;
  for (unsigned char c : keys) codes.push_back(c);
  answers_.push_back(std::move(codes));
}

void Script::answer_keys(std::vector<int> codes) {
  answers_.push_back(std::move(codes));
}

void Script::at(double time, std::string keys) {
  std::vector<int> codes;
  for (unsigned char c : keys) codes.push_back(c);
  at_keys(time, std::move(codes));
}

void Script::at_keys(double time, std::vector<int> codes) {
  for (int c : codes) {
    // The place after all keys of the same time keeps keys due together in the order they were
    // added.
    auto pos = std::upper_bound(timed_.begin(), timed_.end(), time,
                                [](double t, const Timed& e) { return t < e.time; });
    timed_.insert(pos, Timed{time, c});
  }
}

bool Script::available(double now) const {
  return !timed_.empty() && timed_.front().time <= now;
}

int Script::take(double now) {
  if (!available(now)) return -1;
  int code = timed_.front().code;
  timed_.pop_front();
  return code;
}

double Script::next_time() const {
  // With no key left, a time beyond any wait lets callers take the minimum without a special case.
  return timed_.empty() ? 1e300 : timed_.front().time;
}

void Script::release_answer(double at) {
  if (answers_.empty()) return;
  std::vector<int> codes = std::move(answers_.front());
  answers_.pop_front();
  // Released keys come before any later timed ones, in the order typed.
  auto pos = std::upper_bound(timed_.begin(), timed_.end(), at,
                              [](double t, const Timed& e) { return t < e.time; });
  std::vector<Timed> burst;
  for (int c : codes) burst.push_back(Timed{at, c});
  timed_.insert(pos, burst.begin(), burst.end());
}

std::optional<Key> FakeKeyboard::read_key() {
  int code = script.take(clock_.absolute);
  if (code < 0) return std::nullopt;
  return Key{code};
}

bool FakeLine::byte_waiting() {
  return script.available(clock_.absolute);
}

int FakeLine::read_byte() {
  return script.take(clock_.absolute);
}

void FakeLine::send(std::string_view bytes) {
  // The bytes stay queued through a time-out, so a retry with no bytes still sends them, and sends
  // them once.
  queued += bytes;
  if (!carrier()) {
    queued.clear();
    return;
  }
  if (sends_refused > 0) {
    // A sysop's key due within the bound ends the wait early, at the key's time, and uses up none
    // of sends_refused. When that key is already due the clock stands still, so those retries are
    // counted to stop an endless loop.
    if (sysop_keys && sysop_keys->next_time() < clock_.absolute + send_bound) {
      if (sysop_keys->next_time() > clock_.absolute)
        sends_over_untaken_keys_ = 0;
      else if (++sends_over_untaken_keys_ > 1000)
        throw std::logic_error("a send is tried again and again while the sysop's keys wait");
      clock_.absolute = std::max(clock_.absolute, sysop_keys->next_time());
      throw LineTimeout{};
    }
    sends_over_untaken_keys_ = 0;
    --sends_refused;
    clock_.absolute += send_bound;
    throw LineTimeout{};
  }
  sends_over_untaken_keys_ = 0;
  sent += queued;
  queued.clear();
}

bool FakeLine::carrier() {
  // The carrier is gone at the very moment of the drop, so a drop time of now takes effect at
  // once.
  return clock_.absolute < carrier_drop_at;
}

FakePlatform::FakePlatform(bool with_line) : with_line_(with_line) {
  line_.sysop_keys = &keyboard_.script;
}

LineSpeed FakePlatform::serial_speed(const std::string& device) {
  speed_device = device;
  if (!speed_error.empty()) return LineSpeed{0, speed_error};
  return LineSpeed{line_speed, ""};
}

OpenedLine FakePlatform::open_line(const LineRequest& request) {
  line_request = request;
  if (!open_line_error.empty()) return OpenedLine{nullptr, 0, open_line_error};
  with_line_ = true;
  return OpenedLine{&line_, request.kind == LineRequest::Kind::serial ? line_speed : 0, ""};
}

void FakePlatform::set_files(std::unique_ptr<Files> files) {
  files_ = std::move(files);
  // Null for files of another kind, which makes fake_files() throw.
  memory_files_ = dynamic_cast<MemoryFiles*>(files_.get());
}

MemoryFiles& FakePlatform::fake_files() {
  if (!memory_files_) throw std::logic_error("the fake platform is on other files");
  return *memory_files_;
}

void FakePlatform::wait(double until, Waiting what) {
  ++waits;
  if (record_waits) waited_until.push_back(until);
  if (pending_end) {
    // Cleared before the throw, so that a wait made while the program is ending does not throw it
    // again.
    ProgramEnd end = *pending_end;
    pending_end.reset();
    throw end;
  }
  double now = clock_.absolute;
  // The end of the wait is a time of day, counted from the current day's midnight: at 90000, a
  // wait until 7200 aims at 86400 + 7200 = 93600.
  double day_start = now - clock_.seconds();
  double target = day_start + until;
  if (what == Waiting::answer) {
    Script& keys = keyboard_.script;
    Script& caller = line_.script;
    // The responder is asked only when no scripted answer is left, and its keys go to the caller
    // if there is a line, else to the keyboard.
    if (responder && !keys.has_answers() && !(with_line_ && caller.has_answers())) {
      if (auto next = responder()) (with_line_ ? caller : keys).answer(std::move(*next));
    }
    if (keys.has_answers() || (with_line_ && caller.has_answers())) {
      keys.release_answer(now);
      if (with_line_) caller.release_answer(now);
    } else if (with_line_ && line_.drop_on_next_answer) {
      line_.drop_on_next_answer = false;
      line_.carrier_drop_at = std::min(line_.carrier_drop_at, now);
    } else if (end_when_script_ends && !keys.pending() && !(with_line_ && caller.pending()) &&
               !(with_line_ && line_.carrier_drop_at < 1e299)) {
      throw ScriptEnded{};
    }
  }
  double next = keyboard_.script.next_time();
  if (with_line_) {
    next = std::min(next, line_.script.next_time());
    // A drop already past is left out; otherwise every later wait would return at once and the
    // clock would never move.
    if (line_.carrier_drop_at > now) next = std::min(next, line_.carrier_drop_at);
  }
  if (next <= now) {
    stalled_ = 0;
    return;
  }
  if (target <= now) {
    // Waiting for a moment already here: a caller that does so over and over is spinning.
    if (++stalled_ > 10000) throw std::logic_error("the program waits without time passing");
    return;
  }
  stalled_ = 0;
  if (next < target) {
    clock_.absolute = next;
    return;
  }
  clock_.absolute = target;
  // Far from the first midnight the time of day taken from the absolute time can fall an ulp
  // short of `until`; step over it so that a wait for that moment ends there.
  if (until < 86400) {
    for (int i = 0; i < 64 && clock_.seconds() < until; ++i)
      clock_.absolute = std::nextafter(clock_.absolute, 1e300);
  }
}

}  // namespace dvs
