/*
 * Turns the body of a time source's answer into Unix milliseconds. A JSON body first goes through
 * the rule for the host found in the URL and, if that rule finds no usable field, through a search
 * over its top-level keys; a body that is not JSON is searched for a timestamp in its text.
 * Date-time strings from both JSON paths end in the same strict reader. The functions keep no
 * state between calls apart from one constant regular expression.
 */
#include "upkeep/time_sync/time_response.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/text.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

using nlohmann::json;

constexpr std::int64_t kMillisecondsAbove = 1'000'000'000'000;
constexpr std::size_t kBodyShownChars = 100;

// Seconds to milliseconds, wrapping as two's complement on overflow.
std::int64_t seconds_to_ms(std::int64_t seconds) {
  // Multiplied as unsigned because signed overflow would be undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 1000U);
}

// A JSON number without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> as_integer(const json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and a direct
  // conversion of one above the signed maximum would come out negative.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The pointer leads into the document and is valid only while that lives. Null stands for both a
// missing key and a document that is not an object.
const json* field(const json& document, const char* name) {
  if (!document.is_object()) return nullptr;
  const auto found = document.find(name);
  return found == document.end() ? nullptr : &*found;
}

std::optional<std::int64_t> integer_field(const json& document, const char* name) {
  const json* value = field(document, name);
  return value ? as_integer(*value) : std::nullopt;
}

const std::string* string_field(const json& document, const char* name) {
  const json* value = field(document, name);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

enum class Unit { Seconds, Milliseconds };

// Rules of the known source kinds; none when the rule passes the document on
// to the key search.
std::optional<runtime::Result<std::int64_t>> by_source_kind(const json& document, std::string_view url) {
  const auto integer = [&](const char* name, Unit unit) -> std::optional<runtime::Result<std::int64_t>> {
    const auto value = integer_field(document, name);
    if (!value) return std::nullopt;
    return runtime::Result<std::int64_t>(unit == Unit::Seconds ? seconds_to_ms(*value) : *value);
  };
  const auto datetime = [&](const char* name) -> std::optional<runtime::Result<std::int64_t>> {
    const std::string* text = string_field(document, name);
    if (!text) return std::nullopt;
    return parse_datetime_multi_format(*text);
  };
  // The host is matched anywhere in the URL, and the first match decides.
  if (url.find(kWorldTimeHost) != std::string_view::npos) {
    // The integer is preferred; the string is read only when "unixtime" is missing or not an
    // integer.
    if (auto found = integer("unixtime", Unit::Seconds)) return found;
    return datetime("datetime");
  }
  if (url.find(kTimeApiHost) != std::string_view::npos) return datetime("dateTime");
  if (url.find(kTimeZoneDbHost) != std::string_view::npos) return integer("timestamp", Unit::Seconds);
  if (url.find(kCdnTimeHost) != std::string_view::npos) return integer("time", Unit::Milliseconds);
  if (url.find(kJsonTestHost) != std::string_view::npos) return integer("milliseconds_since_epoch", Unit::Milliseconds);
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  // Only A to Z change, whatever the locale; other bytes of a key stay as they are.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string quoted_keys(const json& document) {
  std::string list = "[";
  if (document.is_object()) {
    bool first = true;
    for (const auto& [key, value] : document.items()) {
      if (!first) list += ", ";
      first = false;
      // Dumping the key as JSON adds the quotes and escapes special characters.
      list += json(key).dump();
    }
  }
  return list + "]";
}

// Object members are visited in ascending byte order of their keys.
runtime::Result<std::int64_t> by_key_search(const json& document) {
  if (document.is_object()) {
    for (const auto& [key, value] : document.items()) {
      const std::string lower = lower_ascii(key);
      const bool names_time =
          contains(lower, "time") || contains(lower, "unix") || contains(lower, "timestamp") || contains(lower, "epoch");
      const auto number = as_integer(value);
      // The first matching key holding an integer wins, whatever follows. 1,700,000,000 is taken
      // as seconds and becomes 1,700,000,000,000; a value already above the threshold is returned
      // unchanged, and one equal to it still counts as seconds.
      if (names_time && number) return *number > kMillisecondsAbove ? *number : seconds_to_ms(*number);
    }
    // Reached only when no integer matched. The key must contain both words, as "dateTime" does,
    // and unlike in by_source_kind an unreadable string is skipped so that a later key can still
    // succeed.
    for (const auto& [key, value] : document.items()) {
      const std::string lower = lower_ascii(key);
      if (!contains(lower, "date") || !contains(lower, "time") || !value.is_string()) continue;
      const runtime::Result<std::int64_t> parsed = parse_datetime_multi_format(value.get<std::string>());
      if (parsed.ok()) return parsed;
    }
  }
  return runtime::Result<std::int64_t>::failure(
      fmt::format("No timestamp found in JSON response. Available fields: {}", quoted_keys(document)));
}

// The first `count` characters of `text` (bytes that are not UTF-8 count one each).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(text.substr(at), code);
    // Advances by whole characters, so the excerpt in the error does not end inside one that
    // decodes.
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

runtime::Result<std::int64_t> by_plain_text(std::string_view body) {
  // The word boundaries demand a run of exactly 10 or 13 digits: 11 digits do not match, nor does
  // "id1700000000". It is static so that the pattern is compiled only once.
  static const std::regex kStampWord(R"(\b(\d{10}|\d{13})\b)");
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_search(body.begin(), body.end(), match, kStampWord)) {
    const std::string_view digits(&*match[1].first, static_cast<std::size_t>(match[1].length()));
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc{} && end == digits.data() + digits.size()) {
      // The length gives the unit: 10 digits are seconds, 13 are already milliseconds.
      return digits.size() == 10 ? seconds_to_ms(value) : value;
    }
  }
  return runtime::Result<std::int64_t>::failure(fmt::format(
      "Could not parse response as JSON or extract timestamp from text. Response: {}...",
      first_chars(body, kBodyShownChars)));
}

