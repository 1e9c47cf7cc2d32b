/*
 * Checks how the runtime's locks grant, refuse and fail. An attempt answers with either a guard or
 * an error text, and the hold lasts as long as that answer lives, so the tests steer the locks
 * through scopes, moves and resets. A holder that leaves by an exception poisons the lock, unless
 * it was only reading. The threaded cases first wait until another thread is seen holding or
 * queued, then let go or fail, and compare the answers.
 */
#include "runtime/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quelby {
namespace {

using namespace std::chrono_literals;

// Runs `body` and swallows the exception it is expected to end with, the way
// the runtime catches a body that ends abnormally.
template <class F>
void end_abnormally(F body) {
    // The handler runs only after unwinding has destroyed the locals of `body`, so a guard held
    // there has already been released with the exception in flight. Anything but a runtime_error
    // passes through.
    try {
        body();
    } catch (const std::runtime_error&) {
    }
}

template <class Predicate>
void wait_until(Predicate done) {
    while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(Operations, OnlyTriedAndFreedByItsGuard) {
    Operations operations;
    {
        auto held = operations.try_lock("Another operation is running.");
        ASSERT_TRUE(held.has_value());
        auto second = operations.try_lock("Another operation is running.");
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), "Another operation is running.");
    }
    EXPECT_TRUE(operations.try_lock("busy").has_value());
    EXPECT_FALSE(operations.poisoned());
}

TEST(Operations, PoisonedWhenItsHolderEndsAbnormally) {
    Operations operations;
    end_abnormally([&] {
        auto held = operations.try_lock("busy");
        ASSERT_TRUE(held.has_value());
        throw std::runtime_error("index out of range");
    });
    EXPECT_TRUE(operations.poisoned());
    // `try_lock` answers a poisoned lock with the caller's own text, so `poisoned()` is what tells
    // a failed holder from a busy one.
    auto again = operations.try_lock("Wait for the current operation to finish before ejecting.");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Wait for the current operation to finish before ejecting.");
}

TEST(Operations, AGuardMadeDuringUnwindingOfAnotherFailureStillReleasesCleanly) {
    // A guard whose whole life lies inside a destructor run by unwinding must
    // not count that older exception as its own.
    Operations operations;
    struct TakesLockWhileUnwinding {
        Operations& ops;
        ~TakesLockWhileUnwinding() { auto held = ops.try_lock("busy"); }
    };
    // `taker` is destroyed by the unwinding, so its guard is both made and released with one
    // exception already in flight. A guard that merely looked for an exception at release would
    // poison the lock here.
    end_abnormally([&] {
        TakesLockWhileUnwinding taker{operations};
        throw std::runtime_error("failure elsewhere");
    });
    EXPECT_FALSE(operations.poisoned());
}

TEST(RwLock, ReadersShareAndWritersExclude) {
    LibraryAccess lock;
    auto first = lock.read();
    auto second = lock.read();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_FALSE(lock.try_write("Wait for the player to finish reading its music.").has_value());
}

TEST(RwLock, TryWriteFailsWhileHeldAndSucceedsWhenFree) {
    DeviceAccess lock;
    {
        auto reading = lock.read();
        auto attempt = lock.try_write("Wait for the player to finish reading its music.");
        ASSERT_FALSE(attempt.has_value());
        EXPECT_EQ(attempt.error(), "Wait for the player to finish reading its music.");
    }
    auto writing = lock.try_write("busy");
    ASSERT_TRUE(writing.has_value());
    EXPECT_FALSE(lock.try_write("busy").has_value());
}

TEST(RwLock, AWaitingWriterHoldsBackNewReaders) {
    LibraryAccess lock;
    std::mutex events_mutex;
    std::vector<std::string> events;
    auto record = [&](std::string event) {
        std::lock_guard guard(events_mutex);
        events.push_back(std::move(event));
    };

    auto first_reader = lock.read();
    ASSERT_TRUE(first_reader.has_value());

    std::thread writer([&] {
        auto held = lock.write();
        ASSERT_TRUE(held.has_value());
        record("writer");
        // Stretches the write hold, so a reader wrongly let in beside the writer would land
        // between the two events.
        std::this_thread::sleep_for(20ms);
        record("writer done");
    });
    // The late reader may start only once the writer is queued; started earlier, it would simply
    // share the lock with the first reader.
    wait_until([&] { return lock.writer_waiting(); });

    std::atomic<bool> late_reader_in{false};
    std::thread late_reader([&] {
        auto held = lock.read();
        ASSERT_TRUE(held.has_value());
        late_reader_in = true;
        record("late reader");
    });
    std::this_thread::sleep_for(50ms);
    // The first reader still holds the lock, yet the late one must queue behind the writer.
    EXPECT_FALSE(late_reader_in.load());

    { auto release = std::move(*first_reader); }
    // The move into a block of its own has ended the first hold, which lets in the writer and,
    // after it, the late reader.
    writer.join();
    late_reader.join();
    EXPECT_EQ(events, (std::vector<std::string>{"writer", "writer done", "late reader"}));
}

