// Two locks, as small RAII-friendly wrappers over the Windows primitives
// (usable with std::lock_guard and std::unique_lock).
#pragma once

#include <windows.h>

namespace Base {

// A slim, non-reentrant lock for short sections that never call out of the object.
class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

    // Waits on condition with this lock held (released while waiting); false on time-out.
    bool Wait(CONDITION_VARIABLE& condition, DWORD milliseconds) {
        return SleepConditionVariableSRW(&condition, &lock_, milliseconds, 0) != FALSE;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// A reentrant lock that may be held across calls to other objects (which may call back on the
// same thread).
class ReentrantLock {
public:
    ReentrantLock() { InitializeCriticalSection(&section_); }
    ~ReentrantLock() { DeleteCriticalSection(&section_); }
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

}  // namespace Base
