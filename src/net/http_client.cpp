/*
 * Carries out one HTTP or HTTPS request at a time on a curl handle that belongs to the calling
 * thread. The URL and header fields are checked first, then the handle is wiped and set up from
 * the client's options and the request's own limits. While curl runs, its callbacks write the
 * head, the body and the reasons for stopping into a Transfer on the stack. Afterwards perform()
 * turns curl's result code and that record into a whole response, a response with a body error, or
 * a failure. send() runs the same path on the blocking pool.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "net/url.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::net {
namespace {

// Given to curl for the first URL and again for redirects, so an answer pointing at another scheme
// such as ftp ends the transfer.
constexpr const char* kAllowedProtocols = "http,https";

// The static makes the global set-up run once even when several threads arrive together. Its
// result is kept, so a failed start gives the same error on each later request.
runtime::Status init_curl_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return runtime::Status::failure(std::string("HTTP client unavailable: ") + curl_easy_strerror(rc));
  return {};
}

// One easy handle per thread: curl keeps its connection, DNS and TLS session
// caches in it, so reusing it across requests saves handshakes.
class ThreadHandle {
 public:
  ThreadHandle() : handle_(curl_easy_init()) {}
  ~ThreadHandle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  // The handle has one owner; a copy would make two destructors clean up the same pointer.
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  // The reset drops the options of the previous request but keeps the connections and caches, so
  // no setting leaks from one request to the next. The handle stays owned by this object, and the
  // result is null when curl could not create it.
  CURL* fresh() {
    if (handle_) curl_easy_reset(handle_);
    return handle_;
  }

 private:
  CURL* handle_;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks collect while curl runs.
struct Transfer {
  std::size_t max_body_bytes = 0;
  bool over_cap = false;
  // Borrowed from the client's options and set only together with the socket callback, which
  // dereferences it without a null check.
  const std::function<bool(std::span<const unsigned char>)>* peer_filter = nullptr;
  bool peer_refused = false;
  int status = 0;
  bool head_done = false;
  HttpHeaders headers;
  std::string body;
};

// Line ends are cut only at the back, where curl's header lines carry them: " /a\r\n" becomes
// "/a". The result is a view into the caller's buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// curl hands over every head it reads (1xx, redirects, proxy CONNECT answers);
// each new status line starts the record over, so the last head is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.headers.clear();
    t.head_done = false;
    t.status = 0;
    auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the blank is at index 8, so the three characters from index 9
    // give 404. Text that is not a number gives 0, which perform() does not take for an answer.
    if (space != std::string_view::npos) t.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return line.size();
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    // The blank line closes the head. perform() needs this mark to tell a complete head from one
    // cut off halfway.
    t.head_done = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    // A line starting with a blank continues the field before it: "X-A: one" followed by "  two"
    // is stored as "one two". The test looks at the raw line because trimming has already removed
    // the blank from content.
    t.headers.back().second += ' ';
    t.headers.back().second += content;
  } else if (auto colon = content.find(':'); colon != std::string_view::npos) {
    // Only the first colon splits, so a value that holds colons itself, such as a time of day,
    // stays whole. A line without a colon is ignored.
    t.headers.emplace_back(std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))));
  }
  // curl aborts the transfer when the returned count differs from what it passed in, so skipped
  // lines count as consumed too.
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  // A body of exactly the cap is accepted. With a cap of 10 and 8 bytes stored, a chunk of 2 fits,
  // while a chunk of 3 is dropped whole and the 8 bytes remain.
  if (t.body.size() + n > t.max_body_bytes) {
    // Returning 0 makes curl stop with a plain write error; the flag lets perform() report the cap
    // as the cause.
    t.over_cap = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

// The length is checked before each cast so that no bytes are read past the address. Other
// families give an empty span, which the socket callback refuses.
std::span<const unsigned char> address_bytes(const curl_sockaddr& a) {
  if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a.addr);
    return {reinterpret_cast<const unsigned char*>(&in.sin_addr), 4};
  }
  if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a.addr);
    return {reinterpret_cast<const unsigned char*>(&in6.sin6_addr), 16};
  }
  return {};
}

// Runs where curl would open its socket, so the address checked is the one
// connected to: no second resolution can swap it.
curl_socket_t open_filtered_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  auto bytes = address_bytes(*address);
  // The order matters: the filter is called only once the span is known to hold 4 or 16 bytes.
  if (purpose != CURLSOCKTYPE_IPCXN || bytes.empty() || !(*t.peer_filter)(bytes)) {
    // curl may go on to another address of the same host after a refusal, and the flag stays set
    // even if that one connects. perform() therefore also looks at the result code before blaming
    // the filter.
    t.peer_refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// CR or LF would end the field and start another one on the wire, and NUL would cut the line short
// where it is passed on as a C string.
bool valid_field_text(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

runtime::Result<HeaderList> build_headers(const HttpRequest& request) {
  HeaderList list;
  auto add = [&list](const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (!head) return false;
    // Appending to a non-empty list returns the same head pointer, so resetting without releasing
    // first would free the list just extended. When the append fails, the old list is still owned
    // and gets freed.
    list.release();
    list.reset(head);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find(':') != std::string::npos || !valid_field_text(name) || !valid_field_text(value)) {
      return runtime::Result<HeaderList>::failure("Invalid header field");
    }
    // "Name;" is curl's way of sending a field with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) {
      return runtime::Result<HeaderList>::failure("HTTP client out of memory");
    }
  }
  // A body goes out at once rather than after a 100-continue round trip.
  if (request.method == HttpMethod::Post && !add("Expect:")) {
    return runtime::Result<HeaderList>::failure("HTTP client out of memory");
  }
  return list;
}

// curl honours http_proxy only in lower case (a guard meant for CGI
// programs); the upper-case name is just as much the user's setting here.
const char* upper_case_http_proxy(const UrlOrigin& origin) {
  // A lower-case variable that is set, even to nothing, leaves the choice to curl. A null result
  // means that CURLOPT_PROXY is not touched.
  if (origin.scheme != "http" || std::getenv("http_proxy")) return nullptr;
  const char* proxy = std::getenv("HTTP_PROXY");
  return proxy && *proxy ? proxy : nullptr;
}

// A 302 without Location, or any redirect when following is off, counts as a final answer.
// Otherwise the head belongs to an intermediate hop and must not be handed to the caller if the
// next hop fails.
bool is_followed_redirect(const Transfer& t, int max_redirects) {
  bool redirect_status = t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308;
  return max_redirects > 0 && redirect_status && find_header(t.headers, "Location").has_value();
}

// curl takes a total time-out of 0 as no limit, so zero and negative durations become 1 ms.
long clamp_ms(std::chrono::milliseconds ms) { return static_cast<long>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1)); }

}  // namespace

runtime::Result<HttpResponse> HttpClient::perform(const HttpRequest& request) const {
  using Failure = runtime::Result<HttpResponse>;
  if (auto init = init_curl_once(); !init) return Failure::failure(init.error());

  auto origin = url_origin(request.url);
  if (!origin) return Failure::failure(origin.error());
  if (origin->scheme != "http" && origin->scheme != "https") {
    return Failure::failure(fmt::format("URL scheme not allowed: {}", origin->scheme));
  }
  auto headers = build_headers(request);
  if (!headers) return Failure::failure(headers.error());

  thread_local ThreadHandle thread_handle;
  CURL* curl = thread_handle.fresh();
  if (!curl) return Failure::failure("HTTP client unavailable: curl_easy_init failed");

  Transfer t;
  t.max_body_bytes = request.max_body_bytes.value_or(options_.max_body_bytes);
  auto timeout = request.timeout.value_or(options_.timeout);
  // Connecting never gets more time than the whole request: a 5 s timeout with a 10 s connect
  // limit gives 5 s for both.
  auto connect_timeout = std::min(request.connect_timeout.value_or(options_.connect_timeout), timeout);
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  // Keeps curl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, clamp_ms(timeout));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(connect_timeout));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // With NOCOPY curl reads the certificates straight from options_, which must stay unchanged
  // while the transfer runs.
  curl_blob ca_blob{const_cast<char*>(options_.ca_pem.data()), options_.ca_pem.size(), CURL_BLOB_NOCOPY};
  if (!options_.ca_pem.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca_blob);
  if (const char* proxy = upper_case_http_proxy(*origin)) curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
  if (!options_.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets a body containing NUL bytes go out whole. curl does not copy the data
    // behind POSTFIELDS, so request.body has to outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  if (options_.peer_filter) {
    t.peer_filter = &options_.peer_filter;
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_filtered_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    // A kept connection would skip the check, and this one must not serve others.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }

  CURLcode rc = curl_easy_perform(curl);
  // The handle outlives this call; it must not point at our locals.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, nullptr);

  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(t.headers), std::move(t.body), {}};
  }
  std::string message;
  if (t.over_cap) {
    message = fmt::format("Response body larger than {} bytes", t.max_body_bytes);
  } else if (t.peer_refused && rc == CURLE_COULDNT_CONNECT) {
    message = "Connection to this address is not allowed";
  } else {
    // curl fills the buffer with details of this failure when it has any; the fixed text for the
    // code is the fallback.
    message = error_text[0] ? error_text : curl_easy_strerror(rc);
  }
  bool answer_head_arrived = t.head_done && t.status >= 200 && !is_followed_redirect(t, options_.max_redirects) &&
                             rc != CURLE_TOO_MANY_REDIRECTS && rc != CURLE_UNSUPPORTED_PROTOCOL;
  if (!answer_head_arrived) return Failure::failure(std::move(message));
  // A 200 answer whose body passes the cap ends here, with the bytes stored so far and the message
  // in body_error. Callers have to check body_complete() before relying on the body.
  return HttpResponse{t.status, std::move(t.headers), std::move(t.body), std::move(message)};
}

runtime::Task<runtime::Result<HttpResponse>> HttpClient::send(HttpRequest request) const {
  // Not a coroutine itself: the copies are made here, at the call, outside any
  // coroutine frame.
  return runtime::spawn_blocking([client = *this, request = std::move(request)] { return client.perform(request); });
}

}  // namespace quorvel::net
