#pragma once
// Collects the answers of calls sent without waiting for each one: how many
// succeeded, and each failure text with how often it came.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "shell/command.h"

namespace qv::test {

class AnswerTally {
public:
    // The answer path of one more call; the tally must outlive its answer.
    Responder::Answer record();

    // True once `count` answers have come; false when `limit` passed first.
    bool wait_for(int count, std::chrono::milliseconds limit);

    int total();
    int succeeded();
    std::map<std::string, int> failures();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int total_ = 0;
    int succeeded_ = 0;
    std::map<std::string, int> failures_;
};

}  // namespace qv::test
