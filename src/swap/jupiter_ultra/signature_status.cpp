/*
 * Reduces a status reply to one of four kinds by walking result, value and the first entry,
 * checking each type before going deeper. Whatever does not fit the expected shape ends as the
 * default kind, Unreadable.
 */
#include "swap/jupiter_ultra/signature_status.hpp"

namespace quorvel::swap::jupiter_ultra {

using nlohmann::json;

SignatureStatus read_signature_status(const solana::RpcReply& reply) {
  if (reply.failure == solana::RpcReply::Failure::Transport) return {SignatureStatus::Kind::NoAnswer, reply.error};
  if (!reply.ok() || !reply.answer.is_object()) return {};
  const auto result = reply.answer.find("result");
  if (result == reply.answer.end() || !result->is_object()) return {};
  const auto value = result->find("value");
  if (value == result->end() || !value->is_array() || value->empty()) return {};
  const json& status = value->front();
  // A null entry is a proper answer: the signature is unknown to the node.
  if (status.is_null()) return {SignatureStatus::Kind::NotVisible};
  if (!status.is_object()) return {};
  const auto confirmation = status.find("confirmationStatus");
  if (confirmation == status.end() || !confirmation->is_string()) return {};
  SignatureStatus found{SignatureStatus::Kind::Found};
  found.confirmation = confirmation->get<std::string>();
  // An `err` of null means the transaction succeeded, so only a non-null one is kept.
  if (const auto err = status.find("err"); err != status.end() && !err->is_null()) found.err = *err;
  return found;
}

json signature_status_params(const std::string& signature) {
  // Gives [[signature], {"searchTransactionHistory": true}]; the call expects a list even for one
  // signature.
  return json::array({json::array({signature}), {{"searchTransactionHistory", true}}});
}

}  // namespace quorvel::swap::jupiter_ultra
