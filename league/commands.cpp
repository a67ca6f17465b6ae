#include "league/commands.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "host/control.h"
#include "host/drop_file.h"
#include "host/error_trap.h"
#include "host/lines.h"
#include "host/platform/platform.h"
#include "host/platform/posix/console.h"
#include "league/flow.h"
#include "league/packet.h"
#include "league/settings.h"
#include "league/standings.h"
#include "records/files.h"
#include "records/statistics.h"

namespace dvs {

namespace {

Files& files() {
  return platform().files();
}

// A stop that the command reports as its one problem.
struct Stop {
  std::string why;
  int status = exit_status::stopped;
};

std::string this_month() {
  return month_text(platform().clock().today());
}

std::string now_text() {
  Clock& clock = platform().clock();
  return moment_text(clock.today(), clock.seconds());
}

// The state as the file holds it; a board new to the league starts empty.
LeagueState read_state() {
  LeagueState state;
  std::string text = read_file(record_files::league_state);
  if (text.empty()) return state;
  std::string why;
  if (!parse_state(text, state, why))
    throw Stop{std::string(record_files::league_state) + " " + why +
               "; the league stops until it is mended"};
  return state;
}

// The folder part of a path and its last part.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool file_exists(const std::string& path) {
  std::string ignored;
  return read_bounded(path, 0, ignored).error_number() != ENOENT;
}

// Writes the state and, when given, the table this board shows: the table of the month just
// ended is kept as last month's first, and the state goes before the table, so that a command
// killed between them finds the month's change still to make, or made.
void commit_state(const LeagueSettings& settings, const LeagueState& state, bool new_month,
                  const LeagueTable* table) {
  if (new_month && file_exists(record_files::league_table))
    rewrite_file(record_files::league_last, read_file(record_files::league_table));
  PreparedFile state_file(record_files::league_state, state_text(state));
  std::unique_ptr<PreparedFile> table_file;
  if (table)
    table_file = std::make_unique<PreparedFile>(record_files::league_table,
                                                league_table_text(*table, settings.league));
  state_file.commit();
  if (table_file) table_file->commit();
}

// Writes the table this board shows when it is not what the state gives: a command stopped
// between writing the state and the table leaves the table behind until the next one.
void bring_table_up_to_date(const LeagueSettings& settings, const LeagueState& state) {
  if (state.month == "-") return;
  std::string text = league_table_text(league_table(state, settings), settings.league);
  if (read_file(record_files::league_table) != text) rewrite_file(record_files::league_table, text);
}

// A table of a month later than the clock's `month` is not the month to merge into (a clock
// was ahead when it was started): it is turned back to the clock's month, said and logged.
// True when it was; the state is then to be written.
bool turn_back(LeagueState& state, const std::string& month, LeagueReport& report) {
  const std::string later = state.month;
  if (!turn_back_to_clock(state, month)) return false;
  const std::string line =
      "DVS League table of " + later + " is of a month later than the clock's, " + month +
      ", and not the month to merge into: back to " + month + ", whose standings are taken again";
  report.said.push_back("dvs: " + line);
  Clock& clock = platform().clock();
  write_log(line + " Date >" + date_time_text(clock.today(), clock.seconds()));
  return true;
}

// This board's standings for the month from its statistics: the players of its scoreboard
// (the first 500) and King Computer's points; none when the statistics are of a month the next
// game would start afresh (the door's rule).
// False when the board has no statistics at all (a hub without callers).
bool own_standings(const LeagueSettings& settings, const std::string& month, double& computer,
                   std::vector<LeaguePlayer>& players) {
  computer = 0;
  players.clear();
  const std::string text = read_file(record_files::user_stats);
  if (text.empty()) return false;
  std::vector<SkippedLine> skipped;
  UserStats stats = parse_user_stats(text, &skipped);
  report_skipped(record_files::user_stats, skipped);
  // Statistics the next game would start afresh leave the month empty; a date that does not
  // read, and one of the month after the clock's, are this month's, as the door takes them.
  const Date asked{std::stoi(month.substr(0, 4)), std::stoi(month.substr(5, 2)), 1};
  if (stats_month(stats.date, asked) == StatsMonth::other) return true;
  computer = stats.computer_month_score;
  for (const PlayerRecord& r : stats.records) {
    if (players.size() == scoreboard_ranks) break;
    LeaguePlayer p{settings.address, "", r.wins, r.losses, r.score};
    if (!read_name(r.name, p.name)) continue;
    players.push_back(std::move(p));
  }
  return true;
}

// A packet's bytes written to its file, not yet waited for: a `sync_all` of its outbound
// comes before the state says it went out.
void write_unsynced(const std::string& path, std::string_view bytes) {
  std::unique_ptr<WritableFile> file;
  FileStatus status = files().create(path, "", file);
  if (status.ok()) status = file->append(bytes);
  if (file) {
    FileStatus closed = file->close();
    if (status.ok()) status = closed;
  }
  check_file(status);
}

// A packet for `to` written into its outbound and listed in its flow file. Its serial and
// `name` were taken and written with the state before (a serial is never used twice, even by
// a command killed half-way). At most one packet of this board waits unsent for `to`: one the
// flow file lists still (the mailer has not sent it) is written over in place, while the busy
// flag keeps the mailer from it (a machine that went down half-way leaves a packet its
// receiver refuses whole, and this one written over again by the next send), and any other
// it lists, left by a command stopped half-way, is removed and taken out of the flow file;
// `pending`, the earlier packet the state names, is removed when no flow file lists it
// (written by a command stopped before it listed it: never to be sent). `before_writing` is
// told the name of the file about to be written, once nothing unlisted is left that the state
// would forget. Its outbound folder is there; hold `to`'s busy flag and the records lock; then
// `sync_all`.
std::string queue_packet(
    const LeagueSettings& settings, const FtnAddress& to, const std::string& packet,
    const std::string& pending, const std::string& name,
    const std::function<void(const std::string&)>& before_writing = [](const std::string&) {}) {
  NodeOutbound out = node_outbound(settings, to);
  std::string own = packet_file_name(settings.address, 0);
  own = out.folder + "/" + own.substr(0, own.size() - 5);  // ".../dvs-21-1-101-"
  std::vector<std::string> listed;
  for (const std::string& path : flow_listed(out.flow))
    if (path.size() > own.size() + 4 && path.compare(0, own.size(), own) == 0 &&
        path.compare(path.size() - 4, 4, ".dvl") == 0 &&
        path.find_first_not_of("0123456789", own.size()) == path.size() - 4)
      listed.push_back(path);
  const std::string earlier = pending.empty() ? "" : out.folder + "/" + pending;
  std::string kept;
  for (const std::string& path : listed)
    if ((kept.empty() || path == earlier) && file_exists(path)) kept = path;
  if (!earlier.empty() && earlier != kept &&
      std::find(listed.begin(), listed.end(), earlier) == listed.end() && file_exists(earlier))
    files().remove(earlier);
  if (!kept.empty()) {
    before_writing(name_of(kept));
    write_unsynced(kept, packet);
  } else {
    // A name of its own that no flow file lists yet: written whole, then listed.
    kept = out.folder + "/" + name;
    before_writing(name);
    write_unsynced(kept, packet);
    attach_to_flow(out.flow, kept);
  }
  std::vector<std::string> others;
  for (const std::string& path : listed) {
    if (path == kept) continue;
    files().remove(path);
    others.push_back(path);
  }
  if (!others.empty()) unlist_from_flow(out.flow, others);
  return kept;
}

// Members the table is owed to: their last table is older than the table.
std::vector<FtnAddress> owed_members(const LeagueSettings& settings, LeagueState& state) {
  std::vector<FtnAddress> owed;
  for (const LeagueMember& m : settings.members)
    if (state.receiver(m.address).version < state.version) owed.push_back(m.address);
  return owed;
}

// On the hub, under the records lock: writes the state (with the table, when given, and what
// `after_commit` does once it is written), then sends the table to each member owed it whose
// busy flag is free now, and writes the state again. The flag is held only while that
// member's packet is written and listed: the mailer drops a session with a node whose flag
// another holds. Returns the members whose flag was busy.
std::vector<FtnAddress> send_round(const LeagueSettings& settings, LeagueState& state,
                                   const LeagueTable& table, bool new_month, bool with_table,
                                   const std::function<void()>& after_commit,
                                   LeagueReport& report) {
  std::vector<FtnAddress> owed =
      settings.is_hub() ? owed_members(settings, state) : std::vector<FtnAddress>{};
  // Serials and names go with the state first: none is ever used twice, whatever happens next.
  std::map<FtnAddress, std::pair<std::string, uint64_t>> earlier;
  for (const FtnAddress& node : owed) {
    Receiver& r = state.receiver(node);
    const uint64_t serial = ++state.sent;
    earlier[node] = {r.pending, serial};
    r.pending = packet_file_name(settings.address, serial);
  }
  if (with_table || !owed.empty())
    commit_state(settings, state, new_month, with_table ? &table : nullptr);
  after_commit();
  if (owed.empty()) return {};
  // One table for every member: its rows are written once.
  Packet table_packet{
      PacketKind::table, settings.league, settings.address, {}, settings.board, state.month, 0, 0,
      table.boards,      table.players};
  const std::string rows = packet_rows(table_packet);
  std::vector<FtnAddress> busy;
  std::set<std::string> folders, written;
  for (const FtnAddress& node : owed) {
    Receiver& r = state.receiver(node);
    NodeOutbound out = node_outbound(settings, node);
    bool is_busy = false;
    std::string why;
    // Another zone's outbound folder is made on first use, as the mailer makes it.
    FileStatus made = folders.count(out.folder) ? FileStatus() : files().make_folder(out.folder);
    if (made.ok()) folders.insert(out.folder);
    std::unique_ptr<BusyFlag> flag;
    if (made.ok()) flag = BusyFlag::try_take(out.busy, is_busy, why);
    if (!made.ok()) why = made.text();
    if (!flag) {
      r.pending = earlier[node].first;  // still the one to replace, when it waits unsent
      if (is_busy)
        busy.push_back(node);
      else
        report.problems.push_back("dvs: the league table for " + address_text(node) +
                                  " waits: " + why);
      continue;
    }
    const auto& [pending, serial] = earlier[node];
    table_packet.to = node;
    table_packet.serial = serial;
    std::string path =
        queue_packet(settings, node, packet_text(table_packet, rows), pending, r.pending);
    r.version = state.version;
    r.pending = name_of(path);
    report.said.push_back("dvs: the league table of " + state.month + " (" +
                          std::to_string(table.players.size()) + " players) queued for " +
                          address_text(node) + " as " + path);
    written.insert(out.folder);
  }
  // One wait for the disk for every packet and flow file, before the state says they went.
  for (const std::string& folder : written) check_file(files().sync_all(folder));
  commit_state(settings, state, false, nullptr);
  return busy;
}

// On the hub: the table to the members `busy` left out, tried again while the mailer holds
// their flags (in sessions with them) for at most `busy_flag_patience` seconds in all, the
// records lock let go meanwhile; one still busy then gets it with the next send or toss.
void send_later(const LeagueSettings& settings, std::vector<FtnAddress> busy,
                LeagueReport& report) {
  const double started = platform().clock().seconds();
  while (!busy.empty()) {
    if (seconds_since(started) >= busy_flag_patience) {
      for (const FtnAddress& node : busy)
        report.problems.push_back("dvs: the league table for " + address_text(node) +
                                  " waits: the mailer is busy with it (" +
                                  node_outbound(settings, node).busy + ") for " +
                                  std::to_string(static_cast<int>(busy_flag_patience)) +
                                  " seconds; it goes with the next send or toss");
      return;
    }
    platform().wait(time_of_day_after(platform().clock().seconds(), 0.25), Waiting::time);
    RecordsLock lock;
    LeagueState state = read_state();
    busy = send_round(
        settings, state, rank_league(state, settings), false, false, [] {}, report);
  }
}

// A member's standings to its hub.
void send_standings(const LeagueSettings& settings, LeagueReport& report) {
  NodeOutbound out = node_outbound(settings, settings.hub);
  check_file(files().make_folder(out.folder));
  std::string why;
  std::unique_ptr<BusyFlag> flag = BusyFlag::take(out.busy, busy_flag_patience, why);
  if (!flag) throw Stop{"the standings wait: " + why + "; try again later"};
  RecordsLock lock;
  LeagueState state = read_state();
  const std::string month = this_month();
  turn_back(state, month, report);
  Packet p{PacketKind::standings,
           settings.league,
           settings.address,
           settings.hub,
           settings.board,
           month,
           ++state.sent,
           0,
           {},
           {}};
  own_standings(settings, month, p.computer, p.players);
  Receiver& r = state.receiver(settings.hub);
  const std::string pending = r.pending;
  const std::string name = packet_file_name(settings.address, p.serial);
  // The serial, and the file about to be written, go with the state first.
  std::string path = queue_packet(settings, settings.hub, packet_text(p), pending, name,
                                  [&](const std::string& target) {
                                    r.pending = target;
                                    commit_state(settings, state, false, nullptr);
                                  });
  check_file(files().sync_all(out.folder));
  report.said.push_back("dvs: the standings of " + month + " (" + std::to_string(p.players.size()) +
                        " players) queued for " + address_text(settings.hub) + " as " + path);
}

void send(const LeagueSettings& settings, LeagueReport& report) {
  if (!settings.is_hub()) return send_standings(settings, report);
  std::vector<FtnAddress> busy;
  {
    RecordsLock lock;
    LeagueState state = read_state();
    const std::string month = this_month();
    const bool turned = turn_back(state, month, report);
    double computer = 0;
    std::vector<LeaguePlayer> players;
    const std::string before = state.month;
    bool own = own_standings(settings, month, computer, players);
    if (own)
      take_own_standings(state, settings.address, month, computer, std::move(players), now_text());
    if (!own) bring_table_up_to_date(settings, state);
    busy = send_round(
        settings, state, rank_league(state, settings), before != "-" && state.month != before,
        own || turned, [] {}, report);
  }
  send_later(settings, std::move(busy), report);
}

// A packet the toss looks at: where it is, and whether the mailer vouches for its session.
struct Candidate {
  std::string path;
  std::string refused;  // why, when refused before reading
  // Only a packet of the inbound named as one goes to bad/ when refused; any other file is
  // left where it lies.
  bool movable = true;
};

bool packet_name(const std::string& name) {
  // The mailer may change the case, or add ".1" to a name it already has in the inbound.
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t dot = lower.rfind(".dvl");
  if (dot == std::string::npos || dot == 0) return false;
  std::string rest = lower.substr(dot + 4);
  return rest.empty() || (rest.size() > 1 && rest[0] == '.' &&
                          rest.find_first_not_of("0123456789", 1) == rest.npos);
}

std::string normal_folder(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

// Moves a refused packet to bad/ beside the inbound, under a name of its own there (or leaves
// a file that is not `movable` where it lies), and logs which file, from whom and why.
void refuse(const LeagueSettings& settings, const Candidate& candidate, const std::string& who,
            const std::string& why, LeagueReport& report) {
  const std::string& path = candidate.path;
  std::string bad =
      folder_of(settings.inbound) + (folder_of(settings.inbound) == "/" ? "" : "/") + "bad";
  std::string kept = path;
  if (candidate.movable && files().make_folder(bad).ok()) {
    std::string target = bad + "/" + name_of(path);
    for (int n = 1; file_exists(target) && n < 1000; ++n)
      target = bad + "/" + name_of(path) + "." + std::to_string(n);
    FileStatus moved = files().rename(path, target);
    if (moved.ok()) kept = target;
  }
  std::string line = "DVS League refused " + clean_name(name_of(path)) + " from " + who + ": " +
                     why + (candidate.movable ? "; kept as " : "; left where it lies, ") +
                     clean_name(kept);
  report.problems.push_back("dvs: " + line);
  report.status = exit_status::stopped;
  Clock& clock = platform().clock();
  write_log(line + " Date >" + date_time_text(clock.today(), clock.seconds()));
}

void toss(const LeagueSettings& settings, const LeagueOptions& options, LeagueReport& report) {
  std::optional<FtnAddress> authenticated;
  if (!options.from.empty()) {
    authenticated = parse_address(options.from, true);
    if (!authenticated)
      throw Stop{"--from " + clean_name(options.from) + " is not an address zone:net/node[@domain]",
                 exit_status::usage};
  }
  std::vector<Candidate> candidates;
  const std::string inbound = normal_folder(settings.inbound);
  if (options.files.empty()) {
    std::vector<std::string> names;
    FileStatus listed = files().list(settings.inbound, names);
    if (!listed.ok()) throw Stop{"the inbound: " + listed.text()};
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (packet_name(name)) candidates.push_back(Candidate{settings.inbound + "/" + name, ""});
  }
  for (const std::string& path : options.files) {
    // A name given wrongly is the sysop's to hear of; one another toss took meanwhile (it is
    // gone by the time the records' lock is had) is not.
    if (!file_exists(path)) {
      report.problems.push_back("dvs: " + clean_name(path) + ": no such file");
      report.status = exit_status::stopped;
      continue;
    }
    const bool in_inbound = normal_folder(folder_of(path)) == inbound;
    const bool named_as_packet = packet_name(name_of(path));
    Candidate c{path, "", in_inbound && named_as_packet};
    if (!named_as_packet)
      c.refused = "not named as a league packet (*.dvl)";
    else if (options.protected_session == 0)
      c.refused = "the mailer's session was not password-protected";
    else if (options.protected_session != 1 && !in_inbound)
      c.refused = "not in the secure inbound " + settings.inbound +
                  ", and no password-protected session (--protected 1) vouches for it";
    candidates.push_back(c);
  }
  if (candidates.empty()) {
    if (!options.files.empty()) return;
    report.said.push_back("dvs: no league packet to toss");
    return;
  }
  auto who = [&](const Packet* p) {
    if (authenticated) {
      std::string text = address_text(*authenticated);
      if (p && p->from != *authenticated) text += " (it claims " + address_text(p->from) + ")";
      return text;
    }
    return p ? address_text(p->from) : std::string("an unknown sender");
  };

  std::vector<FtnAddress> busy;
  {
    RecordsLock lock;
    LeagueState state = read_state();
    const std::string month = this_month();
    const bool turned = turn_back(state, month, report);
    const std::string before = state.month;
    // The packets in the order of their senders and serials (an older packet of a sender is
    // taken before its newer one), from their first lines; each is read whole once, in turn.
    struct Key {
      FtnAddress from;
      uint64_t serial = 0;
      size_t index = 0;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const Candidate& c = candidates[i];
      if (!c.refused.empty()) {
        refuse(settings, c, who(nullptr), c.refused, report);
        continue;
      }
      std::string head;
      FileStatus status = read_bounded(c.path, 512, head);
      if (status.error_number() == ENOENT) continue;  // tossed meanwhile
      Key key{{}, 0, i};
      for (const std::string& line : split_lines(head)) {
        if (line.compare(0, 5, "from ") == 0)
          key.from = parse_address(line.substr(5)).value_or(FtnAddress{});
        if (line.compare(0, 7, "serial ") == 0)
          key.serial = static_cast<uint64_t>(field_number(line.substr(7)));
      }
      keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      return a.from != b.from ? a.from < b.from : a.serial < b.serial;
    });
    std::vector<std::string> taken;
    for (const Key& k : keys) {
      const Candidate& candidate = candidates[k.index];
      const std::string& path = candidate.path;
      std::string bytes;
      FileStatus status = read_bounded(path, max_packet_size, bytes);
      if (status.error_number() == ENOENT) continue;
      std::string why;
      if (status.error_number() == EFBIG)
        why = "larger than 256 KB";
      else if (status.error_number() == ELOOP || status.error_number() == EINVAL)
        why = "not a plain file";
      else if (!status.ok())
        // The disk failing is no fault of the packet: the toss stops, and it stays for the next.
        throw FileFailure{status.text()};
      PacketRead read = why.empty() ? read_packet(bytes) : PacketRead{};
      const TakenPacket seen{read.packet.serial, why.empty() ? crc32_of(bytes) : 0};
      bytes = std::string();
      if (why.empty() && !read.ok) why = read.error;
      if (!why.empty()) {
        refuse(settings, candidate, who(nullptr), why, report);
        continue;
      }
      // A packet taken by a toss stopped before it removed it: the same bytes, nothing new.
      if ((!authenticated || *authenticated == read.packet.from) &&
          already_taken(state, read.packet.from, seen)) {
        files().remove(path);
        const std::string line = "DVS League already taken " + clean_name(name_of(path)) +
                                 " from " + address_text(read.packet.from) + " (serial " +
                                 std::to_string(seen.serial) + "); removed";
        report.said.push_back("dvs: " + line);
        Clock& clock = platform().clock();
        write_log(line + " Date >" + date_time_text(clock.today(), clock.seconds()));
        continue;
      }
      Verdict verdict = check_packet(settings, state, read.packet, month, authenticated);
      if (verdict.kind == Verdict::Kind::refuse) {
        refuse(settings, candidate, who(&read.packet), verdict.why, report);
      } else if (verdict.kind == Verdict::Kind::wait) {
        report.said.push_back("dvs: " + clean_name(name_of(path)) + " waits: " + verdict.why);
      } else {
        report.said.push_back("dvs: took " + clean_name(name_of(path)) + " from " +
                              address_text(read.packet.from) + " (serial " +
                              std::to_string(read.packet.serial) + ", " +
                              std::to_string(read.packet.players.size()) + " players)");
        const FtnAddress from = read.packet.from;
        take_packet(state, std::move(read.packet), now_text());
        remember_taken(state, from, seen);
        taken.push_back(path);
      }
    }
    if (taken.empty() && !turned) {
      bring_table_up_to_date(settings, state);
    } else {
      // The packets taken are removed only once the state is written: a toss killed before
      // finds them again, one killed after finds their serials taken.
      busy = send_round(
          settings, state, league_table(state, settings), before != "-" && state.month != before,
          true,
          [&] {
            for (const std::string& path : taken) files().remove(path);
          },
          report);
    }
  }
  send_later(settings, std::move(busy), report);
}

void status(const LeagueSettings& settings, LeagueReport& report) {
  LeagueState state;
  {
    RecordsLock lock;
    state = read_state();
  }
  auto& out = report.said;
  out.push_back("League \"" + settings.league + "\": this board is " + settings.board + ", " +
                address_text(settings.address) +
                (settings.is_hub() ? ", the hub" : "; the hub is " + address_text(settings.hub)));
  const std::string month = this_month();
  if (state.month != "-" && state.month > month)
    out.push_back("The table of " + state.month + " is of a month later than the clock's, " +
                  month +
                  ", and not the month to merge into: the next send (or toss of a packet) turns "
                  "it back to " +
                  month + " and takes the standings of " + month + " again");
  auto when = [](const std::string& h) {
    return h.empty() || h == "-" ? std::string("never") : h.substr(0, 10) + " " + h.substr(11);
  };
  auto heard = [&](const std::string& h) {
    return h.empty() || h == "-" ? std::string("never heard from") : "last heard from " + when(h);
  };
  auto row = [](const FtnAddress& a, const std::string& name, const std::string& rest) {
    std::string address = address_text(a);
    address.resize(std::max<size_t>(address.size() + 1, 12), ' ');
    std::string board = name;
    board.resize(std::max<size_t>(board.size() + 1, 24), ' ');
    return "  " + address + board + rest;
  };
  LeagueTable table = league_table(state, settings);
  if (settings.is_hub()) {
    out.push_back("Members:");
    for (const LeagueMember& m : settings.members) {
      const BoardStandings* b = nullptr;
      for (const BoardStandings& x : state.boards)
        if (x.address == m.address) b = &x;
      std::string rest = heard(b ? b->heard : "");
      if (b && b->serial > 0) rest += " (serial " + std::to_string(b->serial) + ")";
      out.push_back(row(m.address, m.board, rest));
    }
  } else {
    const BoardStandings* hub = nullptr;
    for (const BoardStandings& x : state.boards)
      if (x.address == settings.hub) hub = &x;
    out.push_back(
        "The hub " + address_text(settings.hub) + ": " +
        (hub ? "its last table was taken " + when(hub->heard) : std::string("no table taken yet")));
    out.push_back("Members, as the hub last heard from them:");
    for (const TableBoard& b : table.boards) out.push_back(row(b.address, b.name, heard(b.heard)));
  }
  out.push_back("The table of " + (table.month == "-" ? std::string("no month yet") : table.month) +
                ", top ten:");
  size_t rank = 0;
  for (const LeaguePlayer& p : table.players) {
    if (++rank > 10) break;
    std::string board = address_text(p.board);
    for (const TableBoard& b : table.boards)
      if (b.address == p.board) board = b.name;
    std::string name = p.name;
    name.resize(std::max<size_t>(name.size() + 1, 23), ' ');
    char line[128];
    std::snprintf(line, sizeof line, "%3zu  ", rank);
    out.push_back(line + name + board + ": " + whole_text(p.wins) + " won, " +
                  whole_text(p.losses) + " lost, score " + whole_text(p.score));
  }
  if (rank == 0) out.push_back("  no players yet");
}

// The machine of a league command: the real disk and clock, no caller, no console, no sound.
class LeaguePlatform : public Platform {
 public:
  LeaguePlatform() {
    struct sigaction action {};
    action.sa_handler = [](int sig) {
      if (!pending) pending = sig;
    };
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  }
  Keyboard& keyboard() override { return keys_; }
  Line* line() override { return nullptr; }
  LineSpeed serial_speed(const std::string&) override {
    return LineSpeed{0, "a league command has no caller"};
  }
  OpenedLine open_line(const LineRequest&) override {
    return OpenedLine{nullptr, 0, "a league command has no caller"};
  }
  Clock& clock() override { return clock_; }
  Speaker& speaker() override { return speaker_; }
  // Sleeps until the time; a signal ends the command here, letting its flags and lock go.
  void wait(double until, Waiting) override {
    double left = until - clock_.seconds();
    if (left < -43200) left += 86400;
    if (left > 0) {
      timespec pause{static_cast<time_t>(left),
                     static_cast<long>((left - static_cast<long>(left)) * 1e9)};
      nanosleep(&pause, nullptr);
    }
    if (pending) throw ProgramEnd{exit_status::by_signal(pending), "stopped by a signal"};
  }
  bool note(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return false;
  }
  static volatile sig_atomic_t pending;

