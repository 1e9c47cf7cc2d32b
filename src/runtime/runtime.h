#pragma once
// The task runtime. Worker threads (one per logical processor) run the
// commands' entry-point tasks; a blocking pool, whose threads are created as
// jobs arrive up to a limit, runs the command bodies. Every job has a task
// number; an exception escaping a job becomes its "panicked" message.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/result.h"

namespace quelby {

class Runtime {
  public:
    Runtime(std::size_t workers, std::size_t max_blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process's runtime: one worker per logical processor, at most 512
    // blocking threads. Created on first use and never destroyed.
    static Runtime& shared();

    // Runs `task` on a worker thread.
    void spawn(std::function<void()> task);

    // Runs `body` on the blocking pool and hands its outcome to `done` on the
    // same pool thread. An exception escaping `body` becomes the message
    // "task N panicked with message \"...\"".
    template <class T>
    void spawn_blocking(std::function<Result<T>()> body, std::function<void(Result<T>)> done) {
        const std::uint64_t number = next_task_number();
        submit_blocking([number, body = std::move(body), done = std::move(done)]() mutable {
            Result<T> outcome = fail(std::string());
            try {
                outcome = body();
            } catch (...) {
                outcome = fail(panic_text(number, std::current_exception()));
            }
            done(std::move(outcome));
        });
    }

    std::uint64_t next_task_number() { return ++task_counter_; }
    std::size_t blocking_threads() const;

    // "task N panicked with message \"...\"", or "task N panicked" when the
    // exception carries no message.
    static std::string panic_text(std::uint64_t task_number, std::exception_ptr error);

  private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    void submit_blocking(std::function<void()> job);
    void run_worker();
    void run_blocking_thread();

    Queue workers_queue_;
    std::vector<std::thread> workers_;

    Queue blocking_queue_;
    std::vector<std::thread> blocking_;
    std::size_t max_blocking_;
    std::size_t idle_blocking_ = 0;

    std::atomic<std::uint64_t> task_counter_{0};
};

}  // namespace quelby
