/*
 * Marks the lock broken before unlocking it when a guard dies in unwinding, so the next waiter
 * already sees the mark.
 */
#include "metadata/waiting_lock.h"

#include <exception>
#include <string>

namespace quelby {

WaitingLock::Guard::Guard(WaitingLock* lock)
    : lock_(lock), exceptions_at_start_(std::uncaught_exceptions()) {}

WaitingLock::Guard::~Guard() {
    if (lock_ == nullptr) return;
    // Compared with the count at construction, so a guard created during another unwinding can
    // still end normally.
    if (std::uncaught_exceptions() > exceptions_at_start_) {
        const std::lock_guard flag(lock_->flag_mutex_);
        lock_->poisoned_ = true;
    }
    lock_->mutex_.unlock();
}

Result<WaitingLock::Guard> WaitingLock::lock() {
    mutex_.lock();
    Guard guard(this);
    if (poisoned()) return fail(std::string(poisoned_lock_text));
    return guard;
}

bool WaitingLock::poisoned() const {
    const std::lock_guard flag(flag_mutex_);
    return poisoned_;
}

}  // namespace quelby
