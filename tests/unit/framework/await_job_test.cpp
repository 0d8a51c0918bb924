#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/await_job.h"

namespace {

using namespace std::chrono_literals;

// Jobs wait on it until it opens; it opens at the latest when it goes, so no test leaves a
// pool waiting.
class Gate {
  public:
    Gate() : m_opened(m_open.get_future().share()) {}
    ~Gate() { open(); }
    void open() {
        std::call_once(m_once, [this] { m_open.set_value(); });
    }
    std::shared_future<void> waiter() const { return m_opened; }

  private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened;
    std::once_flag m_once;
};

// What the continuations saw, and a way to wait for a number of them (a guard against a hang,
// not a speed limit).
class Seen {
  public:
    void add(int value) {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
        m_cv.notify_all();
    }
    void started() {
        std::lock_guard lock(m_mutex);
        ++m_started;
        m_cv.notify_all();
    }
    bool wait_started(int n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 60s, [&] { return m_started >= n; });
    }
    bool wait_values(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 60s, [&] { return m_values.size() >= n; });
    }
    std::vector<int> values() {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_values;
    int m_started = 0;
};

TEST(AwaitJob, TasksAwaitingHeldJobsLeaveTheTaskThreadsFree) {
    constexpr int waiting = 64;
    Seen seen;
    trellis::ThreadPool tasks("test-tasks", 16);
    trellis::ThreadPool jobs("test-jobs", waiting);
    Gate gate;  // opens before the pools stop

    for (int i = 0; i < waiting; ++i) {
        tasks.post([&, i] {
            trellis::await_job(
                jobs, tasks,
                [&seen, held = gate.waiter(), i] {
                    seen.started();
                    held.wait();
                    return i;
                },
                [&seen](trellis::Result<int> r) { seen.add(r ? *r : -1); });
        });
    }
    ASSERT_TRUE(seen.wait_started(waiting)) << "every job is held at once";
    auto quick = tasks.submit([] { return 7; });
    ASSERT_EQ(quick.wait_for(60s), std::future_status::ready) << "a task thread is free";
    EXPECT_EQ(quick.get(), 7);
    EXPECT_TRUE(seen.values().empty());

    gate.open();
    ASSERT_TRUE(seen.wait_values(waiting));
    auto values = seen.values();
    std::sort(values.begin(), values.end());
    std::vector<int> expected(waiting);
    for (int i = 0; i < waiting; ++i) expected[i] = i;
    EXPECT_EQ(values, expected);
}

TEST(AwaitJob, ThenRunsOnceWithTheValueOrTheFailure) {
    struct Case {
        const char* name;
        bool jobs_stopped, tasks_stopped;
        std::function<int()> job;
        std::optional<int> value;
        std::string failure;  // when there is no value
        bool job_runs;
    };
    const std::string broken = std::future_error(std::future_errc::broken_promise).what();
    const std::vector<Case> cases = {
        {"value", false, false, [] { return 5; }, 5, "", true},
        {"std exception", false, false, []() -> int { throw std::runtime_error("disk on fire"); },
         std::nullopt, "disk on fire", true},
        {"other exception", false, false, []() -> int { throw 7; }, std::nullopt, "the job failed",
         true},
        {"job pool stopped", true, false, [] { return 5; }, std::nullopt, broken, false},
        {"task pool stopped", false, true, [] { return 5; }, 5, "", true},
        {"both stopped", true, true, [] { return 5; }, std::nullopt, broken, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        bool ran = false;
        std::optional<trellis::Result<int>> got;
        {
            trellis::ThreadPool tasks("test-tasks", 2);
            trellis::ThreadPool jobs("test-jobs", 2);
            if (c.jobs_stopped) jobs.stop();
            if (c.tasks_stopped) tasks.stop();
            trellis::await_job(
                jobs, tasks,
                [&ran, job = c.job] {
                    ran = true;
                    return job();
                },
                [&](trellis::Result<int> r) {
                    ++calls;
                    got.emplace(std::move(r));
                });
            // The job's pool first: its continuation still finds the task pool.
            jobs.stop();
            tasks.stop();
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ran, c.job_runs);
        ASSERT_TRUE(got);
        if (c.value) {
            ASSERT_TRUE(*got) << got->error();
            EXPECT_EQ(**got, *c.value);
        } else {
            ASSERT_FALSE(*got);
            EXPECT_EQ(got->error(), c.failure);
        }
    }
}

}  // namespace
