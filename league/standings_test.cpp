// The merge: which packets a board takes, which wait and which it refuses; what taking one
// changes; the league table ranked and written; the state read back.
#include "league/standings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

// Builds small league states and follows them through the merge. Packets from the fixture are
// judged by check_packet, merged by take_packet, ranked by rank_league and carried through text by
// state_text and parse_state. Judging and merging are separate calls, so the tests go straight to
// take_packet where the verdict is not the point. A LeagueState carries the open month, the last
// serial of a board and a version, and the tests watch these move. Months go forward by a newer
// packet or start_month and back by turn_back_to_clock.
LeagueSettings settings_of(const std::string& text) {
  SettingsRead read = parse_league_settings(text);
  EXPECT_TRUE(read.settings) << read.error;
  return read.settings.value_or(LeagueSettings{});
}

Packet table_for(const FtnAddress& member, uint64_t serial, const std::string& month = "2026-12") {
  Packet p = standings(hub_address, serial, {}, month);
  p.kind = PacketKind::table;
  p.to = member;
  p.players = {LeaguePlayer{moat_address, "Cy Fox", 1, 0, 5000}};
  p.boards = {TableBoard{moat_address, "Moat BBS", "-", 1, 1, 0, 5000, 0}};
  return p;
}

// Both states start with one packet taken: the hub's last serial from Kastle is 7 and the member's
// last from the hub is 4. The loop only judges and takes nothing, so serial 8 can be offered in
// several cases against the same 7.
TEST(Merge, WhatEachBoardTakesRefusesOrLetsWait) {
  const LeagueSettings hub = settings_of(hub_settings_text());
  const LeagueSettings member = settings_of(member_settings_text());
  LeagueState hub_state;
  take_packet(hub_state, standings(kastle_address, 7), "2026-12-16T12:00:00");
  LeagueState member_state;
  take_packet(member_state, table_for(kastle_address, 4), "2026-12-16T12:00:00");
  // Takes the packet by value and changes one field of the copy. The packet would otherwise be
  // acceptable, so the refusal comes from that field alone.
  auto other = [](Packet p, auto change) {
    change(p);
    return p;
  };
  // Stands for a packet whose sender the mailer did not authenticate; the address in the packet is
  // then what is judged. When an address is given the two have to agree, as the case of 21:1/102
  // in a session with 21:1/101 shows.
  const std::optional<FtnAddress> none;
  const struct {
    const char* what;
    bool on_hub;
    Packet packet;
    std::optional<FtnAddress> authenticated;
    Verdict::Kind expect;
    const char* why;
  } cases[] = {
      {"a member's newer standings", true, standings(kastle_address, 8), none, Verdict::Kind::take,
       ""},
      {"as the mailer authenticated it", true, standings(kastle_address, 8), kastle_address,
       Verdict::Kind::take, ""},
      {"a replay", true, standings(kastle_address, 7), none, Verdict::Kind::refuse,
       "serial 7 is not above 7, the last taken from 21:1/101"},
      {"an older one", true, standings(kastle_address, 3), kastle_address, Verdict::Kind::refuse,
       "serial 3 is not above 7"},
      {"a member's packet claiming to be the other's", true, standings(moat_address, 1),
       kastle_address, Verdict::Kind::refuse,
       "it claims to be from 21:1/102 but the mailer's session was with 21:1/101"},
      {"from a board not in the league", true, standings({21, 1, 199}, 1), none,
       Verdict::Kind::refuse, "21:1/199 is not a member of the league"},
      {"of another league", true,
       other(standings(kastle_address, 8), [](Packet& p) { p.league = "Dragon Realms"; }), none,
       Verdict::Kind::refuse, "of the league \"Dragon Realms\", not \"Dravon Kingdoms\""},
      {"for another board", true,
       other(standings(kastle_address, 8), [](Packet& p) { p.to = moat_address; }), none,
       Verdict::Kind::refuse, "addressed to 21:1/102, not to this board"},
      {"a table sent to the hub", true,
       other(standings(kastle_address, 8), [](Packet& p) { p.kind = PacketKind::table; }), none,
       Verdict::Kind::refuse, "a league table, which only members take"},
      {"of last month", true, standings(kastle_address, 8, {}, "2026-11"), none,
       Verdict::Kind::refuse, "of 2026-11, a month before the table's 2026-12"},
      {"of next month, before it has come here", true, standings(kastle_address, 8, {}, "2027-01"),
       none, Verdict::Kind::wait, "of 2027-01, a month still to come here"},
      {"the hub's table", false, table_for(kastle_address, 5), hub_address, Verdict::Kind::take,
       ""},
      {"the hub's table replayed", false, table_for(kastle_address, 4), none, Verdict::Kind::refuse,
       "serial 4 is not above 4, the last taken from 21:1/100"},
      {"a table from another member", false,
       other(table_for(kastle_address, 5), [](Packet& p) { p.from = moat_address; }), none,
       Verdict::Kind::refuse, "21:1/102 is not the league's hub 21:1/100"},
      {"standings sent to a member", false,
       other(table_for(kastle_address, 5), [](Packet& p) { p.kind = PacketKind::standings; }), none,
       Verdict::Kind::refuse, "standings, which only the hub takes"},
  };
  for (const auto& c : cases) {
    Verdict v = check_packet(c.on_hub ? hub : member, c.on_hub ? hub_state : member_state, c.packet,
                             "2026-12", c.authenticated);
    EXPECT_EQ(v.kind, c.expect) << c.what << ": " << v.why;
    // The reason is matched as a fragment, so a case may quote only its telling part, as "serial 3
    // is not above 7" does.
    EXPECT_NE(v.why.find(c.why), std::string::npos) << c.what << ": " << v.why;
  }
}

