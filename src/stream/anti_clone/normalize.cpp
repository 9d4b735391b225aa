/*
 * Builds the comparison form of a name with ICU: decodes the UTF-8, lower-cases it, keeps letters
 * and numbers, and encodes the rest back. White space needs no separate trimming because the
 * filter drops it.
 */
#include "stream/anti_clone/normalize.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "log/log.hpp"
#include "stream/anti_clone/white_space_words.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream::anti_clone {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::anti_clone_filter"};

// Wider than decimal digits: characters such as "²" and "½" count as numbers too.
bool is_numeric(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string normalize_token_name(std::string_view name) {
  // Taken from the raw input, so that text of white space alone gives "" without a warning.
  const bool blank = white_space_words(name).empty();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // The whole text at once, so that a final capital sigma becomes the final form.
  text.toLower(icu::Locale::getRoot());

  icu::UnicodeString kept;
  // Steps by whole code points, so a character stored as a surrogate pair is tested once, not as
  // two halves.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c)) kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  if (out.empty() && !blank) {
    kLog.warn("⚠️ [ANTI-CLONE] Normalization resulted in empty string for input: '{}' (len: {})",
              utils::printable(name), name.size());
  }
  return out;
}

}  // namespace quorvel::stream::anti_clone
