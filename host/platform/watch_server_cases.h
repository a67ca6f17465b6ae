// The watch server's cases on every system, run by each system's test on its own connections.
// Included after the fixture WatchServerTest, which gives: client(request) and watcher() (a
// connection that sent the request, served), receive(), send_text(), pump(), leave_all() (every
// client closes its end) and pid() (this process's id as a door's answers write it).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dvs {
namespace {

TEST_F(WatchServerTest, AWatcherGetsTheWholeScreenThenEveryChange) {
  screen_.set_colour(14, 0);
  screen_.write("Hello,\xc9");
  screen_.write_status(30, " Dravons and Slingards ", 14, 3);
  EXPECT_FALSE(server_->watched());
  auto w = watcher();
  ASSERT_TRUE(server_->watched());
  std::string draw = receive(w);
  EXPECT_EQ(draw.rfind("OK\n\x1b[?1049h", 0), 0u) << draw;
  EXPECT_NE(draw.find("\x1b[1;24r"), std::string::npos) << draw;
  EXPECT_NE(draw.find("\x1b[0;1;33;40mHello,╔"), std::string::npos) << draw;
  EXPECT_NE(draw.find("\x1b[25;30H\x1b[0;1;33;46m Dravons and Slingards "), std::string::npos)
      << draw;

  screen_.set_colour(3, 0);
  screen_.write("live");
  screen_.write_status(72, " 479:59", 11, 1);
  std::string live = receive(w);
  EXPECT_NE(live.find("\x1b[0;36;40mlive"), std::string::npos) << live;
  EXPECT_NE(live.find("\x1b[25;72H\x1b[0;1;36;44m 479:59"), std::string::npos) << live;

  // A redraw asked for by the watcher (after its terminal was too small) draws everything again.
  send_text(w,
            "\xff"
            "R");
  pump();
  std::string again = receive(w);
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos) << again;
  EXPECT_NE(again.find("Hello,╔"), std::string::npos) << again;
  EXPECT_NE(again.find("live"), std::string::npos) << again;
  EXPECT_FALSE(server_->keys_buffered());
}

TEST_F(WatchServerTest, TheWatchersBytesBecomeKeys) {
  auto w = watcher();
  receive(w);
  // F10, F4 and F5 in their xterm forms; a doubled command byte is the key 255; a mouse click
  // is no key; a lone escape at the end is the Escape key.
  send_text(w, "a\r\x1b[21~\x1bOS\x1b[15~\xff\xff\x1b[M !!z\x1b");
  pump();
  std::vector<int> got;
  while (auto key = server_->read_key()) got.push_back(key->code);
  EXPECT_EQ(got, (std::vector<int>{'a', 13, keys::f10, keys::f4, keys::f5, 0xff, 'z', 27}));
}

TEST_F(WatchServerTest, KeysRightBehindTheRequestCount) {
  auto w = client(std::string(watch_protocol::watch) + "hi");
  ASSERT_TRUE(server_->watched());
  receive(w);
  std::vector<int> got;
  while (auto key = server_->read_key()) got.push_back(key->code);
  EXPECT_EQ(got, (std::vector<int>{'h', 'i'}));
}

TEST_F(WatchServerTest, ASecondWatcherIsRefusedWithOneLine) {
  set_watch_info([] { return WatchInfo{"7", "Kim Lee", " 479:58", 3}; });
  auto first = watcher();
  receive(first);
  auto second = watcher();
  bool closed = false;
  EXPECT_EQ(receive(second, 500, &closed), "dvs: node 7 is already being watched\n");
  EXPECT_TRUE(closed);
  // The first one goes on as before.
  screen_.write("still here");
  EXPECT_NE(receive(first).find("here"), std::string::npos);

  set_watch_info(nullptr);  // without a node the process id names the door
  auto third = watcher();
  EXPECT_EQ(receive(third, 500, &closed), "dvs: node " + pid() + " is already being watched\n");
}

TEST_F(WatchServerTest, AWatcherThatLeavesChangesNothing) {
  auto w = watcher();
  receive(w);
  send_text(w, "q");
  leave_all();
  pump();
  EXPECT_FALSE(server_->watched());
  // What it typed before leaving still counts; the screen goes on in memory.
  EXPECT_EQ(server_->read_key(), Key{'q'});
  screen_.write("after");
  EXPECT_EQ(screen_.row_text(1).substr(0, 5), "after");
  // The next watcher is let in and sees what happened meanwhile.
  auto next = watcher();
  EXPECT_TRUE(server_->watched());
  EXPECT_NE(receive(next).find("after"), std::string::npos);
}

TEST_F(WatchServerTest, AWatcherThatDoesNotReadIsLetGoWithoutHoldingUpTheDoor) {
  auto w = watcher();
  ASSERT_TRUE(server_->watched());
  // Far more than the connection and the backlog hold; every write returns at once.
  for (int i = 0; i < 20000; ++i) {
    screen_.write("line " + std::to_string(i) + std::string(60, '#'));
    screen_.newline();
  }
  pump(1);
  EXPECT_FALSE(server_->watched());
  // It finds its connection closed after what fitted.
  bool closed = false;
  size_t got = 0;
  for (std::string part; !closed && !(part = receive(w, 500, &closed)).empty();) got += part.size();
  EXPECT_TRUE(closed);
  EXPECT_LT(got, 2 * WatchServer::backlog_limit);
}

TEST_F(WatchServerTest, InfoIsOneLineThenTheEnd) {
  struct Case {
    const char* name;
    std::function<WatchInfo()> source;
    std::string fields;
  };
  const Case cases[] = {
      {"no source yet", nullptr, "\t\t\t\t0"},
      {"a caller",
       [] {
         return WatchInfo{"2", "Kim Lee", " 479:58", 12};
       },
       "\t2\tKim Lee\t 479:58\t12"},
      {"tabs and line ends in a name",
       [] {
         return WatchInfo{"", "Kim\tLee\n", " 4:00", 0};
       },
       "\t\tKim Lee \t 4:00\t0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_watch_info(c.source);
    auto h = client(std::string(watch_protocol::info));
    bool closed = false;
    EXPECT_EQ(receive(h, 500, &closed), pid() + c.fields + "\n");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(server_->watched());
  }
}

TEST_F(WatchServerTest, OtherRequestsAreClosedAtOnce) {
  for (const std::string& request : {std::string("HELLO\n"), std::string(40, 'x')}) {
    auto h = client(request);
    bool closed = false;
    EXPECT_EQ(receive(h, 500, &closed), "");
    EXPECT_TRUE(closed) << request;
  }
  EXPECT_FALSE(server_->watched());
}

}  // namespace
}  // namespace dvs
