#pragma once
// Lets one holder at a time work on a key (a task id, or the shared server's
// key), so that overlapping starts cannot make two servers for one key.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

namespace qv {

class KeyedGate {
public:
    class Pass {
    public:
        Pass(KeyedGate& gate, std::string key, std::stop_token stop);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // False when `stop` was requested before the gate let it through.
        explicit operator bool() const { return entered_; }

    private:
        KeyedGate& gate_;
        std::string key_;
        bool entered_;
    };

    // Blocks while another pass for the same key is held, or until `stop` is requested.
    Pass enter(std::string key, std::stop_token stop = {}) { return Pass(*this, std::move(key), std::move(stop)); }

    // A pass only when no other for the same key is held now, kept while a copy lives; nothing otherwise.
    std::shared_ptr<Pass> try_enter(std::string key);

private:
    std::mutex mutex_;
    std::condition_variable_any left_;
    std::set<std::string> held_;
};

}  // namespace qv
