#include "league/flow.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "host/lines.h"
#include "host/platform/platform.h"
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

// A flag a dvs made (its content "dvs PID") whose process has gone, killed while it held the
// flag, or one this process made and could not remove. Flags of the mailer are never taken
// over.
bool left_by_dvs(const std::string& name) {
  std::string text;
  if (!read_bounded(name, 64, text).ok()) return false;
  if (text.compare(0, flag_mark.size(), flag_mark) != 0) return false;
  std::string digits = text.substr(flag_mark.size());
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  pid_t pid = static_cast<pid_t>(std::stol(digits));
  if (pid == getpid()) return held_here().count(name) == 0;
  return pid > 0 && kill(pid, 0) < 0 && errno == ESRCH;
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
    FileStatus status = files().create_new(name, flag_mark + std::to_string(getpid()) + "\n");
    if (status.ok()) {
      held_here().insert(name);
      return std::unique_ptr<BusyFlag>(new BusyFlag(name));
    }
    if (status.error_number() != EEXIST) {
      why = status.text();
      return nullptr;
    }
    if (attempt == 0 && left_by_dvs(name) && files().remove(name).ok()) continue;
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