// A packet carries the whole standings of its board, so taking one replaces what that board had
// and leaves the others alone. Ann Lee goes from 100 points to 300, not to 400, and Cy Fox is
// still in the table.
TEST(Merge, EachBoardsNewestStandingsReplaceItsEarlierOnes) {
  const LeagueSettings hub = settings_of(hub_settings_text());
  LeagueState state;
  take_packet(state, standings(kastle_address, 1, {player("Ann Lee", 1, 0, 100)}), "t1");
  take_packet(state, standings(moat_address, 1, {player("Cy Fox", 1, 0, 50)}), "t1");
  const uint64_t version = state.version;
  take_packet(state, standings(kastle_address, 2, {player("Ann Lee", 2, 0, 300)}), "t2");
  LeagueTable table = rank_league(state, hub);
  ASSERT_EQ(table.players.size(), 2u);
  EXPECT_EQ(table.players[0], (LeaguePlayer{kastle_address, "Ann Lee", 2, 0, 300}));
  EXPECT_GT(state.version, version);
  EXPECT_EQ(state.board(kastle_address)->serial, 2u);
  EXPECT_EQ(state.board(kastle_address)->heard, "t2");
  // The same standings again (a later serial) change nothing the members are sent.
  const uint64_t after = state.version;
  take_packet(state, standings(kastle_address, 3, {player("Ann Lee", 2, 0, 300)}), "t3");
  EXPECT_EQ(state.version, after);
  // The serial moves on to 3 though the version does not. If it stayed at 2, the same packet could
  // be offered again and pass as newer.
  EXPECT_EQ(state.board(kastle_address)->serial, 3u);
}

