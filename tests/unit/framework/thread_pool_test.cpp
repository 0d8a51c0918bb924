#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "framework/thread_pool.h"

namespace {

TEST(ThreadPool, GrowsSoBlockedJobsDoNotStarveNewOnes) {
    trellis::ThreadPool pool("test", 4);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 3; ++i) pool.post([gate] { gate.wait(); });
    auto quick = pool.submit([] { return 42; });
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(quick.get(), 42);
    release.set_value();
}

TEST(ThreadPool, FinishesQueuedWorkWhenStopped) {
    std::atomic<int> done{0};
    {
        trellis::ThreadPool pool("test", 1);
        for (int i = 0; i < 20; ++i) pool.post([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 20);
}

TEST(ThreadPool, JobExceptionReachesTheWaiter) {
    trellis::ThreadPool pool("test", 2);
    auto failing = pool.submit([]() -> int { throw std::runtime_error("job failed"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(ThreadPool, RefusesWorkOnceStopped) {
    trellis::ThreadPool pool("test", 2);
    int done = 0;
    ASSERT_TRUE(pool.post([&] { ++done; }));
    pool.stop();
    EXPECT_EQ(done, 1) << "queued work is finished";
    EXPECT_FALSE(pool.post([&] { ++done; }));
    pool.stop();
    EXPECT_EQ(done, 1);
}

}  // namespace
