/*
 * Exercises the two kinds of threads of the runtime and the store of shared values. Blocking jobs
 * return a result that reaches a callback, and an exception escaping the job arrives there as an
 * error text. The first constructor argument sets the number of workers for plain tasks, the
 * second the limit of blocking threads. The concurrency cases hold their jobs until the expected
 * number runs at once, then release them and check that this peak was never exceeded.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/state_store.h"

namespace quelby {
namespace {

// Holds jobs until `open` is called.
class Gate {
  public:
    // The flag is tested under the mutex, so a job that arrives after `open` passes without
    // sleeping.
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Turns the callback into a plain return value: the callback fills the promise and `get` blocks
// the test thread until then. A failed job is an ordinary Result here, not an exception.
template <class T>
Result<T> run_job(Runtime& runtime, std::function<Result<T>()> body) {
    std::promise<Result<T>> answer;
    auto future = answer.get_future();
    runtime.spawn_blocking<T>(std::move(body),
                              [&](Result<T> r) { answer.set_value(std::move(r)); });
    return future.get();
}

TEST(Runtime, ValuesAndMessagesPassThrough) {
    Runtime runtime(2, 4);
    EXPECT_EQ(run_job<int>(runtime, [] { return Result<int>(7); }).value(), 7);
    EXPECT_EQ(run_job<int>(runtime, [] { return Result<int>(fail("Set up your player first.")); })
                  .error(),
              "Set up your player first.");
}

TEST(Runtime, AnEscapingExceptionBecomesThePanicText) {
    Runtime runtime(2, 4);
    auto with_message = run_job<int>(runtime, []() -> Result<int> {
        throw std::out_of_range("index out of bounds: the len is 3 but the index is \"7\"");
    });
    ASSERT_FALSE(with_message.has_value());
    EXPECT_TRUE(with_message.error().starts_with("task "));
    EXPECT_TRUE(with_message.error().ends_with(
        " panicked with message \"index out of bounds: the len is 3 but the index is \\\"7\\\"\""))
        << with_message.error();

    // An int carries no message, so the text stops after "panicked".
    auto without_message = run_job<int>(runtime, []() -> Result<int> { throw 42; });
    ASSERT_FALSE(without_message.has_value());
    EXPECT_TRUE(without_message.error().ends_with(" panicked")) << without_message.error();
}

TEST(Runtime, TaskNumbersIdentifyJobs) {
    const std::uint64_t number = 41;
    // The newline comes out as a backslash and an n, which keeps the text on one line.
    EXPECT_EQ(Runtime::panic_text(number, std::make_exception_ptr(std::runtime_error("a\nb"))),
              "task 41 panicked with message \"a\\nb\"");
    Runtime runtime(1, 1);
    EXPECT_NE(runtime.next_task_number(), runtime.next_task_number());
}

TEST(Runtime, BlockingThreadsAreCreatedAsJobsArriveUpToTheLimit) {
    Runtime runtime(2, 3);
    Gate gate;
    std::atomic<int> running{0}, most{0}, finished{0};
    std::promise<void> all_done;
    constexpr int jobs = 8;
    for (int i = 0; i < jobs; ++i) {
        runtime.spawn_blocking<int>(
            [&]() -> Result<int> {
                const int now = ++running;
                int seen = most.load();
                // Raises `most` to `now` unless another job has already gone higher. A failed
                // exchange reloads `seen`: with `now` 2 and 3 stored meanwhile, the loop ends and
                // 3 stays.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                gate.wait();
                --running;
                return 0;
            },
            [&](Result<int>) {
                if (++finished == jobs) all_done.set_value();
            });
    }
    while (most.load() < 3) std::this_thread::yield();
    // Three jobs now stand at the gate and the other five can't have a thread, as the limit is
    // reached.
    EXPECT_EQ(runtime.blocking_threads(), 3u);
    gate.open();
    all_done.get_future().wait();
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(runtime.blocking_threads(), 3u);
}

TEST(Runtime, EachWorkerRunsOneTaskAtATimeAndAllRunTogether) {
    constexpr int workers = 4;
    Runtime runtime(workers, 1);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, ended = 0;
    bool release = false;
    std::set<std::thread::id> threads;
    constexpr int tasks = 3 * workers;
    for (int i = 0; i < tasks; ++i) {
        runtime.spawn([&] {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            // `running` changes only under the mutex, which the wait below gives up so that tasks
            // on other workers can enter and be counted.
            most = std::max(most, ++running);
            changed.notify_all();
            // Held until the test has seen every worker busy at once; a
            // deadline turns a runtime that can't get there into a failure.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            --running;
            ++ended;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    const bool all_busy =
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return running >= workers; });
    // Set even if the wait timed out, so held tasks can end. Of the 12 tasks, those that start
    // later find it true and don't wait.
    release = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended == tasks; });
    EXPECT_TRUE(all_busy) << "at most " << most << " tasks ran at once";
    EXPECT_EQ(ended, tasks);
    EXPECT_EQ(most, workers);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(workers));
}

TEST(StateStore, OneValuePerType) {
    StateStore store;
    EXPECT_TRUE(store.manage(5));
    // A second value of the same type is refused and the first one, 5, stays.
    EXPECT_FALSE(store.manage(6));
    EXPECT_EQ(*store.try_get<int>(), 5);
    EXPECT_EQ(store.try_get<double>(), nullptr);
}

}  // namespace
}  // namespace quelby
