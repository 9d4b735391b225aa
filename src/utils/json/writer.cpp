/*
 * Renders a sequence of begin, key, value and end calls either as JSON text or as a JSON value.
 * Writer::value() walks a finished value and replays it as such calls, so it works with both
 * renderings. TextWriter decides in separate() whether a comma is due before each item, while
 * ValueWriter sends each item through place(), which attaches it to the innermost open container.
 * Calls must be balanced, and inside an object each value must follow its key.
 */
#include "utils/json/writer.hpp"

#include <cmath>
#include <utility>

#include "utils/json/number_text.hpp"

namespace quorvel::utils::json {

void Writer::value(const nlohmann::json& root) {
  // Iterative, so that a deeply nested value cannot exhaust the stack.
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
  };
  std::vector<Frame> frames;
  const nlohmann::json* pending = &root;
  while (true) {
    if (pending) {
      const nlohmann::json& v = *pending;
      // Cleared before the switch, so that after a scalar or a container's opening the next pass
      // turns to the innermost frame.
      pending = nullptr;
      switch (v.type()) {
        case nlohmann::json::value_t::object:
          begin_object();
          frames.push_back({&v, v.cbegin()});
          break;
        case nlohmann::json::value_t::array:
          begin_array();
          frames.push_back({&v, v.cbegin()});
          break;
        case nlohmann::json::value_t::string:
          string(v.get_ref<const std::string&>());
          break;
        case nlohmann::json::value_t::boolean:
          boolean(v.get<bool>());
          break;
        case nlohmann::json::value_t::number_integer:
          integer(v.get<std::int64_t>());
          break;
        case nlohmann::json::value_t::number_unsigned:
          unsigned_integer(v.get<std::uint64_t>());
          break;
        case nlohmann::json::value_t::number_float:
          number(v.get<double>());
          break;
        default:  // null, and kinds that have no JSON text
          null();
          break;
      }
      continue;
    }
    // No value is waiting and no container is open, so the root is fully written.
    if (frames.empty()) return;
    // Used within this pass only: a later push_back may move the frames.
    Frame& top = frames.back();
    if (top.next == top.node->cend()) {
      if (top.node->is_object()) {
        end_object();
      } else {
        end_array();
      }
      frames.pop_back();
      continue;
    }
    if (top.node->is_object()) key(top.next.key());
    pending = &*top.next;
    // Moves on before the child is written, so that the walk continues with the next sibling once
    // the child's frame is popped.
    ++top.next;
  }
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs of characters that need no escape are copied whole: the long texts
  // of the radar's pushes are almost all such runs.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Compared as unsigned, so the bytes of non-ASCII characters (0x80 and up) count as plain and
    // are not taken for negative control values.
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

// Writes the comma due before an item. For {"a":[1,2]}, the key finds its object's flag true and
// writes none, the array follows a key and writes none, 1 clears the array's flag, and 2 then gets
// a comma. A root value has no container and needs nothing.
void TextWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void TextWriter::begin_object() {
  separate();
  out_ += '{';
  first_.push_back(true);
}

void TextWriter::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_ += ':';
  after_key_ = true;
}

void TextWriter::end_object() {
  // The enclosing container's flag was cleared when this object began, so a following sibling
  // still gets its comma.
  first_.pop_back();
  out_ += '}';
}

void TextWriter::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
}

void TextWriter::end_array() {
  first_.pop_back();
  out_ += ']';
}

void TextWriter::null() {
  separate();
  out_ += "null";
}

void TextWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void TextWriter::integer(std::int64_t value) {
  separate();
  out_ += std::to_string(value);
}

void TextWriter::unsigned_integer(std::uint64_t value) {
  separate();
  out_ += std::to_string(value);
}

void TextWriter::number(double value) {
  if (!std::isfinite(value)) {
    // null() calls separate() itself. Calling it here too would put a stray comma into an array or
    // after a key.
    null();
    return;
  }
  separate();
  append_number(out_, value);
}

void TextWriter::string(std::string_view value) {
  separate();
  append_quoted(out_, value);
}

// Stores the value at the current position and returns a reference to the stored one, which the
// begin methods keep in open_. Only the innermost open container grows, so the pointers to it and
// its ancestors stay valid.
nlohmann::json& ValueWriter::place(nlohmann::json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return root_;
  }
  nlohmann::json& parent = *open_.back();
  // Taking the key leaves key_ empty for the next member. A repeated key replaces the earlier
  // value.
  if (parent.is_object()) return parent[std::exchange(key_, {})] = std::move(value);
  parent.push_back(std::move(value));
  return parent.back();
}

void ValueWriter::begin_object() { open_.push_back(&place(nlohmann::json::object())); }
void ValueWriter::key(std::string_view name) { key_.assign(name); }
void ValueWriter::end_object() { open_.pop_back(); }
void ValueWriter::begin_array() { open_.push_back(&place(nlohmann::json::array())); }
void ValueWriter::end_array() { open_.pop_back(); }
void ValueWriter::null() { place(nullptr); }
void ValueWriter::boolean(bool value) { place(value); }
void ValueWriter::integer(std::int64_t value) { place(value); }
void ValueWriter::unsigned_integer(std::uint64_t value) { place(value); }
void ValueWriter::number(double value) { place(std::isfinite(value) ? nlohmann::json(value) : nlohmann::json()); }
void ValueWriter::string(std::string_view value) { place(std::string(value)); }

void write_json(Writer& w, bool value) { w.boolean(value); }
void write_json(Writer& w, double value) { w.number(value); }
void write_json(Writer& w, std::int64_t value) { w.integer(value); }
// Narrower integers widen to 64 bits without loss, and an 8-bit one is written as a number, not a
// character.
void write_json(Writer& w, std::int32_t value) { w.integer(value); }
void write_json(Writer& w, std::uint64_t value) { w.unsigned_integer(value); }
void write_json(Writer& w, std::uint32_t value) { w.unsigned_integer(value); }
void write_json(Writer& w, std::uint8_t value) { w.unsigned_integer(value); }
void write_json(Writer& w, const std::string& value) { w.string(value); }
void write_json(Writer& w, const nlohmann::json& value) { w.value(value); }

}  // namespace quorvel::utils::json
