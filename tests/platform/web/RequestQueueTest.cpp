// The page's request queue: a few requests at a time to each host and a few more in all, the rest
// in order behind them (a host at its cap holding up no other host), and a bounded line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/RequestQueue.h"

TEST(RequestQueue, CapsPerHostAndPerPageAndKeepsOrder) {
  web::RequestQueue::Limits limits;
  limits.perHost = 2;
  limits.perPage = 3;
  limits.waiting = 4;
  limits.bytes = 100;
  web::RequestQueue queue(limits);
  std::vector<std::string> started;
  auto submit = [&](const std::string& name, std::size_t bytes = 0) {
    return queue.submit(name.substr(0, 1), bytes, [&started, name] { started.push_back(name); });
  };
  // Host "a" takes its two places; "b" may still go; a second "b" waits for the page's cap.
  EXPECT_TRUE(submit("a1"));
  EXPECT_TRUE(submit("a2"));
  EXPECT_TRUE(submit("a3"));
  EXPECT_TRUE(submit("b1"));
  EXPECT_TRUE(submit("b2"));
  EXPECT_EQ(started, (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_EQ(queue.running(), 3u);
  EXPECT_EQ(queue.waiting(), 2u);
  // The line is bounded in number and in bytes.
  EXPECT_FALSE(submit("c1", 101));
  EXPECT_TRUE(submit("c1", 60));
  EXPECT_FALSE(submit("c2", 50));
  EXPECT_TRUE(submit("c2", 40));
  EXPECT_FALSE(submit("c3"));
  // A place freed by "b" goes to the first in line that may go: "a3" must wait for "a".
  queue.finished("b");
  EXPECT_EQ(started.back(), "b2");
  queue.finished("a");
  EXPECT_EQ(started.back(), "a3");
  queue.finished("a");
  queue.finished("a");
  EXPECT_EQ(started, (std::vector<std::string>{"a1", "a2", "b1", "b2", "a3", "c1", "c2"}));
  EXPECT_EQ(queue.waiting(), 0u);
  // A closing page drops what still waits.
  queue.finished("b");
  for (const char* name : {"d1", "d2", "d3", "d4"}) EXPECT_TRUE(submit(name));
  queue.clear();
  queue.finished("c");
  queue.finished("c");
  EXPECT_EQ(started.back(), "d1");
  EXPECT_EQ(queue.waiting(), 0u);
}

// What a request carries counts from the moment it is accepted until it is over, running or
// waiting, so requests that could start at once cannot take the page past its budget either.
TEST(RequestQueue, BytesCountUntilTheRequestIsOver) {
  web::RequestQueue::Limits limits;
  limits.perHost = 1;
  limits.perPage = 1;
  limits.bytes = 100;
  web::RequestQueue queue(limits);
  int started = 0;
  auto job = [&started] { ++started; };
  EXPECT_FALSE(queue.submit("a", 101, job));  // more than the whole budget, though it could start
  EXPECT_TRUE(queue.submit("a", 70, job));    // under way
  EXPECT_EQ(queue.bytes(), 70u);
  EXPECT_FALSE(queue.submit("a", 31, job));
  EXPECT_TRUE(queue.submit("a", 30, job));    // waiting
  EXPECT_EQ(queue.bytes(), 100u);
  queue.finished("a", 70);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(queue.bytes(), 30u);
  EXPECT_TRUE(queue.submit("a", 70, job));
  queue.clear();                               // the waiting one goes, the running one stays counted
  EXPECT_EQ(queue.bytes(), 30u);
  queue.finished("a", 30);
  EXPECT_EQ(queue.bytes(), 0u);
}
