/*
 * Implements an exclusive lock and a reader-writer lock whose holds are plain flags and counters,
 * each set protected by a short-lived internal mutex. Taking a lock returns a guard, and
 * destroying the guard calls the matching release. A release during unwinding poisons the lock,
 * except for a read hold, and later attempts to take a poisoned lock fail.
 */
#include "runtime/locks.h"

#include <exception>

namespace quelby {

// Stores the count of exceptions, not just whether there is one, so a guard created while another
// exception is already unwinding doesn't poison its lock: one at the start and one at the end is
// no increase.
LockGuard::LockGuard(void* lock, Hold hold)
    : lock_(lock), hold_(hold), exceptions_at_start_(std::uncaught_exceptions()) {}

LockGuard::LockGuard(LockGuard&& other) noexcept
    : lock_(other.lock_), hold_(other.hold_), exceptions_at_start_(other.exceptions_at_start_) {
    // The moved-from guard must hold nothing, or its destructor would release the lock a second
    // time.
    other.hold_ = Hold::None;
}

LockGuard::~LockGuard() {
    // More exceptions in flight than when the lock was taken: the body is
    // being unwound by a failure while it holds the lock.
    const bool unwinding = std::uncaught_exceptions() > exceptions_at_start_;
    switch (hold_) {
        case Hold::None:
            break;
        case Hold::Mutex:
            static_cast<PoisonableMutex*>(lock_)->release(unwinding);
            break;
        case Hold::Read:
            static_cast<PoisonableRwLock*>(lock_)->release_read();
            break;
        case Hold::Write:
            static_cast<PoisonableRwLock*>(lock_)->release_write(unwinding);
            break;
    }
}

Result<LockGuard> PoisonableMutex::try_lock(std::string_view busy_message) {
    std::lock_guard lock(mutex_);
    if (held_ || poisoned_) return fail(std::string(busy_message));
    held_ = true;
    return LockGuard(this, LockGuard::Hold::Mutex);
}

Result<LockGuard> PoisonableMutex::lock() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    released_.wait(lock, [&] { return !held_; });
    --waiting_;
    // Returns before the lock is marked as held, so there is nothing to release.
    if (poisoned_) return fail(std::string(poisoned_lock_text));
    held_ = true;
    return LockGuard(this, LockGuard::Hold::Mutex);
}

bool PoisonableMutex::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

int PoisonableMutex::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void PoisonableMutex::release(bool poison) {
    std::lock_guard lock(mutex_);
    held_ = false;
    if (poison) {
        // A waiter that finds the poison leaves without taking the lock, so
        // it would never pass the wake-up on: every waiter is told at once.
        poisoned_ = true;
        released_.notify_all();
    } else {
        released_.notify_one();
    }
}

Result<LockGuard> PoisonableRwLock::read() {
    std::unique_lock lock(mutex_);
    readers_cv_.wait(lock, [&] { return !writer_ && writers_waiting_ == 0; });
    if (poisoned_) return fail(std::string(poisoned_lock_text));  // granted and given back at once
    ++readers_;
    return LockGuard(this, LockGuard::Hold::Read);
}

Result<LockGuard> PoisonableRwLock::write() {
    std::unique_lock lock(mutex_);
    ++writers_waiting_;
    writers_cv_.wait(lock, [&] { return !writer_ && readers_ == 0; });
    --writers_waiting_;
    if (poisoned_) {
        // This writer leaves without a hold, so no release will follow to wake the others. It
        // passes the wake-up on itself: to the readers once no writer is waiting, and to the next
        // writer if there is one.
        if (writers_waiting_ == 0) readers_cv_.notify_all();
        writers_cv_.notify_one();
        return fail(std::string(poisoned_lock_text));
    }
    writer_ = true;
    return LockGuard(this, LockGuard::Hold::Write);
}

Result<LockGuard> PoisonableRwLock::try_write(std::string_view busy_message) {
    std::lock_guard lock(mutex_);
    if (writer_ || readers_ > 0 || poisoned_) return fail(std::string(busy_message));
    writer_ = true;
    return LockGuard(this, LockGuard::Hold::Write);
}

bool PoisonableRwLock::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

bool PoisonableRwLock::writer_waiting() const {
    std::lock_guard lock(mutex_);
    return writers_waiting_ > 0;
}

void PoisonableRwLock::release_read() {
    std::lock_guard lock(mutex_);
    // Only writers can be waiting for readers to leave, so the last reader wakes one of them.
    if (--readers_ == 0) writers_cv_.notify_one();
}

void PoisonableRwLock::release_write(bool poison) {
    std::lock_guard lock(mutex_);
    writer_ = false;
    if (poison) poisoned_ = true;
    // Readers woken while a writer waits would only go back to sleep, so they are told when no
    // writer is left.
    if (writers_waiting_ > 0) {
        writers_cv_.notify_one();
    } else {
        readers_cv_.notify_all();
    }
}

}  // namespace quelby
