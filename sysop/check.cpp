/*
 * Rehearses the door's start-up with the machine swapped for a read-only one, and turns what it
 * meets into a text report and an exit status. check_set_up installs that platform, goes through
 * either the local console case or the drop file case, then looks at the record files and the
 * watch folder. The report functions all append to one Report, and the first reason to stop given
 * to it becomes the verdict. The swap has to come before anything asks platform() for files, and
 * the former platform goes back only when the report is finished.
 */
#include "sysop/check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "host/control.h"
#include "host/drop_file.h"
#include "host/error_trap.h"
#include "host/output.h"
#include "host/platform/read_only.h"
#include "host/platform/system.h"
#include "host/platform/watch.h"
#include "host/startup.h"
#include "host/visit_state.h"
#include "records/files.h"

namespace dvs {

namespace {

// The report, and the first thing that would stop the door.
class Report {
 public:
  void item(const std::string& label, const std::string& value) {
    text_ += label + ": " + value + "\n";
  }
  // Something that would stop the door; the first one is the verdict.
  void stop(const std::string& why) {
    // Later reasons are dropped, so stops must be handed in by order of importance. An empty `why`
    // changes nothing, since an empty stop_ is what means that the door would start.
    if (stop_.empty()) stop_ = why;
  }
  bool stopped() const { return !stop_.empty(); }

  // Leaves both members as they are, so stopped() still gives the right answer afterwards;
  // check_set_up counts on that for its status.
  std::string finish() {
    if (stop_.empty()) return text_ + "dvs would start for this caller.\n";
    return text_ + "dvs would not start: " + stop_ + "\n";
  }