// The first packet of December moves the month by itself, with no call to start_month. Kastle's
// 100 points of November give way to 7, and Moat, which has sent nothing for December, drops out
// of the table.
TEST(Merge, ANewMonthEmptiesEveryBoardButKeepsItsSerial) {
  const LeagueSettings hub = settings_of(hub_settings_text());
  LeagueState state;
  take_packet(state, standings(kastle_address, 5, {player("Ann Lee", 1, 0, 100)}, "2026-11"), "t");
  take_packet(state, standings(moat_address, 9, {player("Cy Fox", 1, 0, 50)}, "2026-11"), "t");
  take_packet(state, standings(kastle_address, 6, {player("Ann Lee", 1, 0, 7)}, "2026-12"), "t");
  EXPECT_EQ(state.month, "2026-12");
  LeagueTable table = rank_league(state, hub);
  ASSERT_EQ(table.players.size(), 1u);
  EXPECT_EQ(table.players[0].score, 7);
  ASSERT_EQ(table.boards.size(), 1u);
  EXPECT_EQ(table.boards[0].address, kastle_address);
  // Serials do not begin again with the month. Moat's 9 has to outlast its emptied standings, or a
  // packet of serial 9 or lower could pass the serial check.
  EXPECT_EQ(state.board(moat_address)->serial, 9u);
  EXPECT_TRUE(state.board(moat_address)->players.empty());
  EXPECT_FALSE(start_month(state, "2026-11"));
  EXPECT_FALSE(start_month(state, "2026-12"));
}

// A table started by a clock that was ahead turns back to the clock's month with every board's
// standings of it; the standings of the later month are held in turn, and come back with it.
TEST(Merge, ATableAheadOfTheClockTurnsBackWithNothingLost) {
  const LeagueSettings hub = settings_of(hub_settings_text());
  LeagueState state;
  take_packet(state, standings(kastle_address, 5, {player("Ann Lee", 1, 0, 100)}),
              "2026-12-16T12:00:00");
  take_packet(state, standings(moat_address, 9, {player("Cy Fox", 1, 0, 50)}),
              "2026-12-16T12:00:00");
  take_own_standings(state, hub_address, "2026-12", 10,
                     {LeaguePlayer{hub_address, "Hal Hub", 1, 0, 20}}, "2026-12-16T12:00:00");
  auto names = [&] {
    std::vector<std::string> n;
    for (const LeaguePlayer& p : rank_league(state, hub).players) n.push_back(p.name);
    return n;
  };
  const std::vector<std::string> december{"Ann Lee", "Cy Fox", "Hal Hub"};
  ASSERT_EQ(names(), december);
  // Turning back needs a state that is ahead of the clock. At December, neither a December clock
  // nor a January clock moves it.
  EXPECT_FALSE(turn_back_to_clock(state, "2026-12"));
  EXPECT_FALSE(turn_back_to_clock(state, "2027-01"));

  // One send with the clock 35 days ahead: the hub's own standings of January are empty.
  take_own_standings(state, hub_address, "2027-01", 0, {}, "2026-12-16T12:00:00");
  EXPECT_EQ(state.month, "2027-01");
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The serial is new, 6 after 5, so it is the month that refuses this packet: December is now
  // behind the state's January. It is not taken, and Kastle's serial stays 5.
  const Verdict refused =
      check_packet(hub, state, standings(kastle_address, 6), "2026-12", std::nullopt);
  EXPECT_EQ(refused.kind, Verdict::Kind::refuse);

  // The state as written and read back holds both months.
  LeagueState read;
  std::string why;
  ASSERT_TRUE(parse_state(state_text(state), read, why)) << why;
  EXPECT_EQ(state_text(read), state_text(state));
  // The rest of the test runs on the state that was read back, so turning back below depends on
  // the held standings having survived the text.
  state = read;

  const uint64_t version = state.version;
  EXPECT_TRUE(turn_back_to_clock(state, "2026-12"));
  EXPECT_EQ(state.month, "2026-12");
  EXPECT_GT(state.version, version);  // the members are owed December's table again
  EXPECT_EQ(names(), december);
  EXPECT_EQ(state.board(kastle_address)->serial, 5u);
  const Verdict taken =
      check_packet(hub, state, standings(kastle_address, 6), "2026-12", std::nullopt);
  EXPECT_EQ(taken.kind, Verdict::Kind::take) << taken.why;
  take_packet(state, standings(kastle_address, 6, {player("Ann Lee", 2, 0, 300)}),
              "2026-12-16T12:00:00");
  EXPECT_EQ(names(), december);
  EXPECT_EQ(rank_league(state, hub).players[0].score, 300);

  // January when it comes: December's standings held, January's (the hub's empty ones) back.
  EXPECT_TRUE(start_month(state, "2027-01"));
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The one board left is the hub, whose January standings exist though they list nobody. A board
  // with nothing for January gets no row.
  ASSERT_EQ(rank_league(state, hub).boards.size(), 1u);
  EXPECT_EQ(state.board(kastle_address)->held_month, "2026-12");
  EXPECT_EQ(state.board(kastle_address)->held_players[0].score, 300);

  // Two sends further and further ahead, then the clock right: December's standings still held.
  EXPECT_TRUE(turn_back_to_clock(state, "2026-12"));
  // The month moves on twice before it turns back. Kastle and Moat have nothing for January, and
  // that empty month must not push out the December standings they hold.
  take_own_standings(state, hub_address, "2027-01", 0, {}, "2026-12-16T12:00:00");
  take_own_standings(state, hub_address, "2027-02", 0, {}, "2026-12-16T12:00:00");
  EXPECT_TRUE(turn_back_to_clock(state, "2026-12"));
  EXPECT_EQ(rank_league(state, hub).players.size(), 2u);  // the hub's own come with its send
  EXPECT_EQ(rank_league(state, hub).players[0].score, 300);
  EXPECT_TRUE(start_month(state, "2027-01"));

  // Held standings that do not read stop the league as any other damage does.
  const struct {
    const char* from;
    const char* to;
  } damage[] = {{"held 2026-12", "held -"},
                {"held 2026-12", "held 2026-13"},
                {"held 2026-12\r\n", "held 2026-12\r\nheld 2026-11\r\n"}};
  for (const auto& d : damage) {
    std::string text = state_text(state);
    // find stops at the first match, so the held line of one board is damaged and the rest of the
    // text still reads.
    size_t at = text.find(d.from);
    ASSERT_NE(at, std::string::npos) << d.from;
    text.replace(at, std::string(d.from).size(), d.to);
    EXPECT_FALSE(parse_state(text, read, why)) << d.to;
  }
}

