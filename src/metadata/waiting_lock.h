#pragma once
// A process-wide mutual-exclusion lock that callers wait for, unlike the
// shared `Operations` lock, which is only ever tried. A holder that ends
// abnormally (an exception unwinds through its guard) marks it broken, and
// every later holder then fails with the poison text.

#include <mutex>

#include "runtime/locks.h"
#include "support/result.h"

namespace quelby {

class WaitingLock {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : lock_(other.lock_), exceptions_at_start_(other.exceptions_at_start_) {
            other.lock_ = nullptr;
        }
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

      private:
        friend class WaitingLock;
        explicit Guard(WaitingLock* lock);
        WaitingLock* lock_;
        int exceptions_at_start_;
    };

    // Waits as long as it takes; fails with `poisoned_lock_text` (and
    // releases the lock again) when an earlier holder ended abnormally.
    Result<Guard> lock();
    bool poisoned() const;

  private:
    mutable std::mutex mutex_;  // held by the guard's owner
    mutable std::mutex flag_mutex_;
    bool poisoned_ = false;
};

}  // namespace quelby
