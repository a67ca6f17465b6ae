#include "league/flow.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "host/drop_file.h"
#include "host/error_trap.h"
#include "host/lines.h"
#include "host/platform/platform.h"
#include "league/packet.h"
#include "records/files.h"

namespace dvs {

namespace {

Files& files() {
  return platform().files();
}

// A flow file is small; one far larger than this is not ours to read.
constexpr size_t max_flow_size = 4 << 20;

// How often a busy flag is tried again.
constexpr double busy_retry = 0.1;

const std::string flag_mark = "dvs ";

// The flags this process holds now.
std::set<std::string>& held_here() {
  static std::set<std::string> names;
  return names;
}

// Since when (the clock's seconds) this process has found each flag empty at every look.
std::map<std::string, double>& empty_since() {
  static std::map<std::string, double> first_seen;
  return first_seen;
}

// Seconds since 1 January 1970 of a day and a time of day on the clock, from the days of the
// proleptic Gregorian calendar.
double moment_seconds(int year, int month, int day, double seconds) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int of_era = year - era * 400;
  const int of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  return (static_cast<double>(era) * 146097 + of_cycle - 719468) * 86400 + seconds;
}

double now_seconds() {
  Clock& clock = platform().clock();
  const Date today = clock.today();
  return moment_seconds(today.year, today.month, today.day, clock.seconds());
}

// The name a process runs under (its "comm"), empty when it is not running or cannot be read.
std::string process_name(const std::string& pid) {
  std::string name;
  if (!read_bounded("/proc/" + pid + "/comm", 64, name).ok()) return "";
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Why a flag a dvs made (its content `text`: "dvs PID" and, since flags say when, the moment
// it was taken) is stale; empty when it is not. It is stale when its process has gone (killed
// while it held the flag), when the process now under its number is no dvs, when it was taken
// longer ago than any toss or send holds one, or further ahead of the clock than that (the
// clock set back since), or when this process made it and could not remove it.
std::string stale_dvs_flag(const std::string& name, std::string text) {
  if (text.compare(0, flag_mark.size(), flag_mark) != 0) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string digits = text.substr(flag_mark.size());
  std::string moment;
  if (size_t blank = digits.find(' '); blank != std::string::npos) {
    moment = digits.substr(blank + 1);
    digits.erase(blank);
  }
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return "";
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  if (pid <= 0) return "";
  if (pid == getpid()) return held_here().count(name) ? "" : "this dvs could not remove it before";
  if (kill(pid, 0) < 0 && errno == ESRCH) return "no process " + digits + " runs now";
  // A live process: a dvs still at work, unless the number has gone to another program.
  const std::string running = process_name(digits);
  const std::string self = process_name("self");
  if (!running.empty() && !self.empty() && running != self)
    return "process " + digits + " is now " + clean_name(running) + ", no dvs";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(moment.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) == 6 &&
      is_moment_text(moment)) {
    const double age =
        now_seconds() - moment_seconds(year, month, day, hour * 3600 + minute * 60 + second);
    if (age > longest_flag_hold)
      return "taken at " + moment + ", longer ago than any toss or send holds one";
    if (age < -longest_flag_hold)
      return "taken at " + moment + ", further ahead of the clock than any toss or send holds one";
  }
  return "";
}

// Why a flag may be taken over, as the log says it after the flag's name; empty when it may
// not. A flag this process has found empty at every look for `longest_empty_flag` seconds is
// no live process's: the mailer writes its number into a flag as it makes it, and a dvs makes
// its flag whole (one of an earlier dvs killed between making it and writing it stays empty).
// A flag a dvs made is taken over when it is stale; the mailer's flags never are.
std::string stale_reason(const std::string& name) {
  std::string text;
  if (!read_bounded(name, 64, text).ok() || !text.empty()) {
    empty_since().erase(name);
    const std::string stale = text.empty() ? "" : stale_dvs_flag(name, text);
    return stale.empty() ? "" : "a dvs left: " + stale;
  }
  const double now = platform().clock().seconds();
  const double empty_for = seconds_since(empty_since().try_emplace(name, now).first->second);
  if (empty_for < longest_empty_flag) return "";
  return "left empty: no process wrote its number in it for " +
         std::to_string(static_cast<int>(empty_for)) + " seconds";
}

}  // namespace

NodeOutbound node_outbound(const LeagueSettings& settings, const FtnAddress& node) {
  NodeOutbound out;
  out.folder = outbound_folder(settings.outbound, settings.zone, node);
  std::string stem = out.folder + "/" + node_file_stem(node);
  out.flow = stem + ".flo";
  out.busy = stem + ".bsy";
  return out;
}

std::unique_ptr<BusyFlag> BusyFlag::try_take(const std::string& name, bool& busy,
                                             std::string& why) {
  busy = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Clock& clock = platform().clock();
    FileStatus status =
        files().create_new(name, flag_mark + std::to_string(getpid()) + " " +
                                     moment_text(clock.today(), clock.seconds()) + "\n");
    if (status.ok()) {
      empty_since().erase(name);
      held_here().insert(name);
      return std::unique_ptr<BusyFlag>(new BusyFlag(name));
    }
    if (status.error_number() != EEXIST) {
      why = status.text();
      return nullptr;
    }
    if (attempt == 0) {
      const std::string stale = stale_reason(name);
      if (!stale.empty() && files().remove(name).ok()) {
        write_log("DVS League took over the busy flag " + clean_name(name) + " " + stale +
                  " Date >" + date_time_text(clock.today(), clock.seconds()));
        continue;
      }
    }
    break;
  }
  busy = true;
  why = name + " is there: the mailer is busy with the node";
  return nullptr;
}

