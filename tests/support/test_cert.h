#pragma once

#include <string>

namespace testsupport {

struct TestCert {
    std::string dir, cert_file, key_file;
};

// A self-signed certificate made once per process (openssl CLI, in a temporary directory
// removed at exit) whose subject alternative names are IP 127.0.0.1, IP 127.0.0.2,
// DNS localhost and DNS *.localhost. Thread-safe.
const TestCert& test_cert();

}  // namespace testsupport
