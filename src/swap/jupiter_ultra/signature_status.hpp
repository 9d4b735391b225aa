#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "solana/json_rpc.hpp"

namespace quorvel::swap::jupiter_ultra {

// The first status of a getSignatureStatuses answer.
struct SignatureStatus {
  enum class Kind {
    NoAnswer,    // the provider could not be reached; `error` says why
    Unreadable,  // an answer without a readable status
    NotVisible,  // the chain does not know the signature (yet)
    Found,
  };
  Kind kind = Kind::Unreadable;
  std::string error;
  std::string confirmation;           // Found: "processed", "confirmed" or "finalized"
  std::optional<nlohmann::json> err;  // Found: the transaction's error, when it failed

  bool failed() const { return err.has_value(); }
};

SignatureStatus read_signature_status(const solana::RpcReply& reply);

// The params of that call for one signature, the history searched too.
nlohmann::json signature_status_params(const std::string& signature);

}  // namespace quorvel::swap::jupiter_ultra
