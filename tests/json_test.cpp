#include "platform/json.h"

#include <gtest/gtest.h>

namespace lumaro::json {
namespace {

TEST(Json, DumpSafeEscapesHtmlAndKeepsKeyOrder) {
  Json v = {{"b", "<a href='x'>&</a>"}, {"a", "\xE2\x80\xA8"}, {"c", 5000}};
  EXPECT_EQ(dumpSafe(v), R"({"a":"\u2028","b":"\u003ca href='x'\u003e\u0026\u003c/a\u003e","c":5000})");
  OrderedJson o = OrderedJson::object();
  o["z"] = 1;
  o["a"] = "ñ";
  EXPECT_EQ(dumpSafe(o), "{\"z\":1,\"a\":\"ñ\"}");
}

TEST(Json, MembersMatchWithoutRegardToCaseAndSkipWrongTypes) {
  const Json v = parse(R"({"TOKEN":"t","Name":5,"email":null,"server":"s"})");
  std::string token = "old", name = "keep", email = "keep", server;
  readString(v, "token", token);
  readString(v, "name", name);
  readString(v, "email", email);
  readString(v, "server", server);
  EXPECT_EQ(token, "t");
  EXPECT_EQ(name, "keep");
  EXPECT_EQ(email, "keep");
  EXPECT_EQ(server, "s");
}

TEST(Json, ReadInt64AcceptsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {{R"({"v":3})", true, 3},     {R"({"v":-2})", true, -2}, {R"({"v":3.0})", true, 3},
               {R"({"v":3.5})", false, 0},  {R"({"v":"3"})", false, 0},
               {R"({"v":18446744073709551615})", false, 0}, {R"({})", true, 0}};
  for (const auto& c : cases) {
    int64_t out = 0;
    // A missing member counts as success and leaves out untouched; 3.0 counts as whole, and a
    // value beyond int64 fails.
    EXPECT_EQ(readInt64(parse(c.text), "v", out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

TEST(Json, AppendQuotedMatchesTheWriter) {
  for (const std::string s : {"plain", "a\"b\\c", "<x> & y", "\n\t\x01\x7f", "ñandú", "\xE2\x80\xA8"}) {
    std::string out;
    appendQuoted(out, s);
    EXPECT_EQ(out, dumpSafe(Json(s))) << s;
  }
  std::string out;
  appendQuoted(out, "a\xff" "b");
  EXPECT_EQ(out, "\"a\\ufffdb\"");
}

TEST(Json, ParseNeverThrows) {
  EXPECT_FALSE(isValid(parse("{")));
  EXPECT_FALSE(isValid(parse("")));
  EXPECT_TRUE(isValid(parse("null")));
}

}  // namespace
}  // namespace lumaro::json
