// Addresses, and how things are queued for a node in the mailer's outbound: the flow file's
// name and folder for every zone, the busy flag, the lines of the flow file.
#include "league/flow.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "league/address.h"
#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

TEST(Address, ReadAsBoardsAndTheMailerWriteThem) {
  const struct {
    const char* text;
    bool domain_allowed;
    std::optional<FtnAddress> expect;
  } cases[] = {
      {"21:1/101", false, FtnAddress{21, 1, 101}},
      {"21:1/101.0", false, FtnAddress{21, 1, 101}},
      {"2:5020/65535", false, FtnAddress{2, 5020, 65535}},
      {"21:1/101@fidonet", true, FtnAddress{21, 1, 101}},
      {"21:1/101.0@fsx-net", true, FtnAddress{21, 1, 101}},
      {"21:1/101@fidonet", false, std::nullopt},
      {"21:1/101@", true, std::nullopt},
      {"21:1/101@a b", true, std::nullopt},
      {"21:1/101.1", false, std::nullopt},  // a point is not a board
      {"0:1/101", false, std::nullopt},
      {"21:1/65536", false, std::nullopt},
      {"21:1", false, std::nullopt},
      {"1/101", false, std::nullopt},
      {"21:1/101 ", false, std::nullopt},
      {"+21:1/101", false, std::nullopt},
      {"21:/101", false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<FtnAddress> got = parse_address(c.text, c.domain_allowed);
    EXPECT_EQ(got, c.expect) << c.text;
    if (got && c.expect && !c.domain_allowed &&
        std::string(c.text).find('.') == std::string::npos) {
      EXPECT_EQ(address_text(*got), c.text);
    }
  }
}

TEST(Outbound, EachNodesFlowFileAndFolder) {
  LeagueSettings settings;
  settings.outbound = "/var/spool/ftn/outb";
  settings.zone = 21;
  const struct {
    FtnAddress node;
    const char* folder;
    const char* flow;
  } cases[] = {
      {{21, 1, 100}, "/var/spool/ftn/outb", "/var/spool/ftn/outb/00010064.flo"},
      {{21, 0, 0}, "/var/spool/ftn/outb", "/var/spool/ftn/outb/00000000.flo"},
      {{21, 65535, 65535}, "/var/spool/ftn/outb", "/var/spool/ftn/outb/ffffffff.flo"},
      {{2, 5020, 999}, "/var/spool/ftn/outb.002", "/var/spool/ftn/outb.002/139c03e7.flo"},
      {{300, 1, 1}, "/var/spool/ftn/outb.12c", "/var/spool/ftn/outb.12c/00010001.flo"},
  };
  for (const auto& c : cases) {
    NodeOutbound out = node_outbound(settings, c.node);
    EXPECT_EQ(out.folder, c.folder) << address_text(c.node);
    EXPECT_EQ(out.flow, c.flow) << address_text(c.node);
    EXPECT_EQ(out.busy, out.flow.substr(0, out.flow.size() - 3) + "bsy");
  }
  // A board whose default zone is another: zone 21 has its own folder beside it.
  settings.zone = 2;
  EXPECT_EQ(node_outbound(settings, hub_address).flow, "/var/spool/ftn/outb.015/00010064.flo");
}

class BusyFlagTest : public LeagueTest {};

TEST_F(BusyFlagTest, HeldWhileAliveAndLetGoAfter) {
  const std::string name = "/ftn/outb/00010064.bsy";
  std::string why;
  {
    auto flag = BusyFlag::take(name, 30, why);
    ASSERT_TRUE(flag) << why;
    EXPECT_EQ(file(name), "dvs " + std::to_string(getpid()) + " 2026-12-16T12:00:00\n");
    bool busy = false;
    EXPECT_FALSE(BusyFlag::try_take(name, busy, why));
    EXPECT_TRUE(busy);
  }
  EXPECT_FALSE(exists(name));
}

TEST_F(BusyFlagTest, TheMailersFlagIsWaitedForThenLeftAlone) {
  const std::string name = "/ftn/outb/00010064.bsy";
  // Another program's, or a dvs still running (process 1 always is; the in-memory disk has no
  // /proc to tell what it runs).
  for (const std::string holder : {"12345\n", "dvs 1\n", "dvs1\n"}) {
    SCOPED_TRACE(holder);
    file(name) = holder;
    const double before = clock().absolute;
    std::string why;
    EXPECT_FALSE(BusyFlag::take(name, 30, why));
    EXPECT_GE(clock().absolute - before, 30);
    EXPECT_LT(clock().absolute - before, 31);
    EXPECT_NE(why.find("00010064.bsy is there: the mailer is busy"), std::string::npos) << why;
    EXPECT_EQ(file(name), holder);
  }
  // Let go while waited for: taken at once.
  file(name) = "12345\n";
  files().folder.erase(name);
  std::string why;
  EXPECT_TRUE(BusyFlag::take(name, 30, why)) << why;
}

TEST_F(BusyFlagTest, AFlagLeftByAKilledDvsIsTakenOver) {
  const std::string name = "/ftn/outb/00010064.bsy";
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  file(name) = "dvs " + std::to_string(gone) + "\n";
  std::string why;
  const double before = clock().absolute;
  auto flag = BusyFlag::take(name, 30, why);
  ASSERT_TRUE(flag) << why;
  EXPECT_EQ(clock().absolute, before);
  EXPECT_EQ(file(name), "dvs " + std::to_string(getpid()) + " 2026-12-16T12:00:00\n");
}

// A busy flag a dvs left ("dvs PID" and when) is taken over, with a line in the log, when the
// process under its number is gone or is another program, or when it is older than any toss or
// send holds one; the mailer's flags and a dvs at work are waited for.
TEST_F(BusyFlagTest, AStaleFlagOfADvsIsTakenOverAndLogged) {
  const struct {
    const char* what;
    std::string flag;
    const char* comm;   // of process 1, as /proc says it
    const char* stale;  // the log's reason, or null when the flag is busy
  } cases[] = {
      {"process 1 is no dvs", "dvs 1\n", "systemd", "process 1 is now systemd, no dvs"},
      {"a dvs gone", "dvs 999999999 2026-12-16T11:59:00\n", "dvs", "no process 999999999 runs now"},
      {"a dvs that has held it an hour", "dvs 1 2026-12-16T11:00:00\n", "dvs",
       "taken at 2026-12-16T11:00:00, longer ago than any toss or send holds one"},
      {"a dvs flag dated an hour ahead (the clock set back)", "dvs 1 2026-12-16T13:00:00\n", "dvs",
       "taken at 2026-12-16T13:00:00, further ahead of the clock than any toss or send holds "
       "one"},
      {"a dvs at work", "dvs 1 2026-12-16T11:58:00\n", "dvs", nullptr},
      {"a dvs at work, its flag a minute ahead", "dvs 1 2026-12-16T12:01:00\n", "dvs", nullptr},
      {"a dvs at work, from an earlier version", "dvs 1\n", "dvs", nullptr},
      {"the mailer's", "31337\n", "binkd", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    file("/proc/self/comm") = "dvs\n";
    file("/proc/1/comm") = std::string(c.comm) + "\n";
    const std::string name = "/ftn/outb/00010064.bsy";
    file(name) = c.flag;
    bool busy = false;
    std::string why;
    std::unique_ptr<BusyFlag> flag = BusyFlag::try_take(name, busy, why);
    EXPECT_EQ(flag != nullptr, c.stale != nullptr) << why;
    EXPECT_EQ(busy, c.stale == nullptr);
    if (c.stale) {
      EXPECT_EQ(text(name).substr(0, 4), "dvs ");
      EXPECT_NE(text(name).find(" 2026-12-16T12:00:00\n"), std::string::npos) << text(name);
      EXPECT_EQ(split_lines(text("DVS.LOG")),
                std::vector<std::string>{"DVS League took over the busy flag " + name +
                                         " a dvs left: " + c.stale + " Date >12-16-2026 12:00:00"});
    } else {
      EXPECT_EQ(text(name), c.flag);
      EXPECT_FALSE(exists("DVS.LOG"));
    }
  }
}

// A flag no one wrote anything into is no live process's once it has stayed so for a moment:
// the mailer writes its process number into its flags as it makes them, and a dvs makes its
// flag whole. It is waited for that moment (one that is written meanwhile is the mailer's),
// then taken over and logged.
TEST_F(BusyFlagTest, AFlagLeftEmptyIsTakenOverAfterAMoment) {
  const std::string name = "/ftn/outb/00010064.bsy";
  file(name) = "";
  bool busy = false;
  std::string why;
  EXPECT_FALSE(BusyFlag::try_take(name, busy, why));  // only just seen empty
  EXPECT_TRUE(busy);
  const double before = clock().absolute;
  std::unique_ptr<BusyFlag> flag = BusyFlag::take(name, 30, why);
  ASSERT_TRUE(flag) << why;
  EXPECT_GE(clock().absolute - before, longest_empty_flag - 1);
  EXPECT_LT(clock().absolute - before, longest_empty_flag + 1);
  EXPECT_EQ(text(name), "dvs " + std::to_string(getpid()) + " 2026-12-16T12:00:05\n");
  const std::vector<std::string> log = split_lines(text("DVS.LOG"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "DVS League took over the busy flag " + name +
                " left empty: no process wrote its number in it for 5 seconds Date >12-16-2026 "
                "12:00:05");
  flag.reset();

  // Empty, then written by the mailer as it took it up: waited for, never taken over.
  file(name) = "";
  EXPECT_FALSE(BusyFlag::try_take(name, busy, why));
  clock().absolute += longest_empty_flag - 1;
  file(name) = "31337\n";
  clock().absolute += 2;
  EXPECT_FALSE(BusyFlag::try_take(name, busy, why));
  EXPECT_TRUE(busy);
  // Let go, and another empty one a moment later: its own moment is waited for.
  file(name) = "";
  EXPECT_FALSE(BusyFlag::try_take(name, busy, why));
  EXPECT_TRUE(busy);
  EXPECT_EQ(text(name), "");
  EXPECT_EQ(split_lines(text("DVS.LOG")).size(), 1u);
}

TEST_F(BusyFlagTest, TheFlowFileListsEachPacketOnceBesideOtherLines) {
  const std::string flow = "/ftn/outb/00010064.flo";
  file(flow) = "#/ftn/outb/00010064.pkt\n^/tmp/file.zip";  // another program's, no last line end
  attach_to_flow(flow, "/ftn/outb/dvs-21-1-101-1.dvl");
  attach_to_flow(flow, "/ftn/outb/dvs-21-1-101-2.dvl");
  attach_to_flow(flow, "/ftn/outb/dvs-21-1-101-1.dvl");
  EXPECT_EQ(file(flow),
            "#/ftn/outb/00010064.pkt\n^/tmp/file.zip\n^/ftn/outb/dvs-21-1-101-1.dvl\n"
            "^/ftn/outb/dvs-21-1-101-2.dvl\n");
  EXPECT_TRUE(flow_lists(flow, "/ftn/outb/dvs-21-1-101-2.dvl"));
  EXPECT_FALSE(flow_lists(flow, "/ftn/outb/dvs-21-1-101-3.dvl"));
  EXPECT_FALSE(flow_lists(flow, "/tmp/file.zi"));
}

}  // namespace
}  // namespace dvs::testing
