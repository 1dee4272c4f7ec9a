#pragma once
// A host on this machine that a client reaches and that never answers it, in one of the two
// ways a real one does: it takes the connection and then says nothing (a hung server), or it
// leaves the connection request itself unanswered (a firewall that drops it).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace vardelo::testing {

class DeafHost {
 public:
  enum class Kind { TakesAndIsSilent, DropsTheRequest };

  explicit DeafHost(Kind kind) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(listener_, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    socklen_t length = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
    if (kind == Kind::TakesAndIsSilent) {
      // The kernel accepts the connections; nobody ever reads or writes.
      EXPECT_EQ(::listen(listener_, 4), 0);
      return;
    }
    // With its queue of connections full, the kernel drops further requests unanswered and
    // the client waits, sending them again, as for a host whose firewall drops them.
    EXPECT_EQ(::listen(listener_, 0), 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    // Once the filler waits to be accepted, the queue is full.
    EXPECT_TRUE(connectionTaken(std::chrono::seconds(2)));
  }
  ~DeafHost() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  DeafHost(const DeafHost&) = delete;
  DeafHost& operator=(const DeafHost&) = delete;

  // "127.0.0.1:port", as the host box takes it.
  std::string hostText() const { return "127.0.0.1:" + std::to_string(ntohs(address_.sin_port)); }

  // For the host that takes connections: whether one is waiting to be accepted, after waiting
  // for it up to `wait`.
  bool connectionTaken(std::chrono::milliseconds wait) const {
    pollfd taken{listener_, POLLIN, 0};
    return ::poll(&taken, 1, static_cast<int>(wait.count())) == 1;
  }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  int filler_ = -1;
};

}  // namespace vardelo::testing
