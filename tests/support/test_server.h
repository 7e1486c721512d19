// Test helpers: the real local control server on a free port, and raw HTTP exchanges.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "app/guard.h"
#include "app/lifecycle.h"

namespace lumaro::testing {

/// The app's server (guard, routes, thread per connection) listening on a free loopback port.
class LocalServer {
 public:
  LocalServer() : svr_(app::makeServer()) {
    port_ = svr_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_->listen_after_bind(); });
    while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    svr_->stop();
    thread_.join();
  }
  int port() const { return port_; }

  /// A client that looks like the page: the right Host and the marker header.
  std::unique_ptr<httplib::Client> pageClient() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_default_headers({{"Host", "127.0.0.1:47312"},
                            {std::string(app::kMarkerHeader), std::string(app::kMarkerValue)}});
    c->set_read_timeout(std::chrono::seconds(30));
    return c;
  }

 private:
  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  int port_ = 0;
};

/// Sends `request` as it stands and returns everything the server answers until it closes.
/// `hangUp` closes our sending side right after the request, as a client that goes away.
inline std::string rawExchange(int port, const std::string& request, bool hangUp = false) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  (void)!write(fd, request.data(), request.size());
  if (hangUp) shutdown(fd, SHUT_WR);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

}  // namespace lumaro::testing
