// A host on 127.0.0.1 that never answers a new connection: its listener's queue is full and nobody accepts,
// so the kernel drops every further SYN and a connect waits, as it would for a board that has hung.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pegola::testing {

class UnansweringHost {
public:
    UnansweringHost()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 0) != 0) return;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // Fill the queue until a connection is left waiting.
        for (int i = 0; i < 64; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            clients_.push_back(client);
            if (::connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0) continue;
            pollfd done{client, POLLOUT, 0};
            if (::poll(&done, 1, 200) == 0) {
                full_ = true;
                return;
            }
        }
    }
    ~UnansweringHost()
    {
        for (int fd : clients_) ::close(fd);
        ::close(listener_);
    }
    UnansweringHost(const UnansweringHost&) = delete;
    UnansweringHost& operator=(const UnansweringHost&) = delete;

    // HOST:PORT, and whether it now leaves a new connection waiting.
    const std::string& address() const { return address_; }
    bool full() const { return full_; }

private:
    int listener_ = -1;
    std::vector<int> clients_;
    std::string address_;
    bool full_ = false;
};

} // namespace pegola::testing
