#pragma once

#include <string>

// Where Helius is reached, by the address settings rule (settings.conf or the
// environment), so that a test can point both at a fake.
namespace quorvel::swap {

// The mainnet base, no path and no key: HELIUS_MAINNET_URL, else
// "https://mainnet.helius-rpc.com".
std::string helius_mainnet_url();

// The text whose presence marks a URL as Helius': HELIUS_RPC_DOMAIN, else
// "helius-rpc.com".
std::string helius_rpc_domain();

}  // namespace quorvel::swap
