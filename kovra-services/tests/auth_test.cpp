/*
 * Exercises the parts of browser sign-in one at a time: the encodings, the PKCE values, the
 * reading of a callback's query and the loopback listener that receives it. The encoding and query
 * tests are plain comparisons of input and output. The listener tests run the wait on a second
 * thread, while the test's own thread talks to the port over a raw socket, moves a manual clock or
 * requests a stop. The overall deadline follows that manual clock, whereas the limit for a silent
 * connection runs in real time.
 */
#include "kovra-services/src/web/auth.hpp"

#include <future>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::services {
namespace {

// A view and not a copy, so the text has to outlive the call that uses it.
std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The last pair covers the two letters in which this alphabet differs from plain Base64: bytes FB
// FF split into 62, 63 and 60, which are "-", "_" and "8".
TEST(Base64Url, Rfc4648VectorsWithoutPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(base64url(bytes_of(in)), out) << in;
}

TEST(Pkce, Rfc7636ChallengeAndTokenLengths) {
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // 32 bytes are 256 bits, at 6 bits a character 43 characters; 16 bytes are 128 bits and give 22.
  const auto verifier = random_token(32);
  const auto state = random_token(16);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(state.size(), 22u);
  EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Two calls must not give the same value.
  EXPECT_NE(random_token(32), verifier);
}

TEST(PercentEncode, KeepsUnreservedOnly) {
  EXPECT_EQ(percent_encode("http://127.0.0.1:5/callback"), "http%3A%2F%2F127.0.0.1%3A5%2Fcallback");
  // A space becomes "%20" and not "+", and "é" is escaped as its two UTF-8 bytes.
  EXPECT_EQ(percent_encode("aZ09-._~ +é"), "aZ09-._~%20%2B%C3%A9");
}

// An empty value and no value are different answers: "code=" gives an empty text, while a query
// without such a pair gives nothing.
TEST(QueryParam, Table) {
  struct Case {
    std::string_view query, key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"code=abc&state=x", "code", "abc"},
      {"code=&state=x", "code", ""},
      {"state=a&state=b", "state", "a"},  // the first one counts
      {"v=%2B+x", "v", "+ x"},            // escaped plus, bare plus
      {"v=%zz%4", "v", "%zz%4"},          // not an escape: kept literally
      {"v=%c3%a9%C3%A9", "v", "éé"},      // either case of hex
      {"v=%ff", "v", "\xEF\xBF\xBD"},     // not UTF-8: replacement character
      {"%63ode=1", "code", std::nullopt}, // keys are compared undecoded
      {"code", "code", std::nullopt},     // a pair without "=" has no key
      {"a=1&&code=2=3", "code", "2=3"},   // the value is all after the first "="
      {"", "code", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(query_param(c.query, c.key), c.value) << c.query;
}

// A code counts by its presence, even when it is empty. Without one, access_denied has a word of
// its own, and any other error or none at all gives "chyba".
TEST(CallbackResultWord, Table) {
  EXPECT_EQ(callback_result_word("code=&state=s"), "ok");
  EXPECT_EQ(callback_result_word("error=access_denied&state=s"), "zamitnuto");
  EXPECT_EQ(callback_result_word("error=server_error"), "chyba");
  EXPECT_EQ(callback_result_word("state=s"), "chyba");
}

// Sends raw bytes to the listener and returns the whole answer.
std::string exchange(std::uint16_t port, std::string_view request, bool half_close = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Ends the sending side while answers can still be received. Without it the listener sees an
  // open connection on which nothing more comes, which the silent connection test needs.
  if (half_close)
    ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[1024];
  // Reads until the listener closes the connection or the receive fails, so the answer may arrive
  // in several pieces.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST(LoopbackListener, StraysGet404AndTheCallbackIsRedirected) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  ASSERT_NE(listener->port(), 0);
  // This clock is never advanced here, so the deadline an hour away cannot end the wait; only the
  // callback does.
  fake::ManualClock clock;
  auto waiting = std::async(std::launch::async, [&] {
    return listener->wait_for_callback("http://srv/program/prihlaseno",
                                       clock.steady_now() + std::chrono::hours(1), clock.steady());
  });
  const auto port = listener->port();
  // The right path without a query is a stray as well, and so is a bare line end. Each gets its
  // answer while the same wait goes on.
  for (const auto stray :
       {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "GET /callback HTTP/1.1\r\n\r\n", "\r\n"}) {
    const auto answer = exchange(port, stray);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n")) << stray;
    EXPECT_NE(answer.find("<h2>Nenalezeno</h2></body>"), std::string::npos);
  }
  EXPECT_EQ(exchange(port, "GET /callback?x"), ""); // no line end: closed unanswered
  const auto answer = exchange(port, "GET /callback?code=&state=s%2B HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(answer, "HTTP/1.1 302 Found\r\nLocation: http://srv/program/prihlaseno?vysledek=ok\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
  const auto query = waiting.get();
  ASSERT_TRUE(query);
  // The query comes back undecoded, "%2B" included; decoding is left to query_param.
  EXPECT_EQ(*query, "code=&state=s%2B");
}

TEST(LoopbackListener, DeadlineOnTheInjectedClockCancels) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  fake::ManualClock clock;
  // Fixed before the thread starts, so it does not matter how soon the wait begins: 901 seconds
  // pass the 900 in any case.
  const auto deadline = clock.steady_now() + std::chrono::seconds(900);
  auto waiting = std::async(std::launch::async,
                            [&] { return listener->wait_for_callback("p", deadline, clock.steady()); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(901));
  const auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WebError{WebError::Cancelled{}});
}

TEST(LoopbackListener, StopRequestCancels) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  std::stop_source stop;
  fake::ManualClock clock;
  auto waiting = std::async(std::launch::async, [&] {
    return listener->wait_for_callback("p", clock.steady_now() + std::chrono::hours(1), clock.steady(),
                                       stop.get_token());
  });
  // A stop request stays set, so the result is the same whether it comes before the wait has begun
  // or during it.
  stop.request_stop();
  const auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WebError{WebError::Cancelled{}});
}

TEST(LoopbackListener, SilentConnectionIsDroppedAfterFiveSeconds) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  fake::ManualClock clock;
  auto waiting = std::async(std::launch::async, [&] {
    return listener->wait_for_callback("p", clock.steady_now() + std::chrono::hours(1), clock.steady());
  });
  // Real time is measured because the manual clock stands still in this test.
  const auto started = std::chrono::steady_clock::now();
  // Sends nothing and keeps its sending side open, so the listener meets silence and not the end
  // of the input.
  EXPECT_EQ(exchange(listener->port(), "", false), "");
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound allows 100 ms of inaccuracy below five seconds, the upper one leaves room for
  // a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(8));
  // The dropped connection must not have ended the wait: a later callback is still answered and
  // gives the result.
  EXPECT_NE(exchange(listener->port(), "GET /callback?state=s HTTP/1.1\r\n\r\n"), "");
  EXPECT_TRUE(waiting.get());
}

} // namespace
} // namespace kovra::services
