/*
 * Runs work on two sets of threads, each fed by its own queue under its own mutex. Tasks go to a
 * fixed number of workers, while blocking jobs go to threads that are added on demand up to a
 * limit. The destructor lets both sets empty their queues and then joins them.
 */
#include "runtime/runtime.h"

#include <stdexcept>

#include "support/quote.h"

namespace quelby {

Runtime::Runtime(std::size_t workers, std::size_t max_blocking_threads)
    : max_blocking_(max_blocking_threads == 0 ? 1 : max_blocking_threads) {
    // At least one worker is needed, and hardware_concurrency may return 0 when the number is
    // unknown.
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { run_worker(); });
}

Runtime::~Runtime() {
    for (Queue* queue : {&workers_queue_, &blocking_queue_}) {
        std::lock_guard lock(queue->mutex);
        // Set under the mutex, so a thread that has just tested its condition can't fall asleep
        // and miss the wake-up.
        queue->stopping = true;
        queue->ready.notify_all();
    }
    for (auto& thread : workers_) thread.join();
    std::vector<std::thread> blocking;
    {
        std::lock_guard lock(blocking_queue_.mutex);
        // The handles are moved out so that the joins run without the mutex, which the threads
        // need in order to finish.
        blocking.swap(blocking_);
    }
    for (auto& thread : blocking) thread.join();
}

Runtime& Runtime::shared() {
    // Never destroyed: commands still running when the process ends are dropped.
    static Runtime* runtime = new Runtime(std::thread::hardware_concurrency(), 512);
    return *runtime;
}

void Runtime::spawn(std::function<void()> task) {
    std::lock_guard lock(workers_queue_.mutex);
    workers_queue_.jobs.push_back(std::move(task));
    workers_queue_.ready.notify_one();
}

void Runtime::submit_blocking(std::function<void()> job) {
    std::lock_guard lock(blocking_queue_.mutex);
    // Queued before the test below, so the size includes this job: with one idle thread and one
    // job already waiting, 1 is less than 2 and a thread is added.
    blocking_queue_.jobs.push_back(std::move(job));
    // A new thread only when no idle one can take the job, up to the limit;
    // beyond it jobs wait for a thread to become free.
    if (idle_blocking_ < blocking_queue_.jobs.size() && blocking_.size() < max_blocking_) {
        blocking_.emplace_back([this] { run_blocking_thread(); });
    } else {
        blocking_queue_.ready.notify_one();
    }
}

std::size_t Runtime::blocking_threads() const {
    std::lock_guard lock(const_cast<std::mutex&>(blocking_queue_.mutex));
    return blocking_.size();
}

void Runtime::run_worker() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(workers_queue_.mutex);
            workers_queue_.ready.wait(
                lock, [&] { return workers_queue_.stopping || !workers_queue_.jobs.empty(); });
            // Stopping alone doesn't end a worker; it leaves once the queue is empty, so tasks
            // already queued still run.
            if (workers_queue_.jobs.empty()) return;
            task = std::move(workers_queue_.jobs.front());
            workers_queue_.jobs.pop_front();
        }
        // Runs without the mutex, so a task can spawn another. An exception that left the task
        // would end the process.
        task();
    }
}

void Runtime::run_blocking_thread() {
    std::unique_lock lock(blocking_queue_.mutex);
    while (true) {
        ++idle_blocking_;
        blocking_queue_.ready.wait(
            lock, [&] { return blocking_queue_.stopping || !blocking_queue_.jobs.empty(); });
        --idle_blocking_;
        if (blocking_queue_.jobs.empty()) return;
        auto job = std::move(blocking_queue_.jobs.front());
        blocking_queue_.jobs.pop_front();
        lock.unlock();
        job();
        // Taken again before the idle count and the queue are touched.
        lock.lock();
    }
}

// Needs a non-null exception. Task 7 failing with a standard exception or a string gives "task 7
// panicked with message" and the quoted text, and other types give the lead alone.
std::string Runtime::panic_text(std::uint64_t task_number, std::exception_ptr error) {
    const std::string lead = "task " + std::to_string(task_number) + " panicked";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return lead + " with message " + quoted_literal(e.what());
    } catch (const std::string& message) {
        return lead + " with message " + quoted_literal(message);
    } catch (const char* message) {
        return lead + " with message " + quoted_literal(message);
    } catch (...) {
        return lead;
    }
}

}  // namespace quelby
