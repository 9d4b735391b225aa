#pragma once

#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"

namespace quorvel::events {

// Payload values: a number that is not finite, and an absent optional, are
// null under their key; the key itself is always there.

inline nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_floating_point_v<T>) {
    return finite_or_null(*value);
  } else {
    return *value;
  }
}

// Sends a payload object as our own JSON text (keys in ascending byte order,
// shortest number forms), whichever emitter carries it.
runtime::Status emit_payload(const EventEmitter& events, std::string_view event, const nlohmann::json& payload);

}  // namespace quorvel::events
