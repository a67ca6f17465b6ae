// The packet reader and writer: what one board writes the other reads back exactly, and
// anything wrong in a packet refuses it whole.
#include "league/packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

// A table as the hub sends it, shared by the round-trip, fixed-bytes and refusal tests. The bytes
// test holds its exact text, checksum included, so changing any value here means changing that
// text too. `computer` stays 0 because a table has no computer line of its own; the points stand
// in each member row instead.
Packet table_packet() {
  Packet p;
  p.kind = PacketKind::table;
  p.league = "Dravon Kingdoms";
  p.from = hub_address;
  p.to = moat_address;
  p.board = "Hub BBS";
  p.month = "2026-12";
  p.serial = 9007199254740991;  // the largest serial
  // The first row's totals agree with the two players below: 2 players, 3 + 0 wins, 0 + 1 losses,
  // 900 + 12 = 912 points. The second row has "-" for a board not heard from, which must read back
  // as it stands.
  p.boards = {TableBoard{kastle_address, "Kastle BBS", "2026-12-16T18:02:25", 2, 3, 1, 912, 40},
              TableBoard{moat_address, "Moat BBS", "-", 0, 0, 0, 0, 0}};
  // Both players belong to a board other than the sender, which a table allows and standings
  // refuse. The two blanks inside "Bob  Ray " and the one at its end must survive, since the name
  // is the whole rest of the line.
  p.players = {LeaguePlayer{kastle_address, "Ann Lee", 3, 0, 900},
               LeaguePlayer{kastle_address, "Bob  Ray ", 0, 1, 12}};
  return p;
}

// The bytes with their checksum line made anew, so that a reader gets past it.
std::string with_checksum(std::string text) {
  // Cuts at the last "crc ", so the text must hold one: without it rfind gives npos and erase
  // throws. For "crc 0\r\n" nothing is left before it, and the result is the checksum of no bytes,
  // "crc 00000000\r\n".
  text.erase(text.rfind("crc "));
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", crc32_of(text));
  return text + "crc " + crc + "\r\n";
}

// Changes the first occurrence only, so `from` has to be long enough to hit the intended line.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // A text that is not found fails the test here; otherwise a case could go on with an unchanged
  // packet and seem to check something.
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Returns void because ASSERT_EQ needs it. Players compare whole through their own operator==,
// while TableBoard has none, so boards are compared field by field.
void expect_same(const Packet& a, const Packet& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.league, b.league);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.board, b.board);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.computer, b.computer);
  EXPECT_EQ(a.players, b.players);
  // Stops this helper, though not the test that called it, before the loop could index past the
  // shorter list.
  ASSERT_EQ(a.boards.size(), b.boards.size());
  for (size_t i = 0; i < a.boards.size(); ++i) {
    EXPECT_EQ(a.boards[i].address, b.boards[i].address);
    EXPECT_EQ(a.boards[i].name, b.boards[i].name);
    EXPECT_EQ(a.boards[i].heard, b.boards[i].heard);
    EXPECT_EQ(a.boards[i].players, b.boards[i].players);
    EXPECT_EQ(a.boards[i].score, b.boards[i].score);
    EXPECT_EQ(a.boards[i].computer, b.boards[i].computer);
  }
}

TEST(Packet, BothKindsReadBackAsWritten) {
  // These are the largest values still accepted: 9999999 wins or losses and a score of 1e17. The
  // refusal test tries 10000000 and 1e18.
  Packet s = standings(kastle_address, 17,
                       {player("Ann Lee", 3, 0, 1e17), player("Bob Ray", 9999999, 9999999, 0)});
  for (const Packet& p : {s, table_packet()}) {
    std::string text = packet_text(p);
    PacketRead read = read_packet(text);
    ASSERT_TRUE(read.ok) << read.error << "\n" << text;
    expect_same(read.packet, p);
    // Every line ends with CR LF, and the last is the checksum of all before it.
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
      EXPECT_EQ(text[i - 1], '\r');
    // `last` is both where the checksum line starts and how many bytes the checksum covers, the CR
    // LF of the line before included.
    size_t last = text.rfind("crc ");
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", crc32_of(text.substr(0, last)));
    EXPECT_EQ(text.substr(last), std::string("crc ") + crc + "\r\n");
  }
  // The first 62 characters pin the order of the header: 14 for the format line, 16 for the kind,
  // 24 for the league and 8 for the start of the sender's address.
  EXPECT_EQ(packet_text(s).substr(0, 62),
            "DVS-LEAGUE 1\r\nkind standings\r\nleague Dravon Kingdoms\r\nfrom 21:");
  // The CRC-32 every zip tool computes.
  EXPECT_EQ(crc32_of("123456789"), 0xcbf43926u);
}

