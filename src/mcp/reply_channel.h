#pragma once
// A channel that carries one answer. The receiver waits with a time-out, or
// hands the wait to a function that is called once the answer is there; a
// sender dropped without answering closes the channel, which ends the wait
// at once (callers treat that like their time-out).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace qv {

namespace detail {
template <class T>
struct ReplySlot {
    using Settle = std::function<void(std::optional<T>)>;

    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    // Set when nobody waits on `changed`: takes the answer, or nothing.
    Settle settle;

    // The function that takes the outcome, when there is one; it counts as
    // the receiver, which is then gone. Called with the mutex held.
    Settle take_settle() {
        if (!settle) return nullptr;
        receiver_gone = true;
        return std::exchange(settle, nullptr);
    }

    // Gives up waiting: the settle function gets nothing, later answers are dropped.
    void expire() {
        Settle settled;
        {
            std::lock_guard lock(mutex);
            settled = take_settle();
            receiver_gone = true;
        }
        if (settled) settled(std::nullopt);
    }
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

    // False when nobody waits any more (the answer is dropped). A settle
    // function of the receiver runs here, on the sender's thread.
    bool send(T value) {
        if (!slot_) return false;
        typename detail::ReplySlot<T>::Settle settle;
        {
            std::lock_guard lock(slot_->mutex);
            if (slot_->receiver_gone || slot_->value) return false;
            settle = slot_->take_settle();
            if (!settle) slot_->value = std::move(value);
        }
        if (settle) {
            settle(std::move(value));
            return true;
        }
        slot_->changed.notify_all();  // after the unlock: the receiver does not wake into a held mutex
        return true;
    }

private:
    void close() {
        if (!slot_) return;
        typename detail::ReplySlot<T>::Settle settle;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->sender_gone = true;
            settle = slot_->take_settle();
        }
        slot_->changed.notify_all();
        slot_.reset();
        if (settle) settle(std::nullopt);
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

    // The answer, or nothing when the time-out passed, the sender went away
    // unanswered or `stop` was requested. The receiver stays usable: an
    // answer still to come can be handed on with on_settled.
    std::optional<T> wait_for(std::chrono::milliseconds timeout, std::stop_token stop = {}) {
        std::unique_lock lock(slot_->mutex);
        slot_->changed.wait_for(lock, stop, timeout, [this] { return slot_->value || slot_->sender_gone; });
        return std::exchange(slot_->value, std::nullopt);
    }

    // Hands the wait over to `settle`, which is called once: with the answer,
    // or with nothing when the sender goes away unanswered or the returned
    // function (the time-out's) is called first. It runs on the thread that
    // settles it, or on this one when the outcome is known already (nothing
    // is returned then). The receiver is used up.
    std::function<void()> on_settled(typename detail::ReplySlot<T>::Settle settle) && {
        auto slot = std::move(slot_);
        std::unique_lock lock(slot->mutex);
        if (slot->value || slot->sender_gone) {
            auto value = std::exchange(slot->value, std::nullopt);
            slot->receiver_gone = true;
            lock.unlock();
            settle(std::move(value));
            return nullptr;
        }
        slot->settle = std::move(settle);
        return [weak = std::weak_ptr(slot)] {
            if (auto waiting = weak.lock()) waiting->expire();
        };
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
