#pragma once
// A channel that carries one answer. The receiver waits with a time-out; a
// sender dropped without answering closes the channel, which ends the wait
// at once (callers treat that like their time-out).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

namespace detail {
template <class T>
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplySlot<T>> slot) : slot_(std::move(slot)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            close();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ~ReplySender() { close(); }

    // False when nobody waits any more (the answer is dropped).
    bool send(T value) {
        if (!slot_) return false;
        {
            std::lock_guard lock(slot_->mutex);
            if (slot_->receiver_gone || slot_->value) return false;
            slot_->value = std::move(value);
        }
        slot_->changed.notify_all();  // after the unlock: the receiver does not wake into a held mutex
        return true;
    }

private:
    void close() {
        if (!slot_) return;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->sender_gone = true;
        }
        slot_->changed.notify_all();
        slot_.reset();
    }
    std::shared_ptr<detail::ReplySlot<T>> slot_;
};

template <class T>
class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot<T>> slot) : slot_(std::move(slot)) {}
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
    ~ReplyReceiver() {
        if (!slot_) return;
        std::lock_guard lock(slot_->mutex);
        slot_->receiver_gone = true;
    }

    // The answer, or nothing when the time-out passed or the sender went away unanswered.
    std::optional<T> wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(slot_->mutex);
        slot_->changed.wait_for(lock, timeout, [this] { return slot_->value || slot_->sender_gone; });
        return std::exchange(slot_->value, std::nullopt);
    }

private:
    std::shared_ptr<detail::ReplySlot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
    auto slot = std::make_shared<detail::ReplySlot<T>>();
    return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

}  // namespace qv
