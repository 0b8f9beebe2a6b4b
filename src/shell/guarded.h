#pragma once
// A value behind a blocking mutex that remembers a holder failing fatally.
// A lock released while an exception unwinds through its holder marks the
// value as broken for good; later lockers are told so.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "shell/result.h"

namespace qv {

inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              unwinding_at_start_(other.unwinding_at_start_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() { release(); }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        bool poisoned() const { return owner_->poisoned_.load(); }

        void release() {
            if (!lock_.owns_lock()) return;
            if (std::uncaught_exceptions() > unwinding_at_start_) owner_->poisoned_ = true;
            lock_.unlock();
        }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), unwinding_at_start_(std::uncaught_exceptions()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int unwinding_at_start_;
    };

    template <class... A>
    explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

    // Blocks until free. A broken mark is an error; the lock is then released already.
    Result<Lock> lock() {
        Lock held(*this);
        if (held.poisoned()) return Err{kPoisonedText};
        return held;
    }

    // Blocks until free and ignores the broken mark (close-time cleanup, shared server turns).
    Lock lock_anyway() { return Lock(*this); }

    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

// "锁获取失败: " followed by the broken-mark text: every command's answer for a broken lock.
inline std::string lock_failure_text(const std::string& cause) { return "锁获取失败: " + cause; }

}  // namespace qv
