#pragma once

#include <string>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "utils/json/convert.hpp"
#include "wallet/encryption_simple.hpp"

namespace quorvel::testing {

// The settings.conf value of `key` encrypted under `password`, with the
// cheapest derivation so that the tests stay quick.
inline std::string encrypted_key_record(const char* key, const char* password) {
  runtime::ScopedRuntime runtime;
  const auto record = runtime::block_on(wallet::encrypt_private_key(
      wallet::SecretText(key), wallet::SecretText(password), wallet::KeyDerivation{8, 1}));
  EXPECT_TRUE(record.ok()) << record.error();
  return record.ok() ? utils::json::to_text(*record) : std::string();
}

}  // namespace quorvel::testing