// Moat's packet is taken before Kastle's, so the order of arrival cannot pass for rank. Eve Elm
// leads with 1,200. Cy Fox and Ann Lee both have 500, and Cy Fox goes first with no losses against
// one. The three players on 0 follow with one, two and three losses.
TEST(LeagueTable, PlayersOfEveryBoardRankedAsTheScoreboardRanksThem) {
  const LeagueSettings hub = settings_of(hub_settings_text());
  LeagueState state;
  take_packet(state,
              standings(moat_address, 1, {player("Cy Fox", 1, 0, 500), player("Di Oak", 0, 3, 0)}),
              "2026-12-16T12:00:00");
  take_packet(state,
              standings(kastle_address, 1,
                        {player("Ann Lee", 2, 1, 500), player("Bob Ray", 0, 1, 0),
                         player("Eve Elm", 4, 0, 1200)}),
              "2026-12-16T12:00:00");
  take_own_standings(state, hub_address, "2026-12", 10,
                     {LeaguePlayer{hub_address, "Hal Hub", 0, 2, 0}}, "2026-12-16T13:00:00");
  LeagueTable table = rank_league(state, hub);
  std::vector<std::string> order;
  for (const LeaguePlayer& p : table.players) order.push_back(p.name);
  // Score first; on equal scores fewer losses; then boards in address order, players in theirs.
  EXPECT_EQ(order, (std::vector<std::string>{"Eve Elm", "Cy Fox", "Ann Lee", "Bob Ray", "Hal Hub",
                                             "Di Oak"}));
  ASSERT_EQ(table.boards.size(), 3u);
  EXPECT_EQ(table.boards[0].name, "Kastle BBS");
  EXPECT_EQ(table.boards[0].score, 1700);
  EXPECT_EQ(table.boards[0].players, 3);
  EXPECT_EQ(table.boards[1].name, "Moat BBS");
  EXPECT_EQ(table.boards[2].name, "Hub BBS");

  std::string text = league_table_text(table, "Dravon Kingdoms");
  std::vector<std::string> lines = split_lines(text);
  // Asserted first because the checks below pick lines by index. Player rows begin at 5, so Bob
  // Ray, ranked fourth, is at 8; the rows of the boards begin at 17.
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[1],
            "* Dravon Kingdoms: Dravons and Slingards League for the Month of December *");
  EXPECT_EQ(lines[3],
            "Rank  Name                    Board      Games  Wins  Losses  Win %       Score");
  EXPECT_EQ(lines[5],
            "  1   Eve Elm                 Kastle BBS     4     4       0  100 %       1,200");
  EXPECT_EQ(lines[8],
            "  4   Bob Ray                 Kastle BBS     1     0       1    0 %           0");
  EXPECT_EQ(lines[15],
            "Rank  Board                   Players    Games  Wins  Losses  Win %       Score");
  // Kastle's row adds up its players: 2 + 0 + 4 wins and 1 + 1 + 0 losses make 8 games, 75 % of
  // them won.
  EXPECT_EQ(lines[17],
            "  1   Kastle BBS                    3        8     6       2   75 %       1,700");
  // King Computer's record mirrors the players': their 7 losses over all boards are its wins, and
  // their 7 wins are its losses.
  EXPECT_EQ(lines[27],
            "  2   King Computer           All boards    14     7       7   50 %       1,010");
  // A row of at most 79 characters does not wrap on an 80-column screen.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The hub's state holds a board, a count of packets sent and a receiver; the member's holds the