TEST(RwLock, PoisonedByAWriterThatEndsAbnormally) {
    DeviceAccess lock;
    end_abnormally([&] {
        auto held = lock.write();
        ASSERT_TRUE(held.has_value());
        throw std::runtime_error("failure");
    });
    EXPECT_TRUE(lock.poisoned());
    EXPECT_EQ(lock.read().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(lock.write().error(), "poisoned lock: another task failed inside");
    // The refused holds were given back: a poisoned lock still never deadlocks.
    EXPECT_FALSE(lock.read().has_value());
    // Unlike `read` and `write`, `try_write` keeps to the caller's text on a poisoned lock.
    EXPECT_EQ(lock.try_write("Wait for the player to finish reading its music.").error(),
              "Wait for the player to finish reading its music.");
}

TEST(RwLock, AReaderThatEndsAbnormallyDoesNotPoison) {
    LibraryAccess lock;
    end_abnormally([&] {
        auto held = lock.read();
        throw std::runtime_error("failure");
    });
    EXPECT_FALSE(lock.poisoned());
    // A granted write shows both that the reader's hold was given back during unwinding and that
    // it left no poison.
    EXPECT_TRUE(lock.write().has_value());
}

}  // namespace
}  // namespace quelby

namespace quelby {
namespace {

TEST(WaitingLock, WaitsForTheHolderAndFailsOncePoisoned) {
    WaitingLock lock;
    auto first = std::make_optional(lock.lock());
    ASSERT_TRUE(first->has_value());
    std::atomic<bool> second_in{false};
    std::thread second([&] {
        auto held = lock.lock();
        EXPECT_TRUE(held.has_value());
        second_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(second_in.load());
    first.reset();
    second.join();
    EXPECT_TRUE(second_in.load());

    end_abnormally([&] {
        auto held = lock.lock();
        throw std::runtime_error("failure while saving");
    });
    // Asked twice, because a refused call that kept the lock would leave the second one waiting
    // forever.
    EXPECT_EQ(lock.lock().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(lock.lock().error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quelby

namespace quelby {
namespace {

// Each waiter answers through its own future; the shared state outlives the
// test so a waiter left asleep fails the test instead of hanging it.
struct Waiters {
    // These futures come from promises, not from std::async, so destroying one doesn't wait for
    // its thread.
    std::vector<std::future<std::string>> answers;

    template <class Take>
    void start(int count, Take take) {
        for (int i = 0; i < count; ++i) {
            auto promise = std::make_shared<std::promise<std::string>>();
            answers.push_back(promise->get_future());
            // Detached, so a thread that is never woken can't block a join. It owns copies of the
            // promise and of `take`, which must hold the lock by value for the same reason.
            std::thread([promise, take] {
                auto held = take();
                promise->set_value(held ? "granted" : held.error());
            }).detach();
        }
    }

    // Every waiter's answer; "still waiting" for one that was never woken.
    std::vector<std::string> collect() {
        // One deadline serves the whole group, so four stuck waiters cost 30 seconds together, not
        // 120.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<std::string> out;
        for (auto& answer : answers) {
            out.push_back(answer.wait_until(deadline) == std::future_status::ready
                              ? answer.get()
                              : "still waiting");
        }
        return out;
    }
};

TEST(WaitingLock, EveryWaiterGetsThePoisonWhenTheHolderEndsAbnormally) {
    auto lock = std::make_shared<WaitingLock>();
    std::promise<void> fail_now;
    std::thread holder([&, lock] {
        end_abnormally([&] {
            auto held = lock->lock();
            ASSERT_TRUE(held.has_value());
            fail_now.get_future().wait();
            throw std::runtime_error("failure while saving");
        });
    });
    // The probe may win the lock itself for a moment, but that guard dies with the expression and
    // the holder waits its turn in `lock()`. Once the probe is refused, the holder has the lock.
    wait_until([&] { return !lock->try_lock("busy").has_value(); });

    Waiters waiters;
    waiters.start(4, [lock] { return lock->lock(); });
    // All four must be queued before the failure; a late one would meet an already poisoned lock
    // and leave the wake-up untested.
    wait_until([&] { return lock->waiting() == 4; });
    fail_now.set_value();
    holder.join();

    EXPECT_EQ(waiters.collect(), std::vector<std::string>(4, std::string(poisoned_lock_text)));
}

TEST(RwLock, EveryWaitingReaderAndWriterGetsThePoisonOfAFailedWriter) {
    auto lock = std::make_shared<DeviceAccess>();
    std::promise<void> fail_now;
    std::thread holder([&, lock] {
        end_abnormally([&] {
            auto held = lock->write();
            ASSERT_TRUE(held.has_value());
            fail_now.get_future().wait();
            throw std::runtime_error("failure while ejecting");
        });
    });
    wait_until([&] { return !lock->try_write("busy").has_value(); });

    Waiters waiters;
    waiters.start(3, [lock] { return lock->write(); });
    wait_until([&] { return lock->writer_waiting(); });
    waiters.start(3, [lock] { return lock->read(); });
    // Gives the readers time to queue behind the failing writer. One that comes later still gets
    // the same text, since a poisoned lock refuses it at once.
    std::this_thread::sleep_for(20ms);
    fail_now.set_value();
    holder.join();

    EXPECT_EQ(waiters.collect(), std::vector<std::string>(6, std::string(poisoned_lock_text)));
}

}  // namespace
}  // namespace quelby
