#pragma once

#include <string>
#include <vector>

namespace quorvel::fakes {

// A self-signed certificate (its own authority) and its private key, in PEM.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// Made afresh for each test run, so no key is ever committed. `names` go into
// the subject alternative names: IP literals as IP entries, others as DNS.
TestCertificate make_test_certificate(const std::vector<std::string>& names);

}  // namespace quorvel::fakes