 private:
  std::string text_;
  std::string stop_;
};

std::string working_folder() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? "." : here.string();
}

std::string absolute(const std::string& path) {
  std::error_code error;
  // canonical() needs the path to exist; when it cannot be resolved, the path is shown as it was
  // given.
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

// First and last name as start-up makes them into the name the game uses.
std::string game_name(std::string first, std::string last) {
  // Both names are taken by value, so casing them in place leaves the caller's DropFile as it was
  // read.
  proper_case(first);
  proper_case(last);
  std::string full = joined_name(first, last);
  proper_case(full);
  return full;
}

// check_set_up looks for this text at the start of a stop reason, so it must stay word for word
// what what_would_stop gives for a quiet end.
const std::string ended_quietly = "the door would end here (status ";

// The items of the drop file. False when it leaves the caller no time.
bool report_drop_file(Report& report, const DoorOptions& options, const DropFileRead& read) {
  // An unread file tells nothing about time, so the answer is true and the no-time reason stays
  // out of it. No stop is recorded here; that is left to the run of set_up_visit.
  if (!read.ok) {
    report.item("drop file", read.error);
    return true;
  }
  const DropFile& drop = read.file;
  std::string layout = layout_name(drop.layout);
  if (drop.layout == DropFile::Layout::door_sys)
    layout += drop.lines >= 52 ? " (52 lines)" : " (" + std::to_string(drop.lines) + " lines)";
  report.item("drop file",
              layout + ", read from " + shown_path(absolute(find_any_case(options.argument))));

  std::string real = game_name(drop.first_name, drop.last_name);
  std::string handle = drop.alias;
  // A handle made only of spaces counts as no handle, just like an empty one.
  bool has_handle = handle.find_first_not_of(' ') != std::string::npos;
  std::string handle_name;
  if (has_handle) {
    // use_handle changes the names in the DropFile it is given, so it works on a copy and the real
    // name stays at hand.
    DropFile with_handle = drop;
    use_handle(with_handle);
    handle_name = game_name(with_handle.first_name, with_handle.last_name);
  }
  auto shown = [](const std::string& name) { return name.empty() ? "(none)" : "\"" + name + "\""; };
  if (options.alias && has_handle) {
    report.item("caller",
                shown(handle_name) + ", the handle (--alias); the real name is " + shown(real));
  } else if (options.alias) {
    report.item("caller", shown(real) + ", the real name: --alias asks for the handle, but " +
                              layout_name(drop.layout) + " gives none");
  } else {
    report.item("caller", shown(real) + ", the real name; " +
                              (has_handle ? "--alias would use the handle " + shown(handle_name)
                                          : std::string("there is no handle")));
  }
  std::string sysop = game_name(drop.sysop_first_name, drop.sysop_last_name);
  std::string board = drop.bbs_name;
  proper_case(board);
  report.item("board", shown(board) + ", sysop " + shown(sysop));
  report.item("node", drop.node.empty() ? "(none given)" : drop.node);

  // As start-up reckons it: the minutes granted, at most three hours.
  double minutes = std::min(drop.minutes, 180.0);
  // Three seconds come off before asking whether time is left: 0.04 minutes is 2.4 seconds and
  // counts as none, while 0.1 minutes leaves 3 seconds.
  bool time_left = minutes * 60 - 3 > 0;
  if (!time_left) {
    report.item("minutes", "none (the drop file gives " + drop.time_left_text + ")");
  } else {
    // Whole minutes are shown, so 42.7 reads 42, and 240 reads 180 with a note on the limit. The
    // erase counts on number() putting one character ahead of the digits; without it the first
    // digit would be lost.
    std::string granted = number(std::floor(minutes));
    granted.erase(0, 1);
    report.item("minutes",
                granted + (drop.minutes > 180 ? " (the drop file gives " + drop.time_left_text +
                                                    "; a visit lasts at most three hours)"
                                              : ""));
  }
  report.item("colour", drop.colour_on ? "on" : "off");
  return time_left;
}

void report_line(Report& report, const ReadOnlyPlatform& machine, const std::string& stopped) {
  const LineFound& found = machine.line_found();
  if (found.asked && found.error.empty()) {
    report.item("line", found.description);
  } else if (found.asked) {
    // When no line was asked for, "none" is said only if start-up got through. A start-up that
    // stopped may not have come as far as the line, so then the item is left out.
    report.item("line", found.error);
  } else if (stopped.empty()) {
    report.item("line", "none: a local caller, on this console");
  }
}

// Where the door would offer itself to watchers, and whether it could; the door runs without
// watchers when it cannot, so nothing here stops it.
void report_watch(Report& report) {
  WatchOffer offer = watch_offer();
  report.item(offer.label, offer.text);
}

void report_records(Report& report) {
  Files& files = platform().files();
  std::string folder = working_folder();
  // Making or replacing a file takes the right to write in its folder, so the folder's status is
  // needed for each file's line below.
  FileStatus folder_status = files.check_writable(".");
  report.item("records folder",
              folder + (folder_status.ok() ? ", can be written"
                                           : ", cannot be written: " + folder_status.text()));
  for (const char* name : record_files::written) {
    std::error_code error;
    // With an error code given, a look that fails counts as not there instead of throwing.
    bool there = std::filesystem::exists(name, error);
    FileStatus status = files.check_writable(name);
    // The file's own failure is told first, then the folder's. A writable file in a folder that
    // cannot be written reads "there, but cannot be replaced".
    std::string what = !status.ok()          ? "cannot be written: " + status.text()
                       : !folder_status.ok() ? (there ? "there, but cannot be replaced"
                                                      : "not there, and cannot be made")
                       : there               ? "there, can be written"
                                             : "not there yet, can be made";
    // The std::string makes this a comparison of letters; two const char pointers would be
    // compared by address.
    if (status.ok() && folder_status.ok() && name == std::string(record_files::lock))
      what = there ? "there, can be locked" : "not there yet, can be made and locked";
    report.item(std::string("  ") + name, what);
  }
  // The door's own check, as it runs before the caller plays.
  std::string stop = what_would_stop([] { check_records_folder(); });
  // The file lines above record no stop themselves. Only this check does, so a line saying "cannot
  // be written" does not settle the verdict.
  if (!stop.empty()) report.stop("in the records folder " + folder + ": " + stop);

  // The log is written only when something fails; a log that cannot be written does not keep
  // the door from starting, but the sysop should know. One that is no plain file stops it.
  const std::string log_label = std::string("error log ") + record_files::error_log;
  if (std::string log_stop = what_would_stop(check_error_log); !log_stop.empty()) {
    report.item(log_label, log_stop + " (the door would stop)");
    report.stop(log_stop);
    return;
  }
  std::error_code error;
  // symlink_status looks at the entry itself and not at what it points to, so a link to a missing
  // file still counts as there.
  bool log_there =
      std::filesystem::exists(std::filesystem::symlink_status(record_files::error_log, error));
  FileStatus log_status = files.check_writable(record_files::error_log);
  // A log that has yet to be made depends on the folder, so the folder's status takes over. One
  // already there is judged by its own.
  if (log_status.ok() && !log_there) log_status = folder_status;
  report.item(log_label, log_status.ok()
                             ? (log_there ? "can be written" : "not there yet, can be made")
                             : "cannot be written: " + log_status.text() +
                                   " (the door starts, but its failures would not be logged)");
}

}  // namespace

int check_set_up(const DoorOptions& options, std::string& report_text) {
  auto owned = std::make_unique<ReadOnlyPlatform>();
  // Stays valid after `owned` is moved away, because the object lives on as the platform in force.
  // It must not be used once `before` is put back.
  ReadOnlyPlatform& machine = *owned;
  std::unique_ptr<Platform> before = set_platform(std::move(owned));
  reset_visit();
  Report report;

  const std::string& argument = options.argument;
  std::string start_stop;
  // /L has no drop file and does not run set_up_visit; the one start-up stop looked for is
  // standard input and output not being a terminal.
  if (argument == "/L" || argument == "/l") {
    report.item("drop file", "none: /L plays on this console and asks the player's name");
    bool terminal = stdio_is_terminal();
    report.item("line", terminal ? "none: the local console, a terminal"
                                 : "none: the local console, but standard input and output are "
                                   "not a terminal");
    if (!terminal)
      start_stop = "/L runs on the local console, but standard input and output are not a terminal";
  } else {
    // This reading serves the report alone: set_up_visit below is given the argument, not the
    // result.
    DropFileRead read = read_drop_file_at(argument);
    bool time_left = report_drop_file(report, options, read);
    // The door's own start-up up to the hand-over to the game, on this machine.
    start_stop = what_would_stop([&] { set_up_visit(argument, options); });
    // With no time the door's start-up already ends the visit, at its first look at the clock.
    if (!time_left && (start_stop.empty() || start_stop.rfind(ended_quietly, 0) == 0))
      start_stop = "the caller has no time left: the visit would end at once";
    // Must follow set_up_visit, since the line and the notes are what the machine gathered during
    // that run.
    if (read.ok) report_line(report, machine, start_stop);
    for (const std::string& note : machine.notes()) report.item("the door would show", note);
  }
  // Goes in ahead of report_records, so when both start-up and the records folder would stop the
  // door, start-up's reason is the verdict.
  if (!start_stop.empty()) report.stop(start_stop);
  report_records(report);
  report_watch(report);

  report_text = report.finish();
  set_platform(std::move(before));
  return report.stopped() ? exit_status::stopped : exit_status::ok;
}

int check_main(const DoorOptions& options) {
  std::string report;
  int status = check_set_up(options, report);
  // fputs takes the report as plain text, so a percent sign in a path or a name is printed as it
  // stands.
  std::fputs(report.c_str(), stdout);
  return status;
}

}  // namespace dvs
