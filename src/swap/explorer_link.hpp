#pragma once

#include <string>
#include <string_view>

namespace quorvel::swap {

// The block explorer's page of a transaction: SOLANA_EXPLORER_URL (else
// "https://explorer.solana.com") followed by "/tx/" and the signature.
std::string explorer_transaction_url(std::string_view signature);

}  // namespace quorvel::swap
