/*
 * Tests for the account endpoints: pairing, unpairing and the gallery list, driven through the
 * local page server's HTTP client against a scripted fake service. Each test checks three things:
 * the JSON answer, the requests the fake service received, and the bytes left in config.json. The
 * unpair and gallery tests first pair or set a token, because what they check depends on a stored
 * account.
 */
#include "platform/files.h"
#include "support/app_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace lumaro::app {
namespace {

using devservice::Answer;

class AccountApi : public ::testing::Test {
 protected:
  // Sends a GET when body is empty and a POST of JSON otherwise. Every answer must have status 200
  // and end in a newline, and a failed request gives an empty Json.
  json::Json call(const std::string& name, const std::string& body = "") {
    auto c = server.pageClient();
    auto r = body.empty() ? c->Get("/api/" + name) : c->Post("/api/" + name, body, "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.back(), '\n');
    return json::parse(r->body);
  }
  std::string configFile() { return platform::readFile(settings::settingsDir() / "config.json").value_or("<none>"); }

  testing::AppEnv env;
  testing::LocalServer server;
};

TEST_F(AccountApi, PairTrimsAndUpperCasesTheCodeAndStoresTheAccount) {
  env.setToken("old-token");  // the claim must still go out without it
  const auto reply = call("pair", R"({"CODE":"  demo2024\n"})");
  EXPECT_EQ(reply, (json::Json{{"ok", true}}));
  const auto claims = env.service.received("claim");
  ASSERT_EQ(claims.size(), 1u);
  // The code goes out trimmed and uppercased under the key "code", even though the request spelled
  // its key "CODE".
  EXPECT_EQ(claims[0].body, R"({"code":"DEMO2024"})");
  EXPECT_EQ(claims[0].headerCount("Authorization"), 0u);
  EXPECT_EQ(claims[0].header("Content-Type"), "application/json");
  EXPECT_EQ(env.config().Token, devservice::kDemoToken);
  // The file must equal the encoding of the in-memory config exactly.
  EXPECT_EQ(configFile(), settings::encodeCfg(env.config()));
  // The watermark download ran before the answer.
  EXPECT_EQ(env.service.received("wm").size(), 1u);

  const auto state = call("state");
  EXPECT_TRUE(state["paired"].get<bool>());
  EXPECT_EQ(state["name"], devservice::kDemoName);
  EXPECT_EQ(state["email"], devservice::kDemoEmail);
  EXPECT_EQ(state.dump().find(devservice::kDemoToken), std::string::npos);  // never shown
}

TEST_F(AccountApi, FailedPairsLeaveTheFileAndTellRefusalFromNoConnection) {
  call("pair", R"({"code":"DEMO2024"})");
  // saved is the file after a good pair. Each failure below must leave it byte for byte.
  const std::string saved = configFile();
  struct Case {
    Answer answer;
    const char* error;
  } cases[] = {
      {{500, R"({"error":"boom"})"}, "Código inválido o vencido. Generá uno nuevo desde tu panel."},
      {{200, R"({"token":"","name":"x"})"}, "Código inválido o vencido. Generá uno nuevo desde tu panel."},
      {{200, "not json"}, "Código inválido o vencido. Generá uno nuevo desde tu panel."},
      {{0, "", "", 0, true}, "No pudimos conectarnos a Lumaro. Revisá tu internet."},
  };
  // A server error, an empty token and a non-JSON body all give the refusal text. The last answer,
  // with its final flag set, gives the no-connection text.
  for (const auto& c : cases) {
    env.service.script("claim", c.answer);
    EXPECT_EQ(call("pair", "{}"), (json::Json{{"ok", false}, {"error", c.error}}));
    // After a failed pair the state is unpaired, yet config.json still holds the earlier account.
    EXPECT_FALSE(call("state")["paired"].get<bool>());
    EXPECT_EQ(configFile(), saved);
  }
  // No body at all sends an empty code.
  EXPECT_EQ(call("pair", "x")["ok"], false);
  // A body that is not JSON is read as an empty code, and the claim still goes out.
  EXPECT_EQ(env.service.received("claim").back().body, R"({"code":""})");
}

TEST_F(AccountApi, UnpairKeepsTheServerAndForgetsTheAccount) {
  call("pair", R"({"code":"DEMO2024"})");
  EXPECT_EQ(call("unpair", "{}"), (json::Json{{"ok", true}}));
  const auto state = call("state");
  EXPECT_FALSE(state["paired"].get<bool>());
  EXPECT_EQ(state["name"], "");
  EXPECT_EQ(state["server"], env.service.baseUrl());
  // Unpair keeps the server URL and blanks the token, name and email in the file.
  EXPECT_EQ(configFile(), settings::encodeCfg({env.service.baseUrl(), "", "", ""}));
}

TEST_F(AccountApi, GalleriesPassTheDocumentOrReportTheStatus) {
  env.setToken(std::string(devservice::kDemoToken), "Ana", "ana@x.test");
  env.service.createGallery("Carrera <10K>", false, "g1", devservice::kDemoToken, 3);
  const auto doc = call("galleries");
  ASSERT_EQ(doc["gals"].size(), 1u);
  EXPECT_EQ(doc["gals"][0]["t"], "Carrera <10K>");
  EXPECT_EQ(doc["gals"][0]["ph"].size(), 3u);
  const auto list = env.service.received("galleries");
  // The list is requested with the bearer token, a JSON content type and an empty body.
  EXPECT_EQ(list.back().header("Content-Type"), "application/json");
  EXPECT_EQ(list.back().header("Authorization"), std::string("Bearer ") + std::string(devservice::kDemoToken));
  EXPECT_TRUE(list.back().body.empty());

  env.service.script("galleries", {200, "<html>"});
  // A 200 answer with a non-JSON body comes back as null.
  EXPECT_TRUE(call("galleries").is_null());

  env.service.script("galleries", {500, "{}"});
  EXPECT_EQ(call("galleries"), (json::Json{{"error", "No pudimos traer tus galerías"}, {"status", 500}}));
  // A 500 reports the status and keeps the token.
  EXPECT_TRUE(env.config().Token.size() > 0);

  env.service.script("galleries", {0, "", "", 0, true});
  EXPECT_EQ(call("galleries")["status"], 0);

  env.service.script("galleries", {401, R"({"error":"token"})"});
  // A 401 unpairs: the token is cleared in the file, while the name and email are kept.
  EXPECT_EQ(call("galleries")["status"], 401);
  const auto state = call("state");
  EXPECT_FALSE(state["paired"].get<bool>());
  EXPECT_EQ(state["name"], "Ana");
  EXPECT_EQ(configFile(), settings::encodeCfg({env.service.baseUrl(), "", "Ana", "ana@x.test"}));
}

}  // namespace
}  // namespace lumaro::app
