#pragma once

#include <string>

// Where Helius is reached, by the address settings rule (settings.conf or the
// environment), so that a test can point it at a fake.
namespace quorvel::trading {

// The mainnet base, no path and no key: HELIUS_MAINNET_URL, else
// "https://mainnet.helius-rpc.com".
std::string helius_mainnet_url();

}  // namespace quorvel::trading
