/*
 * Turns the program's command line into one ParsedOptions and writes the help and version texts. A
 * first word of --league hands the whole line to a parser of its own; otherwise options are read
 * up to the first plain word or a bare "--", and the words left are joined into one argument.
 * Rules about combinations wait until everything is read, so the order of the options does not
 * affect them. The first problem met ends the parse with one error line and the usage exit status.
 */
#include "host/options.h"

#include <climits>
#include <string_view>

#include "host/control.h"

namespace dvs {

namespace {

constexpr std::string_view see_help = "; dvs --help lists them";

// The size test keeps a bare "--" from counting as an option, as it marks the end of the options.
// A single dash does not count either: "-1" is a plain word and can be taken as a value.
bool is_option(std::string_view word) {
  return word.size() > 2 && word.substr(0, 2) == "--";
}

// Starts from a fresh ParsedOptions, so whatever was read before the error is dropped.
ParsedOptions failed(std::string line) {
  ParsedOptions parsed;
  parsed.error = std::move(line);
  parsed.status = exit_status::usage;
  return parsed;
}

// A descriptor number: digits only, no sign, within an int.
bool descriptor(std::string_view text, int& fd) {
  // Ten digits are enough for INT_MAX (2147483647), and the largest ten-digit number still fits a
  // long long, so the loop cannot overflow. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // 2147483648 has ten digits and gets this far, but is refused here; `fd` is written only on
  // success.
  if (value > INT_MAX) return false;
  fd = static_cast<int>(value);
  return true;
}

// dvs --league COMMAND [--records DIR] [--from ADDRESS] [--protected 1|0] [FILE...]
ParsedOptions parse_league(int argc, const char* const* argv) {
  ParsedOptions parsed;
  parsed.options.league = true;
  LeagueOptions& league = parsed.options.league_options;
  // argc is tested first, so "dvs --league" alone gets the message and argv[2] is not read.
  if (argc < 3 || (std::string_view(argv[2]) != "send" && std::string_view(argv[2]) != "toss" &&
                   std::string_view(argv[2]) != "status"))
    return failed("dvs: --league needs send, toss or status" + std::string(see_help));
  league.command = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string_view word = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (word == "--records" || word == "--from" || word == "--protected") {
      if (!value || value[0] == '\0') return failed("dvs: " + std::string(word) + " needs a value");
      if (word == "--records") league.records = value;
      if (word == "--from") league.from = value;
      if (word == "--protected") {
        if (std::string_view(value) != "0" && std::string_view(value) != "1")
          return failed("dvs: --protected is 1 (a password-protected session) or 0");
        // The text is known to be "0" or "1" here, so the subtraction gives 0 or 1. The check
        // after the loop takes a negative value to mean that the option was not given.
        league.protected_session = value[0] - '0';
      }
      ++i;
    } else if (is_option(word)) {
      return failed("dvs: unknown option " + std::string(word) + " of --league" +
                    std::string(see_help));
    } else if (league.command == "toss") {
      league.files.push_back(argv[i]);
    } else {
      return failed("dvs: --league " + league.command + " takes no file");
    }
  }
  // Send and toss without files both come here with an empty list, as does status, so --from and
  // --protected pass only with a toss that names at least one file.
  if (league.files.empty() && (!league.from.empty() || league.protected_session >= 0))
    return failed("dvs: --from and --protected tell of the session that brought the files named");
  parsed.ok = true;
  return parsed;
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  // Tested before the loop because --league has its own options and takes --records without
  // --rlogin.
  if (argc > 1 && std::string_view(argv[1]) == "--league") return parse_league(argc, argv);
  ParsedOptions parsed;
  DoorOptions& options = parsed.options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (!is_option(word)) break;
    // An empty word counts as a value here, which is why --device and --records also test for one.
    bool has_value = i + 1 < argc && !is_option(argv[i + 1]);
    if (word == "--stdio") {
      options.stdio = true;
    } else if (word == "--utf8") {
      options.utf8 = true;
    } else if (word == "--alias") {
      options.alias = true;
    } else if (word == "--help") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--check") {
      options.check = true;
    } else if (word == "--bulletin") {
      if (!has_value) return failed("dvs: --bulletin needs a format: ansi, text or html");
      std::string_view format = argv[++i];
      bool known = false;
      // The accepted names come from bulletin_formats, but the messages here and usage_text spell
      // them out; a new format has to be added there too.
      for (const char* f : bulletin_formats) known = known || format == f;
      if (!known)
        return failed("dvs: there is no bulletin format \"" + std::string(format) +
                      "\"; the formats are ansi, text and html");
      options.bulletin = format;
    } else if (word == "--socket") {
      if (!has_value) return failed("dvs: --socket needs the number of the caller's socket");
      // "--socket -1" reaches this test, since "-1" is no option, and is refused for its sign.
      if (!descriptor(argv[i + 1], options.socket_fd))
        return failed("dvs: --socket needs a descriptor number (0 or more), not \"" +
                      std::string(argv[i + 1]) + "\"");
      ++i;
    } else if (word == "--device") {
      if (!has_value || argv[i + 1][0] == '\0')
        return failed("dvs: --device needs the path of a serial device");
      options.device = argv[++i];
    } else if (word == "--rlogin") {
      options.rlogin = true;
    } else if (word == "--records") {
      if (!has_value || argv[i + 1][0] == '\0')
        return failed("dvs: --records needs the records folder");
      options.records = argv[++i];
    } else if (word == "--league") {
      // Reached when --league is not the first word; the message tells of the order instead of
      // calling the option unknown.
      return failed("dvs: --league stands first: dvs --league send|toss|status");
    } else if (word == "--watch") {
      options.watch = true;
      // The ID may be left out: "--watch 7" takes 7, while "--watch --utf8" leaves the ID alone
      // and reads --utf8 next.
      if (has_value) options.watch_id = argv[++i];
    } else {
      return failed("dvs: unknown option " + std::string(word) + std::string(see_help));
    }
  }
  // After "--" a drop file whose name starts with two dashes is accepted; without it such a word
  // is an option in the wrong place, as in "dvs DOOR.SYS --stdio".
  bool after_marker = i > 1 && std::string_view(argv[i - 1]) == "--";
  // Counted before joining, because the joined argument no longer shows whether "MY FILE" came as
  // one word or two.
  const int words = argc - i;
  for (; i < argc; ++i) {
    if (!after_marker && is_option(argv[i]))
      return failed("dvs: " + std::string(argv[i]) +
                    " must stand before the drop file; dvs --help lists the options");
    if (!options.argument.empty()) options.argument += ' ';
    options.argument += argv[i];
  }
  // The loop has already taken the first ID, so a word left over is a second one: "--watch 3 4"
  // fails on the 4.
  if (options.watch && !options.argument.empty())
    return failed("dvs: --watch takes one ID at most");
  // Each form given adds 1 to the sum, so more than 1 means that two were mixed.
  int forms = options.watch + options.check + !options.bulletin.empty();
  if (forms > 1) return failed("dvs: --watch, --check and --bulletin each stand alone; give one");
  if (!options.bulletin.empty() && words > 1)
    return failed("dvs: --bulletin writes one file at most");
  if (!options.records.empty() && !options.rlogin)
    return failed("dvs: --records goes with --rlogin (or --league)");
  if (options.rlogin) {
    if (!options.argument.empty())
      return failed("dvs: --rlogin takes no drop file: the caller's start-up gives the visit");
    if (options.stdio || options.socket_fd >= 0 || !options.device.empty() || options.alias ||
        options.watch || !options.bulletin.empty())
      return failed("dvs: --rlogin takes only --records DIR, --check and --utf8");
    // Returns before the --check rule below, which wants a drop file; "--rlogin --check" has none
    // and is still valid.
    parsed.ok = true;
    return parsed;
  }
  if (options.check && options.argument.empty())
    return failed("dvs: --check needs the drop file (or /L) the door would be started with");
  if (options.stdio && options.socket_fd >= 0)
    return failed("dvs: --stdio and --socket each name where the caller is; give one");
  // An empty argument passes, so "dvs" alone parses without error and the caller has to deal with
  // it.
  parsed.ok = true;
  return parsed;
}

