/*
 * Turns written IPv4 and IPv6 addresses into raw bytes and checks whether address_scope calls them
 * Public, Loopback or NonPublic. The length of the span, 4 or 16 bytes, is what tells the function
 * which family it is looking at. The table sets the edges of reserved ranges against neighbours
 * just outside them.
 */
#include "stream/metadata/address_scope.hpp"

#include <arpa/inet.h>

#include <string>

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

struct ScopeCase {
  std::string address;
  AddressScope scope;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScopeCase.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.address; }

class AddressScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(AddressScopeTest, Classifies) {
  const std::string& text = GetParam().address;
  unsigned char bytes[16];
  const bool v6 = text.find(':') != std::string::npos;
  ASSERT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), bytes), 1) << text;
  // For IPv4, inet_pton fills just the first 4 bytes and the other 12 stay unset, so the span must
  // be cut to match.
  EXPECT_EQ(address_scope(std::span<const unsigned char>(bytes, v6 ? 16 : 4)), GetParam().scope) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressScopeTest,
    ::testing::Values(ScopeCase{"8.8.8.8", AddressScope::Public}, ScopeCase{"104.18.1.1", AddressScope::Public},
                      ScopeCase{"127.0.0.1", AddressScope::Loopback}, ScopeCase{"127.255.0.9", AddressScope::Loopback},
                      ScopeCase{"0.0.0.0", AddressScope::NonPublic}, ScopeCase{"10.1.2.3", AddressScope::NonPublic},
                      ScopeCase{"100.64.0.1", AddressScope::NonPublic}, ScopeCase{"100.128.0.1", AddressScope::Public},
                      ScopeCase{"169.254.169.254", AddressScope::NonPublic},
                      ScopeCase{"172.16.0.1", AddressScope::NonPublic}, ScopeCase{"172.31.255.255", AddressScope::NonPublic},
                      ScopeCase{"172.32.0.1", AddressScope::Public}, ScopeCase{"192.168.1.1", AddressScope::NonPublic},
                      ScopeCase{"192.0.2.5", AddressScope::NonPublic}, ScopeCase{"198.18.0.1", AddressScope::NonPublic},
                      ScopeCase{"224.0.0.1", AddressScope::NonPublic}, ScopeCase{"239.255.255.250", AddressScope::NonPublic},
                      ScopeCase{"255.255.255.255", AddressScope::NonPublic},
                      ScopeCase{"2606:4700::1111", AddressScope::Public}, ScopeCase{"::1", AddressScope::Loopback},
                      ScopeCase{"::", AddressScope::NonPublic}, ScopeCase{"::ffff:127.0.0.1", AddressScope::Loopback},
                      ScopeCase{"::ffff:10.0.0.1", AddressScope::NonPublic}, ScopeCase{"::ffff:8.8.8.8", AddressScope::Public},
                      ScopeCase{"64:ff9b::c0a8:101", AddressScope::NonPublic},
                      ScopeCase{"2002:c0a8:101::1", AddressScope::NonPublic}, ScopeCase{"fc00::1", AddressScope::NonPublic},
                      ScopeCase{"fd12:3456::1", AddressScope::NonPublic}, ScopeCase{"fe80::1", AddressScope::NonPublic},
                      ScopeCase{"ff02::1", AddressScope::NonPublic}, ScopeCase{"2001:db8::1", AddressScope::NonPublic}));

TEST(AddressScope, OtherLengthsAreNotPublic) {
  const unsigned char five[5] = {8, 8, 8, 8, 8};
  EXPECT_EQ(address_scope(std::span<const unsigned char>(five, 5)), AddressScope::NonPublic);
}

}  // namespace
}  // namespace quorvel::stream::metadata
