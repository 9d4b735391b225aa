/*
 * Turns an HTTP response body into UTF-8 text. The charset is cut out of the Content-Type header,
 * ICU converts the bytes from it, and any charset that cannot be used falls back to reading the
 * body as UTF-8. A leading byte order mark is removed last, once the text is UTF-8.
 */
#include "stream/metadata/body_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace quorvel::stream::metadata {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes above 0x7F would be as signed char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Works on a lowered copy: `text/plain; Charset="ISO-8859-1"; x=y` gives `iso-8859-1`. A name that
// is empty once spaces and quotes are gone counts as none.
std::optional<std::string> charset_of(std::string_view content_type) {
  const std::string type = lower(content_type);
  auto at = type.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = std::string_view(type).substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

struct ConverterDeleter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Lengths go to ICU as int32_t, so the body must stay below 2 GiB; document_client_options caps it
// at 1 MiB.
std::string decoded(std::string_view body, const std::optional<std::string>& charset) {
  if (charset && *charset != "utf-8" && *charset != "utf8") {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(charset->c_str(), &status));
    if (U_SUCCESS(status)) {
      icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), converter.get(), status);
      std::string out;
      // A conversion that reports an error is dropped whole, and the original bytes are read again
      // below as UTF-8.
      if (U_SUCCESS(status)) return text.toUTF8String(out);
    }
  }
  std::string out;
  return icu::UnicodeString::fromUTF8(icu::StringPiece(body.data(), static_cast<int32_t>(body.size()))).toUTF8String(out);
}

}  // namespace

runtime::Result<std::string> body_text(const net::HttpResponse& response) {
  if (!response.body_complete()) return runtime::Result<std::string>::failure(response.body_error);
  std::string text = decoded(response.body, charset_of(response.header("Content-Type").value_or("")));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

}  // namespace quorvel::stream::metadata
