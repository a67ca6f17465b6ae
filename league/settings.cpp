/*
 * Turns the league's settings text into either a checked LeagueSettings or one error.
 * read_league_settings fetches the file, and parse_league_settings walks its keyword lines and
 * stops at the first one it refuses. Checks that need several settings at once run after the walk,
 * so the lines may come in any order. The settings are handed over only when those checks have
 * passed too, so an error never comes with half-filled settings.
 */
#include "league/settings.h"

#include <cerrno>
#include <set>

#include "host/drop_file.h"
#include "host/platform/platform.h"
#include "host/settings_lines.h"
#include "records/files.h"

namespace dvs {

namespace {

// Passed to read_bounded as its limit: 1 << 20 is 1048576 bytes.
constexpr size_t max_settings_size = 1 << 20;

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A folder of the mailer: an absolute path with no control characters (it is written into
// flow files line by line), kept without a trailing slash.
bool folder_path(std::string_view text, std::string& path) {
  if (text.empty() || text[0] != '/') return false;
  // Without the cast a byte of 128 or more would be negative where char is signed, and a path with
  // accented letters would be refused.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // Reached only by accepted text, so a refusal leaves path alone. "/out//" is kept as "/out", and
  // "/" stays as it is.
  path = std::string(text);
  return true;
}

// A board's or the league's name: cleaned as drop-file names are, not empty.
bool name_value(std::string_view text, std::string& name) {
  name = std::string(trimmed(clean_name(text)));
  return !name.empty();
}

}  // namespace

// The pointer leads into members, so adding a member can invalidate it.
const LeagueMember* LeagueSettings::member(const FtnAddress& a) const {
  for (const LeagueMember& m : members)
    if (m.address == a) return &m;
  return nullptr;
}

SettingsRead parse_league_settings(const std::string& text) {
  SettingsRead read;
  read.present = true;
  LeagueSettings s;
  std::set<std::string> seen;
  std::vector<size_t> member_lines;
  auto fail = [&](size_t line, const std::string& why) {
    read.error = settings_error(record_files::league_settings, line, why);
    return read;
  };
  const SettingsText settings = settings_lines(text);
  for (const SettingsLine& setting : settings.lines) {
    const size_t n = setting.number;
    const std::string& keyword = setting.keyword;
    std::string_view value = setting.value;
    if (value.empty()) return fail(n, keyword + " has no value");
    // insert reports false for a keyword already in the set. Only member may repeat; its
    // duplicates are found by address below.
    if (keyword != "member" && !seen.insert(keyword).second)
      return fail(n, keyword + " is given twice");
    if (keyword == "address" || keyword == "hub") {
      std::optional<FtnAddress> a = parse_address(value);
      if (!a)
        return fail(n,
                    keyword + " is not an address zone:net/node (\"" + std::string(value) + "\")");
      (keyword == "address" ? s.address : s.hub) = *a;
    } else if (keyword == "board" || keyword == "league") {
      if (!name_value(value, keyword == "board" ? s.board : s.league))
        return fail(n, keyword + " has no name");
    } else if (keyword == "outbound" || keyword == "inbound") {
      if (!folder_path(value, keyword == "outbound" ? s.outbound : s.inbound))
        return fail(n, keyword + " is not an absolute path (\"" + std::string(value) + "\")");
    } else if (keyword == "zone") {
      // parse_address wants a whole address, so "21" is tried as "21:0/0" and only its zone is
      // kept.
      std::optional<FtnAddress> a = parse_address(std::string(value) + ":0/0");
      if (!a) return fail(n, "zone is not a zone number from 1 to 32767");
      s.zone = a->zone;
    } else if (keyword == "member") {
      size_t split = value.find_first_of(" \t");
      std::optional<FtnAddress> a = parse_address(value.substr(0, split));
      if (!a)
        return fail(n, "member does not start with an address zone:net/node (\"" +
                           std::string(value) + "\")");
      LeagueMember m{*a, ""};
      // With no blank in the value, split is npos: the address above was then the whole value and
      // no name follows.
      if (split == std::string_view::npos || !name_value(value.substr(split), m.board))
        return fail(n, "member " + address_text(*a) + " has no board name");
      if (s.member(*a)) return fail(n, "member " + address_text(*a) + " is given twice");
      if (s.members.size() == max_members)
        return fail(n, "more than " + std::to_string(max_members) + " members");
      s.members.push_back(m);
      // Kept in step with s.members, so member i can be reported at its own line after the walk.
      member_lines.push_back(n);
    } else {
      return fail(n, "unknown setting \"" + keyword + "\"");
    }
  }
  const size_t end = settings.end;
  for (const char* required : {"address", "board", "league", "hub", "outbound", "inbound"})
    if (!seen.count(required)) return fail(end, std::string(required) + " is missing");
  if (!seen.count("zone")) s.zone = s.address.zone;
  // Has to wait for the end of the walk, as address and hub may stand below the member lines.
  for (size_t i = 0; i < s.members.size(); ++i) {
    if (!s.is_hub())
      return fail(member_lines[i], "member lines belong in the hub's file; this board's hub is " +
                                       address_text(s.hub));
    if (s.members[i].address == s.address)
      return fail(member_lines[i], "the hub is not a member of itself");
  }
  read.settings = s;
  return read;
}

SettingsRead read_league_settings() {
  std::string text;
  FileStatus status = read_bounded(record_files::league_settings, max_settings_size, text);
  // Only an absent file means no league. Other read failures count as present with an error, so
  // they are not mistaken for a board outside a league.
  if (status.error_number() == ENOENT) return SettingsRead{};
  if (!status.ok()) {
    SettingsRead read;
    read.present = true;
    read.error = status.text();
    return read;
  }
  return parse_league_settings(text);
}

}  // namespace dvs
