/*
 * Has the openssl command write a key and a self-signed certificate into a temporary directory,
 * once, and hands out the same paths from then on.
 */
#include "test_cert.h"

#include "child_process.h"
#include "fatal.h"
#include "temp_dir.h"

namespace testsupport {

namespace {

TestCert make_cert(const std::string& dir) {
    TestCert cert{dir, dir + "/cert.pem", dir + "/key.pem"};
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj",
                          "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost,DNS:*.localhost",
                          "-keyout", cert.key_file, "-out", cert.cert_file});
    auto code = openssl.wait_for_exit(std::chrono::seconds(30));
    // On a timeout there is no exit code, which also compares unequal to 0.
    if (code != 0) fatal("openssl could not make the test certificate: " + openssl.stderr_text());
    return cert;
}

}  // namespace

const TestCert& test_cert() {
    // Declared before `cert`, so the directory exists when the certificate is made. Initialization
    // of local statics is thread-safe, so concurrent first callers wait for one result.
    static TempDir dir("telvo-cert-");
    static const TestCert cert = make_cert(dir.path());
    return cert;
}

}  // namespace testsupport
