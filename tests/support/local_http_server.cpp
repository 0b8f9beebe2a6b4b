/*
 * Serves one page from a background thread, one client at a time. The constructor has the socket
 * listening before it starts the thread, so url can be used at once; the destructor raises a flag
 * that the loop checks between clients.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qv::test {

LocalHttpServer::LocalHttpServer(std::string page) : page_(std::move(page)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialiser, so the system picks a free one, and getsockname then
    // tells which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    // Joined before the socket is closed, so the loop never polls a descriptor that is closed or
    // already reused.
    thread_.join();
    ::close(listener_);
}

std::string LocalHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LocalHttpServer::serve() {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 100 ms limit is what lets an idle loop notice the stop flag.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Read the request head (bounded), then answer and close.
        std::string request;
        char buffer[4096];
        pollfd readable{client, POLLIN, 0};
        // The size is checked before each read, so a head can reach 65535 + 4096 = 69631 bytes at
        // most. A client silent for 2 s is answered with whatever had come.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
               ::poll(&readable, 1, 2000) > 0) {
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        (void)!::write(client, response.data(), response.size());
        ::close(client);
    }
}

}  // namespace qv::test