 private:
  struct NoKeys : Keyboard {
    std::optional<Key> read_key() override { return std::nullopt; }
    bool ended() const override { return true; }
  } keys_;
  struct Silent : Speaker {
    void play(std::string_view) override {}
    void beep() override {}
  } speaker_;
  LocalClock clock_;
};

volatile sig_atomic_t LeaguePlatform::pending = 0;

}  // namespace

std::string packet_file_name(const FtnAddress& from, uint64_t serial) {
  return "dvs-" + std::to_string(from.zone) + "-" + std::to_string(from.net) + "-" +
         std::to_string(from.node) + "-" + std::to_string(serial) + ".dvl";
}

LeagueReport run_league_command(const LeagueOptions& options) {
  LeagueReport report;
  try {
    SettingsRead read = read_league_settings();
    if (!read.present)
      throw Stop{std::string("no league here: ") + record_files::league_settings +
                 " is not in the records folder"};
    if (!read.settings) throw Stop{read.error};
    const LeagueSettings& settings = *read.settings;
    if (options.command == "send")
      send(settings, report);
    else if (options.command == "toss")
      toss(settings, options, report);
    else
      status(settings, report);
  } catch (const Stop& stop) {
    report.problems.push_back("dvs: " + stop.why);
    report.status = stop.status;
  } catch (const FileFailure& failure) {
    report.problems.push_back("dvs: league: " + failure.what);
    report.status = exit_status::stopped;
  } catch (const ProgramEnd& end) {
    if (!end.reason.empty()) report.problems.push_back("dvs: league: " + end.reason);
    report.status = end.status;
  } catch (const std::exception& e) {
    report.problems.push_back(std::string("dvs: league: ") + e.what());
    report.status = exit_status::software;
  }
  return report;
}

int league_main(LeagueOptions options) {
  // Files named are found where the command was given, whatever the records folder.
  for (std::string& file : options.files) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) {
      std::fprintf(stderr, "dvs: %s: %s\n", clean_name(file).c_str(), error.message().c_str());
      return exit_status::usage;
    }
    file = absolute.string();
  }
  if (!options.records.empty() && chdir(options.records.c_str()) != 0) {
    std::fprintf(stderr, "dvs: --records %s: %s\n", options.records.c_str(), std::strerror(errno));
    return exit_status::stopped;
  }
  set_platform(std::make_unique<LeaguePlatform>());
  LeagueReport report = run_league_command(options);
  for (const std::string& line : report.said) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  for (const std::string& line : report.problems) std::fprintf(stderr, "%s\n", line.c_str());
  if (LeaguePlatform::pending) return exit_status::by_signal(LeaguePlatform::pending);
  return report.status;
}

}  // namespace dvs
