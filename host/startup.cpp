#include "host/startup.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/drop_file.h"
#include "host/error_trap.h"
#include "host/game_hooks.h"
#include "host/input.h"
#include "host/options.h"
#include "host/output.h"
#include "host/platform/platform.h"
#include "host/platform/system.h"
#include "host/platform/watch.h"
#include "host/random.h"
#include "host/visit_state.h"

namespace dvs {

void draw_status_row() {
  Screen& screen = platform().screen;
  std::string name = joined_name(visit().run.first_name, visit().run.last_name);
  name.resize(79, ' ');
  screen.write_status(1, name, 11, 1);
  screen.write_status(30, " Dravons and Slingards ", 14, 3);
  screen.set_colour(7, 0);
}

namespace {

constexpr const char* usage_lines[] = {"BBS Usage: DVS.EXE C:\\BBS\\DORINFO1.DEF", "",
                                       "Local Console Usage: DVS.EXE /L"};

// A line on the local screen only (and the sysop's log where nobody sees that screen).
void local_line(std::string_view text) {
  Screen& screen = platform().screen;
  screen.write(text);
  screen.newline();
  if (!text.empty()) sysop_note(text);
}

void usage_and_stop() {
  for (const char* line : {"", "Command line missing! Aborting!", ""}) local_line(line);
  for (const char* line : usage_lines) local_line(line);
  throw ProgramEnd{exit_status::stopped};
}

void ask_local_name() {
  std::string answer;
  while (answer.empty()) {
    blank_line();
    print_prompt("What is your REAL name? -=> ");
    // Kept as a drop file's name is kept: no brackets, letters folded to ASCII.
    answer = person_name(read_line());
    proper_case(answer);
    if (visit().in.carrier_lost) throw ProgramEnd{exit_status::ok};
  }
  size_t blank = answer.find(' ');
  if (blank == std::string::npos) {
    visit().run.first_name = answer;
    visit().run.last_name.clear();
  } else {
    visit().run.first_name = answer.substr(0, blank + 1);
    visit().run.last_name = answer.substr(blank + 1);
  }
}

// The drop file could not be used: the door-routine trap says so and the door stops.
[[noreturn]] void drop_file_error(const std::string& reason) {
  door_routine_trap(RunTimeFailure{error_code::file_not_found, section::drop_file, reason});
}

// Where the caller is, from the drop file and the command line: the command line's --stdio
// and --socket win over what the file says.
LineRequest line_request(const DropFile& drop, const DoorOptions& options) {
  LineRequest request;
  request.utf8 = options.utf8;
  request.parity = drop.settings.parity;
  request.data_bits = drop.settings.data_bits;
  auto stream = [&](int in_fd, int out_fd, bool telnet) {
    request.kind = LineRequest::Kind::stream;
    request.in_fd = in_fd;
    request.out_fd = out_fd;
    request.telnet = telnet;
  };
  if (options.stdio) {
    stream(0, 1, false);
  } else if (options.socket_fd >= 0) {
    stream(options.socket_fd, options.socket_fd, true);
  } else if (drop.comm == DropFile::Comm::stdio) {
    stream(0, 1, false);
  } else if (drop.comm == DropFile::Comm::rlogin) {
    stream(0, 1, false);
    request.rlogin = true;
  } else if (drop.comm == DropFile::Comm::socket) {
    stream(drop.socket_fd, drop.socket_fd, true);
  } else {
    request.kind = LineRequest::Kind::serial;
    if (!options.device.empty()) {
      request.device = options.device;
    } else if (drop.comm == DropFile::Comm::serial) {
      // A board that hands a serial handle passes the open device as that descriptor.
      request.device = serial_handle_device(drop.comm_handle);
    } else {
      request.device = serial_port_device(drop.port);
    }
  }
  return request;
}

// Whether the drop file leaves the caller without a line: COM0 or a port outside 1-4, or a
// DOOR32.SYS of comm type 0, unless the command line names the caller's line.
bool local_caller(const DropFile& drop, const DoorOptions& options) {
  if (options.stdio || options.socket_fd >= 0) return false;
  switch (drop.comm) {
    case DropFile::Comm::from_port:
      return drop.port < 1 || drop.port > 4;
    case DropFile::Comm::local:
      return true;
    default:
      return false;
  }
}

// The visit's parameters from a drop file (or what stands for one), and the caller's line
// opened. `argument` names where they came from in errors; `arrival`, when given, is what the
// sysop is shown (and the log keeps) of how the caller came, in place of the line's kind.
void apply_drop_file(const DropFile& drop, const std::string& argument, const DoorOptions& options,
                     const std::string& arrival = "") {
  RunParameters& run = visit().run;
  run.bbs_name = drop.bbs_name;
  run.sysop_first_name = drop.sysop_first_name;
  run.sysop_last_name = drop.sysop_last_name;
  run.first_name = drop.first_name;
  run.last_name = drop.last_name;
  run.node = drop.node;
  run.time_left = drop.time_left_text;
  run.colour_on = drop.colour_on;
  double now = static_cast<double>(whole_second());
  run.end_time = now + drop.minutes * 60 - 3;
  // A visit lasts at most three hours, whatever the board grants.
  if (run.end_time > now + 10800) run.end_time = now + 10800;

  run.local_mode = true;
  if (local_caller(drop, options)) {
    local_line("Local Console Mode");
    return;
  }
  LineRequest request = line_request(drop, options);
  // A telnet socket that is no socket (a terminal, a pipe, nothing at all) would have the door
  // play on the board's own terminal alongside the board.
  if (drop.comm == DropFile::Comm::socket && request.in_fd == drop.socket_fd &&
      !telnet_socket_problem(drop.socket_fd).empty())
    drop_file_error(shown_path(argument) + ": line 2 names handle " +
                    std::to_string(drop.socket_fd) + ", which is not an open socket");
  // What is tried is shown before it is tried, so that the sysop sees it when it fails.
  if (request.kind == LineRequest::Kind::serial) {
    // The speed the board left on the line, read as it stands. A line at no speed (or at one no
    // modem runs at) cannot be talked to: the drop file names a port the board is not using.
    LineSpeed measured = platform().serial_speed(request.device);
    if (!measured.error.empty()) drop_file_error(measured.error);
    if (measured.speed == 0)
      drop_file_error(request.device + ": the line is at no speed a modem runs at (0 baud)");
    std::string port = drop.comm == DropFile::Comm::from_port ? number(drop.port) + " "
                                                              : " " + request.device + " ";
    local_line("Opening COM port" + port + "at" + number(static_cast<double>(measured.speed)) +
               " baud");
  } else if (!arrival.empty()) {
    Screen& screen = platform().screen;
    screen.write(arrival);
    screen.newline();
    platform().note(arrival);
    // Not waited for: the caller's welcome would wait on the disk.
    log_note(arrival, false);
  } else if (request.telnet) {
    local_line("Caller on telnet socket" + number(request.in_fd));
  } else {
    local_line("Caller on standard input and output");
  }
  OpenedLine opened = platform().open_line(request);
  if (!opened.line) drop_file_error(opened.error);
  run.local_mode = false;
  // A line the board has just handed over gets a second to settle; a connection that has
  // already carried a start-up both ways has settled.
  if (arrival.empty()) pause(1);
  check_carrier();
  if (visit().in.carrier_lost) throw ProgramEnd{exit_status::ok};
}

void read_drop_file(const std::string& argument, const DoorOptions& options) {
  if (argument.empty()) usage_and_stop();
  DropFileRead read = read_drop_file_at(argument);
  if (!read.ok) drop_file_error(read.error);
  if (options.alias) use_handle(read.file);
  apply_drop_file(read.file, argument, options);
}

// Whether the caller is on this process's stdin and stdout, so no local console is there.
bool caller_on_stdio(const DoorOptions& options) {
  if (options.stdio) return true;
  if (options.socket_fd >= 0 || options.argument.empty() || options.argument == "/L" ||
      options.argument == "/l")
    return false;
  DropFileRead read = read_drop_file_at(options.argument);
  return read.ok && read.file.comm == DropFile::Comm::stdio;
}

// The descriptors of the caller's line beyond 0, 1 and 2, as the command line and the drop file
// name it: a socket, or a serial line the board passes open ("/dev/fd/N").
std::vector<int> callers_descriptors(const DoorOptions& options) {
  if (options.argument.empty() || options.argument == "/L" || options.argument == "/l") return {};
  DropFileRead read = read_drop_file_at(options.argument);
  if (!read.ok || local_caller(read.file, options)) return {};
  LineRequest request = line_request(read.file, options);
  if (request.kind == LineRequest::Kind::serial) return {handle_of_device(request.device)};
  return {request.in_fd, request.out_fd};
}

}  // namespace

void start_up(const std::string& argument, const DoorOptions& options) {
  start_up_with([&] { set_up_visit(argument, options); });
}

void start_up_with(const std::function<void()>& set_up) {
  if (std::string trouble = platform().watch_trouble(); !trouble.empty())
    local_line("dvs: this door cannot be watched: " + trouble);
  // What `dvs --watch` lists of this door.
  visit().in.last_key_at = platform().clock().seconds();
  set_watch_info([] {
    const Visit& v = visit();
    long idle = whole_second() - static_cast<long>(v.in.last_key_at);
    if (idle < 0) idle += 86400;
    // Worked out now once the time has been shown: where nobody sees the status row, its time
    // is not kept up to the second.
    std::string left =
        v.in.last_refreshed_second < 0 ? v.run.time_left : time_left_text(seconds_left());
    return WatchInfo{v.run.node, v.run.full_name.empty() ? v.run.first_name : v.run.full_name, left,
                     idle};
  });
  in_section(section::start_up, set_up);
  check_error_log();
  in_section(section::game, [] { game_hooks().run_visit(); });
}

namespace {

// What every start-up does once the visit's parameters are in: the names made proper, the
// board's tag after the caller's name (only the door server gives one), the generator seeded
// and the first move tossed.
void finish_set_up(bool local_console, const std::string& board_tag) {
  RunParameters& run = visit().run;
  proper_case(run.sysop_first_name);
  proper_case(run.sysop_last_name);
  proper_case(run.first_name);
  proper_case(run.last_name);
  proper_case(run.bbs_name);
  if (local_console) run.bbs_name = "DOS";
  run.full_name = joined_name(run.first_name, run.last_name);
  proper_case(run.full_name);
  if (!board_tag.empty()) run.full_name = tagged_name(run.full_name, board_tag);
  seed_from_clock();
  game_hooks().first_move(rnd() < 0.5f);
}

}  // namespace

void set_up_visit(const DropFile& drop, const std::string& arrival, const DoorOptions& options) {
  visit().out.text_colour = 6;
  apply_drop_file(drop, "the caller's start-up", options, arrival);
  finish_set_up(false, drop.board_tag);
}

void set_up_visit(const std::string& argument, const DoorOptions& options) {
  RunParameters& run = visit().run;
  visit().out.text_colour = 6;
  bool local_console = argument == "/L" || argument == "/l";
  if (local_console) {
    run.local_mode = true;
    run.colour_on = true;
    run.end_time = platform().clock().seconds() + 28800;
    run.time_left = " 480:00";
    draw_status_row();
    check_time();
    run.bbs_name = "DOS";
    run.sysop_first_name = "Your";
    run.sysop_last_name = "Computer";
    ask_local_name();
  } else {
    read_drop_file(argument, options);
  }
  finish_set_up(local_console, "");
}

namespace {

// Why the door stopped, once the console is put back: on stderr unless that is the caller's
// connection, and in the log where no terminal showed the sysop the local screen.
void say_why(const std::string& reason) {
  if (reason.empty()) return;
  std::string line = "dvs: " + reason;
  if (!platform().stderr_is_callers()) std::fprintf(stderr, "%s\n", line.c_str());
  if (!platform().local_terminal()) log_note(line);
}

}  // namespace

int door_main(int argc, char** argv) {
  ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.ok) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return parsed.status;
  }
  const DoorOptions& options = parsed.options;
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return exit_status::ok;
  }
  if (options.version) {
    std::fputs(version_text().c_str(), stdout);
    return exit_status::ok;
  }
  // --check, --bulletin and --watch are the sysop's commands, answered before any door starts.
  if (options.check || !options.bulletin.empty() || options.watch) {
    std::fprintf(stderr, "dvs: --check, --bulletin and --watch are not answered here\n");
    return exit_status::usage;
  }
  const std::string& argument = options.argument;
  // The local console needs a person at a terminal; with none the questions would wait unseen
  // for ever.
  if ((argument == "/L" || argument == "/l") && !stdio_is_terminal()) {
    std::fprintf(stderr,
                 "dvs: /L runs on the local console, but standard input and output are "
                 "not a terminal\n");
    return exit_status::stopped;
  }
  // What the board left open is the board's (another node's terminal, say): once the drop file
  // has said which is the caller's, the door holds nothing else, and has opened nothing yet.
  close_inherited_handles(callers_descriptors(options));
  try {
    // A caller on stdin and stdout leaves the door no local console: the screen is kept in
    // memory only.
    set_platform(caller_on_stdio(options) ? make_headless_platform() : make_console_platform());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dvs: cannot open the console: %s\n", e.what());
    return exit_status::software;
  }
  return run_door([&] { start_up(argument, options); });
}

int run_door(const std::function<void()>& visit_from_start) {
  int status = exit_status::ok;
  std::string reason;
  // Whatever way the visit ends, the console is put back before anything more is said.
  try {
    // The main trap: a failure that nothing on its way has answered ends the visit here.
    try {
      visit_from_start();
    } catch (const RunTimeFailure& failure) {
      main_trap(failure, false);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
    reason = end.reason;
  } catch (const std::exception& e) {
    status = exit_status::software;
    reason = e.what();
  } catch (...) {
    status = exit_status::software;
    reason = "stopped by an unexpected failure";
  }
  platform().shutdown();
  say_why(reason);
  return status;
}

}  // namespace dvs
