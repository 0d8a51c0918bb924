#pragma once
// A pool of worker threads that grows on demand up to a cap; its threads live until it stops.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace trellis {

class ThreadPool {
  public:
    ThreadPool(std::string name, std::size_t max_threads);
    ~ThreadPool();  // as stop()
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Stops taking work, finishes what is queued and joins its threads. Not from one of them.
    void stop();

    // False when the pool has stopped; the job is then dropped.
    bool post(std::function<void()> job);

    // Runs fn on the pool; the future fails (broken promise) when the job cannot run.
    template <class F>
    auto submit(F fn) -> std::future<std::invoke_result_t<F>> {
        using T = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
        auto fut = task->get_future();
        post([task] { (*task)(); });
        return fut;
    }

  private:
    void worker_loop();

    std::string m_name;
    std::size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace trellis