// table it took. Both shapes have to come back from text unchanged.
TEST(State, ReadsBackWhatItWroteAndRefusesDamage) {
  LeagueState state;
  take_packet(state, standings(kastle_address, 5, {player("Ann Lee", 1, 0, 100)}),
              "2026-12-16T12:00:00");
  state.sent = 12;
  state.receiver(kastle_address) = Receiver{kastle_address, 3, "dvs-21-1-100-12.dvl"};
  LeagueState member;
  take_packet(member, table_for(kastle_address, 4), "2026-12-16T12:00:00");
  for (const LeagueState& s : {state, member}) {
    LeagueState read;
    std::string why;
    ASSERT_TRUE(parse_state(state_text(s), read, why)) << why;
    EXPECT_EQ(state_text(read), state_text(s));
  }
  // One value is spoiled at a time, and the reason has to name the line it stands on. The file
  // name ../x is refused too, since it would lead out of the folder.
  const struct {
    const char* from;
    const char* to;
    const char* why;
  } damage[] = {
      {"DVS-LEAGUE-STATE 1", "DVS-LEAGUE-STATE 2", "line 1"},
      {"board 21:1/101 5 ", "board 21:1/101 x ", "line 6: does not read"},
      {"sent 12", "sent -1", "line 4"},
      {"dvs-21-1-100-12.dvl", "../x", "line 5"},
      {"player 21:1/101 1 0 100 Ann Lee", "player 21:1/101 1 0 1e99 Ann Lee", "line 8: score"},
  };
  for (const auto& d : damage) {
    std::string text = state_text(state);
    size_t at = text.find(d.from);
    ASSERT_NE(at, std::string::npos) << d.from;
    text.replace(at, std::string(d.from).size(), d.to);
    LeagueState read;
    std::string why;
    EXPECT_FALSE(parse_state(text, read, why)) << d.to;
    EXPECT_NE(why.find(d.why), std::string::npos) << d.to << ": " << why;
  }
}

}  // namespace
}  // namespace dvs::testing
