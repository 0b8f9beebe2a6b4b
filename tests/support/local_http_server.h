#pragma once
// A tiny HTTP server on 127.0.0.1 for browser tests: every GET gets one fixed
// page. Runs on its own thread until the object goes away.
#include <atomic>
#include <string>
#include <thread>

namespace qv::test {

class LocalHttpServer {
public:
    explicit LocalHttpServer(std::string page);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // http://127.0.0.1:<port>/
    std::string url() const;

private:
    void serve();

    std::string page_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace qv::test
