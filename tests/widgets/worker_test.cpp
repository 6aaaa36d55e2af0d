// The worker port's synchronous stand-in, without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "widgets/worker.h"

using namespace vellora::tk;

// While an InlineWorker lives it is worker_port(). start() runs the job on the calling thread;
// steps posted during the job are queued and run after the job returns, in posting order.
TEST(InlineWorker, RunsJobsThenTheirStepsInOrder) {
  InlineWorker w;
  ASSERT_EQ(&worker_port(), &w);
  auto alive = std::make_shared<int>(0);
  Token token = alive;
  std::vector<std::string> seen;
  worker_port().start([&] {
    seen.push_back("job");
    worker_port().post(token, [&] { seen.push_back("first"); });
    worker_port().post(token, [&] { seen.push_back("second"); });
    seen.push_back("job end");
  });
  // Posted steps wait for the job, as the user-interface thread would.
  EXPECT_EQ(seen, (std::vector<std::string>{"job", "job end", "first", "second"}));
}

// With hold set, start() only queues jobs, though started() counts them. release() runs one job
// and answers false when none is left. A job released after its token expired still runs, but its
// posted step is dropped.
TEST(InlineWorker, HeldJobsWaitAndExpiredTokensDropSteps) {
  InlineWorker w;
  w.hold = true;
  auto alive = std::make_shared<int>(0);
  Token token = alive;
  int ran = 0, steps = 0;
  for (int i = 0; i < 2; ++i)
    w.start([&] {
      ++ran;
      w.post(token, [&] { ++steps; });
    });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(w.held(), 2u);
  EXPECT_EQ(w.started(), 2);
  EXPECT_TRUE(w.release());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(steps, 1);
  alive.reset();  // the screen went while the second job waited
  w.release_all();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(w.release());
}

// An exception thrown by the job does not escape start(). Destroying the InlineWorker hands
// worker_port() back to a ThreadWorker.
TEST(InlineWorker, AThrowingJobIsContainedAndThePortRestored) {
  {
    InlineWorker w;
    w.start([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(w.started(), 1);
  }
  EXPECT_NE(dynamic_cast<ThreadWorker*>(&worker_port()), nullptr);
}
