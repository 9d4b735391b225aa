/*
 * Sends messages through a TelegramNotifier to a local HTTPS fake and checks the request body, the
 * returned status and the printed lines. The fixture builds a transport that points at the fake,
 * and send makes a new notifier for each message and keeps its output in `printed`. Besides the
 * success path, the tests cover a refusal by the API, a timeout and a closed port, and in these
 * failures neither the error nor the output may show the token.
 */
#include "notifications/telegram/telegram_notifier.hpp"

#include <gmock/gmock.h>

#include "fakes/http_server.hpp"
#include "runtime/runtime.hpp"
#include "support/text_lines.hpp"

namespace quorvel::notifications::telegram {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// 19 characters long, which is the figure the printed length line must give. The tests search
// errors and output for the part SECRET to find a leaked token.
constexpr const char* kToken = "123456:SECRET-token";
// The token is part of the request path, so an error text that quoted the address would give it
// away.
constexpr const char* kPath = "/bot123456:SECRET-token/sendMessage";

// The Bot API as an HTTPS fake; notifiers trust its certificate.
class TelegramNotifierTest : public ::testing::Test {
 protected:
  TelegramTransport transport(std::chrono::milliseconds timeout = kTelegramRequestTimeout) const {
    net::HttpClientOptions options;
    options.timeout = timeout;
    options.ca_pem = certificate_.cert_pem;
    return {api_.url(""), net::HttpClient(std::move(options))};
  }
  runtime::Status send(const std::string& chat_id, std::string text = "hi",
              std::chrono::milliseconds timeout = kTelegramRequestTimeout) {
    const TelegramNotifier notifier(kToken, chat_id, transport(timeout));
    ::testing::internal::CaptureStdout();
    const runtime::Status sent = runtime::block_on(notifier.send_message(std::move(text)));
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return sent;
  }

  runtime::ScopedRuntime runtime_;
  // Declared before api_, whose initializer reads it; in the other order the server would be given
  // a certificate that doesn't exist yet.
  fakes::TestCertificate certificate_ = fakes::make_test_certificate({"127.0.0.1"});
  fakes::HttpServer api_{fakes::HttpServerOptions{certificate_}};
  std::vector<std::string> printed;
};

TEST_F(TelegramNotifierTest, ChatIdsThatReadAsNumbersAreSentAsNumbers) {
  api_.on("POST", kPath, fakes::FakeResponse::json({{"ok", true}}));
  struct Case {
    const char* chat_id;
    // The value as it stands in the JSON body: with quotes for a string, without for a number.
    const char* body_chat_id;
    const char* line;
  };
  // "+42" parses and loses its plus sign, while "12ab" and a lone "-" are not whole numbers.
  // Twenty nines are too large for a 64-bit integer, so that id stays a string instead of being
  // cut or wrapped.
  const Case cases[] = {
      {"-123", "-123", "📱 [TELEGRAM] Chat ID parsed as number: -123"},
      {"+42", "42", "📱 [TELEGRAM] Chat ID parsed as number: 42"},
      {"12ab", R"("12ab")", "📱 [TELEGRAM] Chat ID kept as string: 12ab"},
      {"-", R"("-")", "📱 [TELEGRAM] Chat ID kept as string: -"},
      {"@channel", R"("@channel")", "📱 [TELEGRAM] Chat ID kept as string: @channel"},
      {"99999999999999999999", R"("99999999999999999999")",
       "📱 [TELEGRAM] Chat ID kept as string: 99999999999999999999"},
  };
  for (const Case& c : cases) {
    // The fake goes on collecting requests, so they are cleared for each case to expect exactly
    // one.
    api_.clear_requests();
    ASSERT_TRUE(send(c.chat_id).ok()) << c.chat_id;
    const auto requests = api_.requests("POST", kPath);
    ASSERT_EQ(requests.size(), 1u) << c.chat_id;
    // Compared as text, so the order of the keys counts as well; they stand in alphabetical order.
    EXPECT_EQ(requests[0].body, std::string(R"({"chat_id":)") + c.body_chat_id +
                                    R"(,"disable_web_page_preview":true,"parse_mode":"MarkdownV2","text":"hi"})");
    EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
    // The Chat ID line repeats the id as it was given and the next one shows how it was read:
    // "+42" first, then 42.
    EXPECT_THAT(printed, ElementsAre("📱 [TELEGRAM] Sending message to Telegram API...",
                                     "📱 [TELEGRAM] Bot token length: 19",
                                     std::string("📱 [TELEGRAM] Chat ID: ") + c.chat_id, c.line,
                                     "📱 [TELEGRAM] Response status: 200 OK",
                                     "✅ [TELEGRAM] Message sent successfully!"));
  }
}

TEST_F(TelegramNotifierTest, ARefusalAnswersTheBodyAndNoTextNamesTheToken) {
  api_.on("POST", kPath, fakes::FakeResponse::text(R"({"ok":false,"error_code":401,"description":"Unauthorized"})", 401));
  // The byte 0xff can't occur in UTF-8, so the text can't go into the JSON body as it is.
  const runtime::Status sent = send("-123", "text \xff with a broken byte");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), R"(Telegram API error: {"ok":false,"error_code":401,"description":"Unauthorized"})");
  EXPECT_THAT(printed, ::testing::Contains("📱 [TELEGRAM] Response status: 401 Unauthorized"));
  EXPECT_THAT(printed, ::testing::Contains(
                           R"(❌ [TELEGRAM] API error response: {"ok":false,"error_code":401,"description":"Unauthorized"})"));
  for (const auto& line : printed) EXPECT_THAT(line, Not(HasSubstr("SECRET")));
  // The broken byte arrives as U+FFFD, encoded as ef bf bd, and the text around it is kept: one
  // bad byte doesn't stop the message.
  EXPECT_THAT(api_.requests("POST", kPath).at(0).body, HasSubstr("text \xef\xbf\xbd with a broken byte"));
}

TEST_F(TelegramNotifierTest, NoAnswerFailsWithoutNamingTheToken) {
  // The answer is due after ten minutes, far beyond the 300 ms of the first case, so the client
  // has to give up by itself. The second case doesn't reach the fake at all.
  api_.on("POST", kPath, fakes::FakeResponse::text("late").after(std::chrono::minutes(10)));
  struct Case {
    const char* name;
    std::string api_url;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {"hangs", api_.url(""), 300ms},
      {"closed port", "https://127.0.0.1:9", kTelegramRequestTimeout},
  };
  for (const Case& c : cases) {
    TelegramTransport unreachable = transport(c.timeout);
    unreachable.api_url = c.api_url;
    // Built here and not through send, because the address has to be replaced before the notifier
    // takes over the transport.
    const TelegramNotifier notifier(kToken, "-1", std::move(unreachable));
    ::testing::internal::CaptureStdout();
    const runtime::Status sent = runtime::block_on(notifier.send_message("hi"));
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(sent.ok()) << c.name;
    EXPECT_THAT(sent.error(), ::testing::StartsWith("Failed to send Telegram message: ")) << c.name;
    EXPECT_THAT(sent.error(), Not(HasSubstr("SECRET"))) << c.name;
    EXPECT_THAT(printed.back(), ::testing::StartsWith("❌ [TELEGRAM] Failed to send request: ")) << c.name;
    for (const auto& line : printed) EXPECT_THAT(line, Not(HasSubstr("SECRET"))) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::notifications::telegram
