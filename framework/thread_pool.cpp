#include "framework/thread_pool.h"

#include <pthread.h>

#include <system_error>

namespace trellis {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : m_name(std::move(name)), m_max(max_threads ? max_threads : 1) {}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_cv.notify_all();
    for (auto& t : threads) t.join();
}

bool ThreadPool::post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return false;
    m_queue.push_back(std::move(job));
    if (m_queue.size() > m_idle && m_threads.size() < m_max) {
        try {
            m_threads.emplace_back([this] { worker_loop(); });
            pthread_setname_np(m_threads.back().native_handle(), m_name.substr(0, 15).c_str());
            return true;
        } catch (const std::system_error&) {
            // Out of threads: the ones there will take it, or it cannot run at all.
            if (m_threads.empty()) {
                m_queue.pop_back();
                return false;
            }
        }
    }
    m_cv.notify_one();
    return true;
}

void ThreadPool::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_cv.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty()) return;  // stopping, nothing left
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace trellis
