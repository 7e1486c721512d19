/*
 * Checks the local server's request guard and its HTTP replies. guardAllows is run on hand-built
 * requests. The Host header must be exactly one of the two loopback names with the port, and API
 * paths also need the marker header with its exact value. Any non-empty Origin must be one of the
 * two own http origins. Absolute-form targets are judged by their own host rather than Host. The
 * server tests then send raw bytes to a running LocalServer to check refusals, 404s, the page's
 * headers and survival after malformed input.
 */
#include "app/guard.h"

#include "support/test_server.h"

#include <gtest/gtest.h>

namespace lumaro::app {
namespace {

// httplib's Headers is a multimap, so emplace keeps duplicates for the two-hosts case, and its
// case-insensitive compare lets a lower-case marker name match.
httplib::Request makeRequest(const std::string& path, std::initializer_list<std::pair<std::string, std::string>> headers) {
  httplib::Request r;
  r.method = "GET";
  r.path = path;
  for (const auto& [k, v] : headers) r.headers.emplace(k, v);
  return r;
}

TEST(Guard, Table) {
  // M and V are the marker header's name and value; the cases append to V or prefix it to show the
  // value must match exactly.
  const std::string M(kMarkerHeader), V(kMarkerValue);
  struct Case {
    const char* what;
    httplib::Request req;
    bool allowed;
  } cases[] = {
      {"page by IP", makeRequest("/", {{"Host", "127.0.0.1:47312"}}), true},
      {"page by name", makeRequest("/", {{"Host", "localhost:47312"}}), true},
      {"page without marker", makeRequest("/index.html", {{"Host", "localhost:47312"}}), true},
      {"host in capitals", makeRequest("/", {{"Host", "LOCALHOST:47312"}}), false},
      {"host without port", makeRequest("/", {{"Host", "127.0.0.1"}}), false},
      {"IPv6 loopback", makeRequest("/", {{"Host", "[::1]:47312"}}), false},
      {"no host", makeRequest("/", {}), false},
      {"trailing dot", makeRequest("/", {{"Host", "localhost.:47312"}}), false},
      {"any address", makeRequest("/", {{"Host", "0.0.0.0:47312"}}), false},
      {"other site", makeRequest("/", {{"Host", "evil.example:47312"}}), false},
      {"suffix", makeRequest("/", {{"Host", "127.0.0.1:47312.evil.example"}}), false},
      {"two hosts", makeRequest("/", {{"Host", "127.0.0.1:47312"}, {"Host", "127.0.0.1:47312"}}), false},
      {"api with marker", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}}), true},
      {"api marker in lower case name", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {"x-lumaro-uploader", V}}), true},
      {"api empty origin", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", ""}}), true},
      {"api own origin", makeRequest("/api/state", {{"Host", "localhost:47312"}, {M, V}, {"Origin", "http://localhost:47312"}}), true},
      {"api other own origin", makeRequest("/api/state", {{"Host", "localhost:47312"}, {M, V}, {"Origin", "http://127.0.0.1:47312"}}), true},
      {"api without marker", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}}), false},
      {"api marker trailing space", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V + " "}}), false},
      {"api marker other case", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, "X" + V}}), false},
      {"api origin null", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", "null"}}), false},
      {"api origin slash", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", "http://127.0.0.1:47312/"}}), false},
      {"api origin port", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", "http://127.0.0.1:8080"}}), false},
      {"api origin https", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", "https://127.0.0.1:47312"}}), false},
      {"api origin site", makeRequest("/api/state", {{"Host", "127.0.0.1:47312"}, {M, V}, {"Origin", "https://evil.example"}}), false},
      {"api good but bad host", makeRequest("/api/state", {{"Host", "evil.example"}, {M, V}}), false},
      {"/API is not api", makeRequest("/API/state", {{"Host", "127.0.0.1:47312"}}), true},
      {"absolute target other host", makeRequest("http://evil.example/", {{"Host", "127.0.0.1:47312"}}), false},
      {"absolute target own host", makeRequest("http://127.0.0.1:47312/", {{"Host", "evil.example"}}), true},
      {"absolute api target without marker", makeRequest("http://127.0.0.1:47312/api/state", {{"Host", "127.0.0.1:47312"}}), false},
  };
  // Less obvious rules: /API is not the API prefix, so it needs no marker. An own origin need not
  // equal the Host. An absolute target's own host outweighs a foreign Host header.
  for (const auto& c : cases) EXPECT_EQ(guardAllows(c.req), c.allowed) << c.what;
}

class ServerTest : public ::testing::Test {
 protected:
  testing::LocalServer server;
};

TEST_F(ServerTest, RefusalAndNotFoundUseThePlainTextForm) {
  struct Case {
    std::string request;
    std::string status;
    std::string body;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", "403", "forbidden\n"},
      {"GET http://evil.example/ HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nConnection: close\r\n\r\n", "403", "forbidden\n"},
      {"POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", "403", "forbidden\n"},
      {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nConnection: close\r\n\r\n", "404", "404 page not found\n"},
      {"GET /api HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nConnection: close\r\n\r\n", "404", "404 page not found\n"},
      {"GET /favicon.ico HTTP/1.1\r\nHost: localhost:47312\r\nConnection: close\r\n\r\n", "404", "404 page not found\n"},
      {"GET /api/state/ HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nX-Lumaro-Uploader: 1\r\nConnection: close\r\n\r\n", "404", "404 page not found\n"},
      {"GET /API/state HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nConnection: close\r\n\r\n", "404", "404 page not found\n"},
  };
  // /index.html passes the guard yet is a 404, because the page is served only at /. /api/state/
  // with a trailing slash matches no route either.
  for (const auto& c : cases) {
    const std::string reply = testing::rawExchange(server.port(), c.request);
    // The status code sits at bytes 9–11, right after "HTTP/1.1 ".
    EXPECT_EQ(reply.substr(9, 3), c.status) << c.request;
    EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << reply;
    // The body after the header block must be exactly the short text, and no CORS header may
    // appear on these replies.
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body) << reply;
    EXPECT_EQ(reply.find("Access-Control-"), std::string::npos) << reply;
  }
}

TEST_F(ServerTest, PageIsServedForEveryMethodAndCannotBeFramed) {
  for (const char* method : {"GET", "POST"}) {
    // A query string still reaches the page, and POST gets the same page as GET.
    const std::string reply = testing::rawExchange(
        server.port(), std::string(method) + " /?x=1 HTTP/1.1\r\nHost: localhost:47312\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(9, 3), "200") << method;
    EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    // Framing is denied twice: by X-Frame-Options and by the CSP frame-ancestors directive.
    EXPECT_NE(reply.find("X-Frame-Options: DENY\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Content-Security-Policy: frame-ancestors 'none'\r\n"), std::string::npos);
    EXPECT_NE(reply.find("<html lang=\"es\">"), std::string::npos);
  }
}

TEST_F(ServerTest, MalformedRequestsNeitherCrashNorHang) {
  const std::string huge(100000, 'a');
  // An unknown method, a line that is not HTTP, a 100 000-byte header, and a body shorter than its
  // Content-Length, each sent with hangUp set.
  for (const std::string& req :
       {std::string("BREW / HTTP/1.1\r\nHost: 127.0.0.1:47312\r\n\r\n"), std::string("garbage\r\n\r\n"),
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nX-Big: " + huge + "\r\n\r\n",
        std::string("POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nContent-Length: 100\r\n\r\n{")}) {
    testing::rawExchange(server.port(), req, /*hangUp=*/true);
  }
  // The server must still answer a normal API request after all of them.
  auto c = server.pageClient();
  auto r = c->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace lumaro::app
