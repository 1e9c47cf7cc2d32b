#pragma once
// The three process-wide locks that order the commands' work on disk. They
// guard no data; a body holds them while it reads or changes what they stand
// for. A lock held by a body that ends abnormally (an exception unwinds
// through its guard) is poisoned for the rest of the process when it was
// `Operations` or a write hold.

#include <condition_variable>
#include <mutex>
#include <string_view>

#include "support/result.h"

namespace quelby {

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

class PoisonableMutex;
class PoisonableRwLock;

// Releases what it holds when it goes out of scope; marks the lock poisoned
// when that happens while an exception is unwinding the body.
class LockGuard {
  public:
    LockGuard(LockGuard&& other) noexcept;
    LockGuard& operator=(LockGuard&&) = delete;
    LockGuard(const LockGuard&) = delete;
    ~LockGuard();

  private:
    friend class PoisonableMutex;
    friend class PoisonableRwLock;
    enum class Hold { None, Mutex, Read, Write };
    LockGuard(void* lock, Hold hold);

    void* lock_;
    Hold hold_;
    int exceptions_at_start_;
};

class PoisonableMutex {
  public:
    // Never waits: busy and poisoned both fail with `busy_message`.
    Result<LockGuard> try_lock(std::string_view busy_message);
    // Waits as long as it takes; once granted, a poisoned lock fails with
    // the poison text and is given back.
    Result<LockGuard> lock();
    bool poisoned() const;
    // How many callers of `lock` are waiting for the holder.
    int waiting() const;

  private:
    friend class LockGuard;
    void release(bool poison);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    int waiting_ = 0;
    bool held_ = false;
    bool poisoned_ = false;
};

// A waiting writer holds back new readers, so a save waiting for the library
// is not starved by the page's polling.
class PoisonableRwLock {
  public:
    // Waits while a writer holds or waits for the lock.
    Result<LockGuard> read();
    // Waits while anybody holds the lock.
    Result<LockGuard> write();
    // Never waits: fails with `busy_message` when held or poisoned.
    Result<LockGuard> try_write(std::string_view busy_message);
    bool poisoned() const;
    bool writer_waiting() const;

  private:
    friend class LockGuard;
    void release_read();
    void release_write(bool poison);

    mutable std::mutex mutex_;
    std::condition_variable readers_cv_;
    std::condition_variable writers_cv_;
    int readers_ = 0;
    int writers_waiting_ = 0;
    bool writer_ = false;
    bool poisoned_ = false;
};

// A process-wide lock that callers wait for (the song-details file, the
// pacing of web searches).
using WaitingLock = PoisonableMutex;

// One long user operation at a time; only ever tried.
struct Operations : PoisonableMutex {};
// The computer library folder and the preferences.
struct LibraryAccess : PoisonableRwLock {};
// The saved pairing and the player volume.
struct DeviceAccess : PoisonableRwLock {};

}  // namespace quelby
