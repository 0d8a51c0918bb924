#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace signin_test {

// An HTTPS server on 127.0.0.1 with a certificate of the test's choosing, whose replies can
// stop halfway: the status, the headers and the first part of the body are sent, and the rest
// never comes while the server lives.
class StallingServer {
  public:
    StallingServer(const std::string& cert_file, const std::string& key_file);
    ~StallingServer();
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    // Answers POSTs and GETs to `path` with `status` and `body`; with `finish` false the
    // body never ends.
    void reply(const std::string& path, int status, const std::string& body, bool finish);
    std::string origin() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace signin_test