// A strict reader of the date-time layouts.
class Scanner {
 public:
  // Keeps a view, not a copy, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  // Demands exactly `width` digits, so "7" fails where "07" is needed. On failure neither the
  // position nor `out` changes.
  bool number(std::size_t width, int& out) {
    if (text_.size() - at_ < width) return false;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at_ += width;
    out = value;
    return true;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::optional<char> peek() const { return at_ < text_.size() ? std::optional<char>(text_[at_]) : std::nullopt; }
  // A dot and one or more digits; the first three as milliseconds.
  bool fraction(int& milliseconds) {
    // The fraction is optional: without a dot this succeeds and leaves the milliseconds alone.
    if (!take('.')) return true;
    std::size_t digits = 0;
    milliseconds = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (digits < 3) milliseconds = milliseconds * 10 + (text_[at_] - '0');
      ++digits;
      ++at_;
    }
    // Scales short fractions up: ".5" becomes 500. Longer ones are cut, not rounded, so ".1239"
    // gives 123.
    for (std::size_t d = digits; d < 3; ++d) milliseconds *= 10;
    // A dot with no digit after it is an error.
    return digits > 0;
  }
  bool done() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<std::int64_t> read_datetime(std::string_view text) {
  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!in.number(4, year) || !in.take('-') || !in.number(2, month) || !in.take('-') || !in.number(2, day)) {
    return std::nullopt;
  }
  const std::optional<char> separator = in.peek();
  // Only RFC 3339 allows a lower-case "t" or a blank; it then needs a zone.
  const bool strict_t = separator == 'T';
  // Text that ends after the date has no separator and fails here too, so the dereference below
  // always has a value.
  if (!strict_t && separator != 't' && separator != ' ') return std::nullopt;
  (void)in.take(*separator);
  if (!in.number(2, hour) || !in.take(':') || !in.number(2, minute) || !in.take(':') || !in.number(2, second) ||
      !in.fraction(millis)) {
    return std::nullopt;
  }
  int offset_minutes = 0;
  if (in.done()) {
    // With an upper-case "T" a missing zone is accepted and the time is read as UTC, the offset
    // staying 0.
    if (!strict_t) return std::nullopt;
  } else if (in.take('Z') || in.take('z')) {
    if (!in.done()) return std::nullopt;
  } else {
    // Looked at before take moves past the sign.
    const bool negative = in.peek() == '-';
    if (!in.take('+') && !in.take('-')) return std::nullopt;
    int offset_hours = 0, offset_mins = 0;
    if (!in.number(2, offset_hours)) return std::nullopt;
    // "+HHMM" is the numeric offset of the layouts with a "T"; RFC 3339 has "+HH:MM".
    const bool colon = in.take(':');
    if ((!colon && !strict_t) || !in.number(2, offset_mins) || !in.done()) return std::nullopt;
    if (offset_hours > 23 || offset_mins > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    offset_minutes = (offset_hours * 60 + offset_mins) * (negative ? -1 : 1);
  }
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // Rejects days the calendar lacks, such as 30 February, and also a leap second written as 60.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = date::sys_days(ymd).time_since_epoch().count();
  // Local time is UTC plus the offset, hence the subtraction. "2024-01-01T02:00:00+02:00" is day
  // 19,723: 1,704,067,200 + 7,200 - 7,200 leaves 1,704,067,200 seconds.
  const std::int64_t seconds = days * 86'400 + hour * 3'600 + minute * 60 + second - offset_minutes * 60;
  return seconds * 1000 + millis;
}

}  // namespace

runtime::Result<std::int64_t> parse_datetime_multi_format(std::string_view text) {
  if (const auto instant = read_datetime(text)) return *instant;
  return runtime::Result<std::int64_t>::failure(fmt::format("Failed to parse datetime '{}' - tried multiple formats", text));
}

runtime::Result<std::int64_t> parse_time_response(std::string_view body, std::string_view url) {
  // With exceptions switched off, a body that is not JSON comes back as a discarded value, which
  // selects the plain-text path.
  const json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) return by_plain_text(body);
  // A contained result ends the parse even when it is a failure; only an empty one goes on to the
  // key search.
  if (auto known = by_source_kind(document, url)) return std::move(*known);
  return by_key_search(document);
}

}  // namespace quorvel::upkeep::time_sync
