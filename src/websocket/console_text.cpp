/*
 * Turns outside text and JSON values into text that stays on one console line. escape_each decodes
 * its input character by character and hands what it decodes to a callback; printable and
 * debug_quoted differ just in that callback and in the quotes. diagnostic_form recurses through a
 * JSON value and passes strings and object keys to debug_quoted. print_console_line writes a
 * finished line and escapes nothing itself, so callers must do that first.
 */
#include "websocket/console_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/json/number_text.hpp"
#include "utils/text.hpp"

namespace quorvel::websocket {
namespace {

bool needs_escape(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

void append_escape(std::string& out, char32_t code) {
  switch (code) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
  }
}

// Walks `text` by characters, writing each through `put`; bad bytes as \x{..}.
template <class Put>
std::string escape_each(std::string_view text, Put put) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(text, code);
    // Length 0 marks a byte that does not decode. Dropping just that byte keeps the loop moving
    // and lets the next one start a character: 61 FF 62 becomes a\x{ff}b.
    if (length == 0) {
      out += fmt::format("\\x{{{:02x}}}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    put(out, code, text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string body = escape_each(text, [](std::string& out, char32_t code, std::string_view bytes) {
    if (code == '"' || code == '\\') {
      out.push_back('\\');
      out.append(bytes);
    } else if (code == 0) {
      out += "\\0";
    } else if (needs_escape(code)) {
      append_escape(out, code);
    } else {
      out.append(bytes);
    }
  });
  return "\"" + body + "\"";
}

}  // namespace

std::string printable(std::string_view text) {
  return escape_each(text, [](std::string& out, char32_t code, std::string_view bytes) {
    if (needs_escape(code)) {
      append_escape(out, code);
    } else {
      out.append(bytes);
    }
  });
}

std::string short_address(std::string_view address) {
  std::size_t end = 0;
  for (int taken = 0; taken < 8 && end < address.size(); ++taken) {
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(address.substr(end), code);
    // A byte that does not decode counts as one character, so the loop still moves on and the cut
    // falls between characters.
    end += length == 0 ? 1 : length;
  }
  return printable(address.substr(0, end));
}

std::string plain_number(double value) {
  if (!std::isfinite(value)) return utils::json::number_text(value);
  // The largest double has 309 digits and the smallest needs 324 decimals, so 400 characters hold
  // a sign too and written.ec needs no check.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

namespace {

// Deeper values are cut short, so that no outside text can exhaust the stack.
constexpr int kDiagnosticDepth = 32;

std::string diagnostic_form(const nlohmann::json& value, int depth) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case nlohmann::json::value_t::number_integer: return fmt::format("Number({})", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("Number({})", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return "Number(" + utils::json::number_text(value.get<double>()) + ")";
    case nlohmann::json::value_t::string: return "String(" + debug_quoted(value.get_ref<const std::string&>()) + ")";
    case nlohmann::json::value_t::array: {
      // The outermost value has depth 0, so 32 nested arrays are written out and the 33rd becomes
      // Array [...].
      if (depth >= kDiagnosticDepth) return "Array [...]";
      std::string out = "Array [";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + diagnostic_form(value[i], depth + 1);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      if (depth >= kDiagnosticDepth) return "Object {...}";
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        out += (first ? "" : ", ") + debug_quoted(key) + ": " + diagnostic_form(member, depth + 1);
        first = false;
      }
      return out + "}";
    }
    // Binary and discarded values end here.
    default: return "Null";
  }
}

}  // namespace

std::string diagnostic_form(const nlohmann::json& value) { return diagnostic_form(value, 0); }

void print_console_line(const std::string& line) {
  static std::mutex one_line_at_a_time;
  // Without the lock, another thread's line could land between the text and its newline.
  std::lock_guard lock(one_line_at_a_time);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvel::websocket