std::unique_ptr<BusyFlag> BusyFlag::take(const std::string& name, double patience,
                                         std::string& why) {
  const double started = platform().clock().seconds();
  for (;;) {
    const double before = platform().clock().seconds();
    bool busy = false;
    std::unique_ptr<BusyFlag> flag = try_take(name, busy, why);
    if (flag || !busy) return flag;
    if (seconds_since(started) >= patience) {
      why += " (waited " + std::to_string(static_cast<int>(patience)) + " seconds)";
      return nullptr;
    }
    platform().wait(time_of_day_after(before, busy_retry), Waiting::time);
  }
}

BusyFlag::~BusyFlag() {
  held_here().erase(name_);
  files().remove(name_);
}

bool flow_lists(const std::string& flow, const std::string& path) {
  std::string text;
  if (!read_bounded(flow, max_flow_size, text).ok()) return false;
  for (const std::string& line : split_lines(text))
    if (line == "^" + path) return true;
  return false;
}

std::vector<std::string> flow_listed(const std::string& flow) {
  std::string text;
  std::vector<std::string> paths;
  if (!read_bounded(flow, max_flow_size, text).ok()) return paths;
  for (const std::string& line : split_lines(text))
    if (line.size() > 1 && line[0] == '^') paths.push_back(line.substr(1));
  return paths;
}

void unlist_from_flow(const std::string& flow, const std::vector<std::string>& paths) {
  std::string text;
  FileStatus status = read_bounded(flow, max_flow_size, text);
  if (status.error_number() == ENOENT) return;
  check_file(status);
  std::set<std::string> gone;
  for (const std::string& path : paths) gone.insert("^" + path);
  std::string kept;
  bool changed = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (gone.count(std::string(bare)))
      changed = true;
    else
      kept += line;
    at = end;
  }
  if (!changed) return;
  const std::string temporary = flow + ".tmp";
  std::unique_ptr<WritableFile> file;
  status = files().create(temporary, flow, file);
  if (status.ok()) status = file->append(kept);
  if (status.ok()) status = file->sync();
  if (file) {
    FileStatus closed = file->close();
    if (status.ok()) status = closed;
  }
  if (status.ok()) status = files().rename(temporary, flow);
  if (!status.ok()) files().remove(temporary);
  check_file(status);
}

void attach_to_flow(const std::string& flow, const std::string& path) {
  std::string text;
  FileStatus status = read_bounded(flow, max_flow_size, text);
  if (!status.ok() && status.error_number() != ENOENT) throw FileFailure{status.text()};
  for (const std::string& line : split_lines(text))
    if (line == "^" + path) return;
  // A flow file another program left without a last line end keeps its last line whole.
  std::string add = (!text.empty() && text.back() != '\n' ? "\n^" : "^") + path + "\n";
  status = files().append_unsynced(flow, add);
  check_file(status);
}

}  // namespace dvs
