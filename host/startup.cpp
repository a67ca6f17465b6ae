#include "host/startup.h"

#include <cstdio>
#include <exception>
#include <string>

#include "host/control.h"
#include "host/game_hooks.h"
#include "host/input.h"
#include "host/output.h"
#include "host/platform/console.h"
#include "host/platform/platform.h"
#include "host/random.h"
#include "host/visit_state.h"

namespace dvs {

void draw_status_row() {
  Screen& screen = platform().screen;
  std::string name = visit().run.first_name + " " + visit().run.last_name;
  name.resize(79, ' ');
  screen.write_status(1, name, 11, 1);
  screen.write_status(30, " Dravons and Slingards ", 14, 3);
  screen.set_colour(7, 0);
}

namespace {

constexpr const char* usage_lines[] = {"BBS Usage: DVS.EXE C:\\BBS\\DORINFO1.DEF", "",
                                       "Local Console Usage: DVS.EXE /L"};

constexpr const char* drop_files_unsupported =
    "Drop files are not supported yet: use /L to play on this console.";

void usage_and_stop() {
  Screen& screen = platform().screen;
  for (const char* line : {"", "Command line missing! Aborting!", ""}) {
    screen.write(line);
    screen.newline();
  }
  for (const char* line : usage_lines) {
    screen.write(line);
    screen.newline();
  }
  throw ProgramEnd{exit_status::stopped};
}

void print_usage(std::FILE* to) {
  for (const char* line : usage_lines) std::fprintf(to, "%s\n", line);
}

void ask_local_name() {
  std::string answer;
  while (answer.empty()) {
    blank_line();
    print_prompt("What is your REAL name? -=> ");
    answer = read_line();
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

}  // namespace

void start_up(const std::string& argument) {
  set_up_visit(argument);
  game_hooks().run_visit();
}

void set_up_visit(const std::string& argument) {
  visit().out.text_colour = 6;
  if (argument == "/L" || argument == "/l") {
    visit().run.local_mode = true;
    visit().run.colour_on = true;
    visit().run.end_time = platform().clock().seconds() + 28800;
    visit().run.time_left = " 480:00";
    draw_status_row();
    check_time();
    visit().run.bbs_name = "DOS";
    visit().run.sysop_first_name = "Your";
    visit().run.sysop_last_name = "Computer";
    ask_local_name();
  } else if (argument.empty()) {
    usage_and_stop();
  } else {
    Screen& screen = platform().screen;
    screen.write(drop_files_unsupported);
    screen.newline();
    throw ProgramEnd{exit_status::stopped};
  }
  proper_case(visit().run.sysop_first_name);
  proper_case(visit().run.sysop_last_name);
  proper_case(visit().run.first_name);
  proper_case(visit().run.last_name);
  proper_case(visit().run.bbs_name);
  if (visit().run.local_mode) visit().run.bbs_name = "DOS";
  visit().run.full_name = visit().run.first_name + " " + visit().run.last_name;
  proper_case(visit().run.full_name);
  seed_from_clock();
  game_hooks().first_move(rnd() < 0.5f);
}

int door_main(int argc, char** argv) {
  std::string argument;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      print_usage(stdout);
      return exit_status::ok;
    }
    if (i > 1) argument += ' ';
    argument += argv[i];
  }
  int status = exit_status::ok;
  std::string reason;
  try {
    set_platform(make_console_platform());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dvs: cannot open the console: %s\n", e.what());
    return exit_status::software;
  }
  // Whatever way the visit ends, the console is put back before anything more is said.
  try {
    start_up(argument);
  } catch (const ProgramEnd& end) {
    status = end.status;
    reason = end.reason;
  } catch (const std::exception& e) {
    platform().shutdown();
    std::fprintf(stderr, "dvs: %s\n", e.what());
    return exit_status::software;
  } catch (...) {
    platform().shutdown();
    std::fprintf(stderr, "dvs: stopped by an unexpected failure\n");
    return exit_status::software;
  }
  platform().shutdown();
  if (!reason.empty()) std::fprintf(stderr, "dvs: %s\n", reason.c_str());
  // The usage lines went to the console's own screen, which is gone now: say them again.
  if (argument.empty()) {
    std::fprintf(stderr, "Command line missing! Aborting!\n\n");
    print_usage(stderr);
  } else if (argument != "/L" && argument != "/l") {
    std::fprintf(stderr, "%s\n", drop_files_unsupported);
  }
  return status;
}

}  // namespace dvs
