/*
 * Turns an already parsed JSON value into a stream of tokens, computing each one only when it is
 * asked for. pending_ is a value whose own token is due, and frames_ holds the open containers
 * with an iterator to the next child of each. load() serves pending_ first, then the innermost
 * frame, and reports the end when neither is left. next() uses up the loaded token and moves this
 * state on.
 */
#include "utils/json/value_source.hpp"

namespace quorvel::utils::json {

using Kind = Token::Kind;
using value_t = nlohmann::json::value_t;

const Token& ValueSource::peek() {
  if (!loaded_) load();
  return token_;
}

void ValueSource::load() {
  loaded_ = true;
  token_ = Token{};
  if (pending_) {
    const nlohmann::json& v = *pending_;
    token_.node = &v;
    switch (v.type()) {
      case value_t::object:
        token_.kind = Kind::BeginObject;
        token_.size = v.size();
        break;
      case value_t::array:
        token_.kind = Kind::BeginArray;
        token_.size = v.size();
        break;
      case value_t::string:
        token_.kind = Kind::String;
        token_.text = v.get_ref<const std::string&>();
        break;
      case value_t::boolean:
        token_.kind = Kind::Bool;
        token_.boolean = v.get<bool>();
        break;
      case value_t::number_integer:
        token_.kind = Kind::Signed;
        token_.signed_value = v.get<std::int64_t>();
        break;
      case value_t::number_unsigned:
        token_.kind = Kind::Unsigned;
        token_.unsigned_value = v.get<std::uint64_t>();
        break;
      case value_t::number_float:
        token_.kind = Kind::Float;
        token_.float_value = v.get<double>();
        break;
      default:  // null, and kinds that have no JSON form
        token_.kind = Kind::Null;
        break;
    }
    return;
  }
  if (frames_.empty()) {
    token_.kind = Kind::End;
    return;
  }
  const Frame& top = frames_.back();
  const bool object = top.node->is_object();
  if (top.next == top.node->cend()) {
    token_.kind = object ? Kind::EndObject : Kind::EndArray;
    return;
  }
  // The iterator stays on the member while its key is the token, because next() still needs it to
  // reach the member's value.
  if (object) {
    token_.kind = Kind::Key;
    token_.text = top.next.key();
    return;
  }
  // An array element: its own token comes next.
  pending_ = &*frames_.back().next;
  // Advancing first lets the walk resume at the following sibling. With pending_ set, the nested
  // load() returns from its first branch and recurses no further.
  ++frames_.back().next;
  load();
}

void ValueSource::next() {
  // The switch depends on token_, which may not be loaded if the caller skipped peek().
  peek();
  loaded_ = false;
  switch (token_.kind) {
    case Kind::BeginObject:
    case Kind::BeginArray:
      frames_.push_back({pending_, pending_->cbegin()});
      pending_ = nullptr;
      break;
    case Kind::EndObject:
    case Kind::EndArray:
      // The parent's iterator moved past this container when it became pending, so dropping the
      // frame is enough.
      frames_.pop_back();
      break;
    case Kind::Key:
      pending_ = &*frames_.back().next;
      ++frames_.back().next;
      break;
    case Kind::End:
      break;
    default:
      pending_ = nullptr;
      break;
  }
}

std::string ValueSource::excess_elements(std::size_t, std::size_t length) const {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

}  // namespace quorvel::utils::json
