#pragma once
// Lets one holder at a time work on a key (a task id, or the shared server's
// key), so that overlapping starts cannot make two servers for one key.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace qv {

class KeyedGate {
public:
    class Pass {
    public:
        Pass(KeyedGate& gate, std::string key);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        KeyedGate& gate_;
        std::string key_;
    };

    // Blocks while another pass for the same key is held.
    Pass enter(std::string key) { return Pass(*this, std::move(key)); }

private:
    std::mutex mutex_;
    std::condition_variable left_;
    std::set<std::string> held_;
};

}  // namespace qv
