// The proofs' building blocks against published values.

#include "native-host/handshake.h"

#include <set>

#include <gtest/gtest.h>

namespace kelvo::bridge {
namespace {

// Checks the keyed hash against known results, including an empty key and text, and the form and
// freshness of the nonces that go into the handshake proofs.
TEST(Proof, MacIsHmacSha256InLowerCaseHex) {
  EXPECT_EQ(mac("key", "The quick brown fox jumps over the lazy dog"),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(mac("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Proof, NoncesAreFreshThirtyTwoHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string value = nonce();
    EXPECT_EQ(value.size(), 32u);
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << value;
    seen.insert(value);
  }
  // The set drops duplicates, so 100 entries mean that no nonce came twice.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace kelvo::bridge
