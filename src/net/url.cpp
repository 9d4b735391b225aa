/*
 * Splits, builds and shortens URLs, leaving the parsing to curl's URL API so that the parts seen
 * here agree with what curl will request. The parsing functions share parse_url() and read single
 * parts from its handle. The encoding functions work on plain text and do not check that the URL
 * is valid.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace quorvel::net {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct PartDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using Part = std::unique_ptr<char, PartDeleter>;

// A part the URL lacks gives null just as an error does. No default is asked for, so the port is
// null unless the URL names one.
Part get_part(CURLU* u, CURLUPart what) {
  char* out = nullptr;
  if (curl_url_get(u, what, &out, 0) != CURLUE_OK) return nullptr;
  return Part(out);
}

}  // namespace

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // The unsigned type keeps bytes above 0x7F positive, which the table index below depends on.
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High four bits first, then the low four: "/" is 0x2F and becomes "%2F", a blank is 0x20
      // and becomes "%20".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out(url);
  // Only the first pair may need "?". "/p" with a=1 and b="x y" becomes "/p?a=1&b=x%20y"; an empty
  // list leaves the URL as it was.
  char separator = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : params) {
    out.push_back(separator);
    out += percent_encode(name);
    out.push_back('=');
    out += percent_encode(value);
    separator = '&';
  }
  return out;
}

namespace {

using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

runtime::Result<ParsedUrl> parse_url(std::string_view url) {
  ParsedUrl u(curl_url());
  if (!u) return runtime::Result<ParsedUrl>::failure("Invalid URL: out of memory");
  // The flag lets schemes that curl cannot fetch parse as well, so callers must check the scheme
  // themselves, as HttpClient::perform does.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return runtime::Result<ParsedUrl>::failure(std::string("Invalid URL: ") + curl_url_strerror(rc));
  return u;
}

}  // namespace

runtime::Result<UrlOrigin> url_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return runtime::Result<UrlOrigin>::failure(parsed.error());
  CURLU* u = parsed->get();
  Part scheme = get_part(u, CURLUPART_SCHEME);
  Part host = get_part(u, CURLUPART_HOST);
  if (!scheme) return runtime::Result<UrlOrigin>::failure("Invalid URL: no scheme");
  UrlOrigin origin{scheme.get(), host ? host.get() : "", {}};
  // Lower case lets callers compare with plain literals such as "https".
  for (std::string* text : {&origin.scheme, &origin.host}) {
    for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (Part port = get_part(u, CURLUPART_PORT)) origin.port = port.get();
  return origin;
}

runtime::Result<std::string> url_request_target(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return runtime::Result<std::string>::failure(parsed.error());
  Part path = get_part(parsed->get(), CURLUPART_PATH);
  Part query = get_part(parsed->get(), CURLUPART_QUERY);
  // A fragment is not read, since it is never sent to a server. A URL with no path and the query
  // x=1 gives "/?x=1".
  std::string target = path && *path.get() ? path.get() : "/";
  if (query) target += std::string("?") + query.get();
  return target;
}

std::string url_for_log(std::string_view url) {
  auto origin = url_origin(url);
  if (!origin) return "<invalid URL>";
  // Only origin parts are joined, so whatever else the URL held cannot slip in. Host "Host" with
  // port 8443 ends as "host:8443".
  std::string out = origin->scheme + "://" + origin->host;
  if (!origin->port.empty()) out += ":" + origin->port;
  return out;
}

}  // namespace quorvel::net
