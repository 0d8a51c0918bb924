#pragma once
// Awaiting a job of one pool from a task of another, without holding the task's thread meanwhile.

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "framework/invocation.h"
#include "framework/result.h"
#include "framework/thread_pool.h"

namespace trellis {

namespace detail {

template <class T>
Result<T> outcome_of(std::future<T>& done) {
    try {
        return done.get();
    } catch (const std::exception& e) {
        return err(e.what());
    } catch (...) {
        return err("the job failed");
    }
}

}  // namespace detail

// Runs job on `jobs`, then then(Result<T>) as a task of `tasks`: the job's value, or the text of
// its exception, or a broken promise's when the job could not run. `then` runs exactly once;
// where a pool has stopped, on the thread at hand. Both pools must outlive the job.
template <class Job, class Then>
void await_job(ThreadPool& jobs, ThreadPool& tasks, Job job, Then then) {
    using T = std::invoke_result_t<Job&>;
    struct Pending {
        std::packaged_task<T()> work;
        std::future<T> done;
        Then then;
        void finish() { then(detail::outcome_of(done)); }
    };
    auto pending = std::make_shared<Pending>(
        Pending{std::packaged_task<T()>(std::move(job)), {}, std::move(then)});
    pending->done = pending->work.get_future();
    bool posted = jobs.post([pending, &tasks] {
        pending->work();
        if (!tasks.post([pending] { pending->finish(); })) pending->finish();
    });
    if (!posted) {
        pending->work = {};  // never to run: its future now holds a broken promise
        pending->finish();
    }
}

// The same for a command that runs as a task: the invocation moves into the continuation, which
// is then(Invocation&, Result<T>) on the application's task pool.
template <class Job, class Then>
void await_blocking(Invocation& inv, Job job, Then then) {
    App app = inv.app;
    await_job(app.blocking(), app.tasks(), std::move(job),
              [inv = std::move(inv), then = std::move(then)](auto outcome) mutable {
                  then(inv, std::move(outcome));
              });
}

}  // namespace trellis