std::string usage_text() {
  return "Usage: dvs [OPTIONS] /L | DROPFILE\n"
         "  dvs /L                   play on this console, no caller\n"
         "  dvs DORINFO1.DEF         a caller on the port the file names: COM1-COM4 is the\n"
         "                           serial device /dev/ttyS0-3, COM0 is local\n"
         "  dvs DOOR.SYS             the same with DOOR.SYS (52 or 31 lines) or CHAIN.TXT\n"
         "  dvs --stdio DROPFILE     the caller is on stdin/stdout (any drop file)\n"
         "  dvs DOOR32.SYS           chosen by its name: comm type 0 local, 1 serial,\n"
         "                           2 telnet socket on the handle of line 2 (-1: stdio)\n"
         "Drop-file names are found in any case (door32.sys, door.sys, chain.txt, ...).\n"
         "Options (before the drop file):\n"
         "  --socket FD              the caller is on inherited socket FD (telnet)\n"
         "  --device PATH            the serial device for the port in the drop file\n"
         "  --utf8                   send the caller UTF-8 in place of CP437\n"
         "  --alias                  greet, record and rank the caller by his handle\n"
         "  --check                  say what the door would read and do, and whether it\n"
         "                           would start; nothing is written or sent\n"
         "  --help, --version        this text; the program's version\n"
         "Other forms:\n"
         "  dvs --watch              list the doors running now\n"
         "  dvs --watch ID           watch one and take the sysop's keys (F4, F5, F10)\n"
         "  dvs --bulletin FORMAT [FILE]   this month's scores: ansi, text or html\n"
         "  dvs --rlogin [--check] [--records DIR]   a door server (Linux only)\n"
         "  dvs --tune N --wav FILE  write tune N (1-10) as a WAV file\n"
         "  dvs --league send|status [--records DIR]   a league (Linux only; README)\n"
         "  dvs --league toss [--records DIR] [--from ADDRESS] [--protected 1|0] [FILE...]\n";
}

// Chosen when compiling, so a 32-bit x86 build names i386 even on a 64-bit machine. The order
// matters: MinGW defines __x86_64__ as well as _WIN64, and hard-float ARM also defines __arm__, so
// the narrower tests stand first.
const char* built_for() {
#if defined(_WIN64)
  return "win64";
#elif defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
  return "armhf";
#elif defined(__arm__)
  return "armel";
#elif defined(__i386__)
  return "i386";
#else
  return "another machine";
#endif
}

std::string version_text() {
  // The std::string in front makes each + join text; two C strings cannot be added.
  return std::string("dvs (Dravons and Slingards) ") + DVS_VERSION + ", built for " + built_for() +
         "\n";
}

}  // namespace dvs