// The bytes a board on one machine writes are the bytes a board on every other writes of the
// same packet, and every machine reads them back the same: these were written on amd64, and the
// test runs as well on ARM (unsigned char, a 32-bit long and size_t on armhf) and on Windows.
// The largest serial, a score past 32 bits and counts at their limits are all in them.
TEST(Packet, TheBytesAreTheSameOnEveryMachine) {
  // The score 1e17 has to be written out as 100000000000000000, with no exponent.
  const Packet big = standings(kastle_address, 9007199254740991,
                               {player("Ann Lee", 9999999, 9999999, 1e17), player("Bob", 0, 1, 0)});
  const struct {
    const char* what;
    Packet packet;
    std::string bytes;
  } cases[] = {
      {"a member's standings", big,
       "DVS-LEAGUE 1\r\nkind standings\r\nleague Dravon Kingdoms\r\nfrom 21:1/101\r\nto "
       "21:1/100\r\nboard Some BBS\r\nmonth 2026-12\r\nserial 9007199254740991\r\ncomputer "
       "500\r\nplayer 21:1/101 9999999 9999999 100000000000000000 Ann Lee\r\nplayer 21:1/101 0 "
       "1 0 Bob\r\ncrc 4e8a57c3\r\n"},
      {"the hub's table", table_packet(),
       "DVS-LEAGUE 1\r\nkind table\r\nleague Dravon Kingdoms\r\nfrom 21:1/100\r\nto "
       "21:1/102\r\nboard Hub BBS\r\nmonth 2026-12\r\nserial 9007199254740991\r\nmember "
       "21:1/101 2026-12-16T18:02:25 2 3 1 912 40 Kastle BBS\r\nmember 21:1/102 - 0 0 0 0 0 Moat "
       "BBS\r\nplayer 21:1/101 3 0 900 Ann Lee\r\nplayer 21:1/101 0 1 12 Bob  Ray \r\ncrc "
       "347394dc\r\n"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure reported from inside expect_same, whose own line would not tell
    // which packet it was.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(packet_text(c.packet), c.bytes);
    // Reads the fixed bytes rather than what packet_text just made, so a mistake shared by writer
    // and reader cannot hide.
    PacketRead read = read_packet(c.bytes);
    ASSERT_TRUE(read.ok) << read.error;
    expect_same(read.packet, c.packet);
  }
}

// Each case spoils one thing in a good packet. Those that go through with_checksum carry a correct
// checksum again, so the reader gets as far as the fault meant; without that they would end at
// "wrong checksum".
TEST(Packet, AnythingWrongRefusesItWhole) {
  const std::string good = packet_text(
      standings(kastle_address, 17, {player("Ann Lee", 3, 1, 912), player("Bob Ray", 0, 2, 0)}));
  const std::string table = packet_text(table_packet());
  const struct {
    const char* what;
    std::function<std::string()> bytes;
    // Part of the expected message, or null when the packet must be accepted.
    const char* error;
  } cases[] = {
      {"a row changed on the way", [&] { return replaced(good, "912", "913"); }, "wrong checksum"},
      {"a checksum in capitals still counts",
       [&] {
         std::string body = good.substr(0, good.rfind("crc "));
         char crc[16];
         // Written by hand since with_checksum gives small letters; the reader must take hex
         // digits of either case.
         std::snprintf(crc, sizeof crc, "%08X", crc32_of(body));
         return body + "crc " + crc + "\r\n";
       },
       nullptr},
      {"no checksum", [&] { return good.substr(0, good.rfind("crc ")); }, "no checksum line"},
      {"cut short", [&] { return good.substr(0, good.size() - 1); }, "does not end with CR LF"},
      {"a checksum not hex", [&] { return replaced(good, "crc ", "crc x"); }, "checksum line"},
      {"larger than 256 KB",
       [&] { return with_checksum(replaced(good, "Ann Lee", std::string(256 * 1024, 'x'))); },
       "larger than 256 KB"},
      {"501 players",
       [&] {
         std::string rows;
         // 499 rows with the two already in the packet make 501, one past `max_packet_rows`. At
         // under 30 bytes each they stay far below the size limit, which would otherwise refuse
         // the packet first.
         for (int i = 0; i < 499; ++i)
           rows += "player 21:1/101 0 1 0 P" + std::to_string(i) + "\r\n";
         return with_checksum(replaced(good, "crc ", rows + "crc "));
       },
       "more than 500 player rows"},
      {"501 boards",
       [&] {
         std::string rows;
         for (int i = 0; i < 499; ++i)
           rows += "member 21:2/" + std::to_string(i) + " - 0 0 0 0 0 B\r\n";
         // The rows go in before the first player, where member lines are still allowed, so their
         // number is the only thing wrong.
         return with_checksum(replaced(table, "player ", rows + "player "));
       },
       "more than 500 member rows"},
      {"another format", [&] { return with_checksum(replaced(good, "LEAGUE 1", "LEAGUE 2")); },
       "line 1: not a DVS league packet"},
      {"a bare LF in a name", [&] { return with_checksum(replaced(good, "Ann Lee", "Ann\nLee")); },
       "line 10: a bare CR or LF"},
      // Without its own check the name would be cleaned to "AnnLee" and let through.
      {"a bare CR in a name", [&] { return with_checksum(replaced(good, "Ann Lee", "Ann\rLee")); },
       "line 10: a bare CR or LF"},
      {"the header out of order",
       [&] {
         return with_checksum(
             replaced(good, "from 21:1/101\r\nto 21:1/100", "to 21:1/100\r\nfrom 21:1/101"));
       },
       "line 4: from expected"},
      {"a kind unknown", [&] { return with_checksum(replaced(good, "standings", "scores")); },
       "line 2: kind is standings or table"},
      {"an address that is not one",
       [&] { return with_checksum(replaced(good, "from 21:1/101", "from 21:1")); },
       "line 4: from is not an address"},
      {"a month that is not one",
       [&] { return with_checksum(replaced(good, "2026-12", "2026-13")); },
       "line 7: month is not yyyy-mm"},
      {"serial 0", [&] { return with_checksum(replaced(good, "serial 17", "serial 0")); },
       "line 8: serial is not a whole number from 1"},
      {"a serial past 2^53",
       [&] { return with_checksum(replaced(good, "serial 17", "serial 9007199254740992")); },
       "line 8: serial"},
      {"King Computer's points negative",
       [&] { return with_checksum(replaced(good, "computer 500", "computer -5")); },
       "line 9: King Computer's points"},
      {"wins past the bound",
       [&] { return with_checksum(replaced(good, "101 3 1 912", "101 10000000 1 912")); },
       "line 10: wins or losses"},
      {"a score past 1E+17",
       [&] { return with_checksum(replaced(good, "101 3 1 912", "101 3 1 1e18")); },
       "line 10: score"},
      {"a fraction of a win",
       [&] { return with_checksum(replaced(good, "101 3 1 912", "101 2.5 1 912")); },
       "line 10: wins or losses"},
      {"a number that is a word",
       [&] { return with_checksum(replaced(good, "101 3 1 912", "101 3 1 inf")); },
       "line 10: score"},
      {"two blanks between fields",
       [&] { return with_checksum(replaced(good, "101 3 1 912", "101  3 1 912")); },
       "line 10: wins or losses"},
      {"no name", [&] { return with_checksum(replaced(good, " Ann Lee", " \x01 ")); },
       "line 10: no player name"},
      {"a player of another board",
       [&] { return with_checksum(replaced(good, "player 21:1/101 3", "player 21:1/102 3")); },
       "line 10: a player of another board"},
      {"a line of a table in standings",
       [&] { return with_checksum(replaced(good, "player 21:1/101 3", "member 21:1/101 - 1 3")); },
       "line 10: \"member\" is not a line of a standings packet"},
      {"a table's board line after its players",
       [&] {
         // A member line is known in a table, but only ahead of the players; here it follows them,
         // so its place alone refuses it.
         return with_checksum(
             replaced(table, "crc ", "member 21:1/103 - 0 0 0 0 0 Late BBS\r\ncrc "));
       },
       "\"member\" is not a line of a table packet"},
      {"only a checksum", [&] { return with_checksum("crc 0\r\n"); }, "line 1: not a DVS"},
  };
  for (const auto& c : cases) {
    PacketRead read = read_packet(c.bytes());
    // Must come before the search below, as find cannot be given a null pointer.
    if (!c.error) {
      EXPECT_TRUE(read.ok) << c.what << ": " << read.error;
      continue;
    }
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
  }
}

TEST(Packet, TheReadmesExampleReads) {
  // What another program's author goes by: the README's packet, lines ended with CR LF.
  std::ifstream readme(std::string(DVS_SOURCE_DIR) + "/README.md");
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function. If the README cannot be opened the text is empty, and the check for the heading
  // stops the test.
  std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  size_t at = text.find("A member's standings:\n\n```\n");
  ASSERT_NE(at, std::string::npos);
  // Searching on from the heading finds its opening fence, and 4 skips the three backticks and the
  // line end. The packet then runs up to the next fence.
  at = text.find("```\n", at) + 4;
  std::string packet;
  for (const std::string& line : split_lines(text.substr(at, text.find("```", at) - at)))
    packet += line + "\r\n";
  PacketRead read = read_packet(packet);
  ASSERT_TRUE(read.ok) << read.error << "\n" << packet;
  // Writing it again must give the same bytes, so the example is also exactly what this writer
  // produces, not merely something the reader accepts.
  EXPECT_EQ(packet_text(read.packet), packet);
  EXPECT_EQ(read.packet.players.size(), 2u);
}

TEST(Packet, NamesAreCleanedAsDropFileNamesAre) {
  // The name is spoiled after the packet is written, so the bytes reach the reader whatever the
  // writer does with names; the checksum is then made to fit them.
  std::string text = with_checksum(
      replaced(packet_text(standings(kastle_address, 1, {player("Ann Lee", 1, 0, 5)})), "Ann Lee",
               "Ann\x1b[31m \xc3\xa9Lee\x7f"));
  PacketRead read = read_packet(text);
  ASSERT_TRUE(read.ok) << read.error;
  // The escape, the two bytes past ASCII and the DEL are gone, while the printable "[31m" and the
  // blank remain.
  EXPECT_EQ(read.packet.players[0].name, "Ann[31m Lee");
}

}  // namespace
}  // namespace dvs::testing
