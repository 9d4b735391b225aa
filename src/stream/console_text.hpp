#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// Texts of the stream's console lines; outside text goes through
// utils::printable and utils::short_address (utils/log_text.hpp).
namespace quorvel::stream {

// The diagnostic form of a JSON value: String("a\"b"), Number(5),
// Number(0.5), Bool(false), Null, Array [Number(1), Null], Object {"k": Bool(true)}.
std::string diagnostic_form(const nlohmann::json& value);

}  // namespace quorvel::stream
