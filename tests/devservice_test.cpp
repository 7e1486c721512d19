// The gallery-service stand-in's own rules: codes, plan limit, upload checks, control API.
#include "devservice.h"

#include "service/multipart.h"
#include "service/service.h"
#include "settings/settings.h"
#include "support/fake_jpeg.h"

#include <gtest/gtest.h>

namespace lumaro::devservice {
namespace {

using json::Json;
using testing::fakeJpeg;

class DevServiceTest : public ::testing::Test {
 protected:
  // Starts the local service and points the settings at it with the demo token; each test then
  // talks to it over HTTP through the service client.
  void SetUp() override {
    ASSERT_GT(svc_.start(), 0);
    useToken(std::string(kDemoToken));
  }
  void useToken(const std::string& token) {
    // Server and Token are shared settings, so they are changed only under settingsLock.
    std::lock_guard lock(settings::settingsLock());
    settings::config().Server = svc_.baseUrl();
    settings::config().Token = token;
  }
  int claim(const std::string& code, Json* reply = nullptr) {
    const Json body = {{"code", code}};
    return service::apiJSON("POST", "/api/uploader/claim", &body, reply).status;
  }
  int upload(const std::string& gallery, const std::string& body) {
    auto r = service::apiReq("POST", service::photoPath(gallery), &body,
                             "multipart/form-data; boundary=XyZ");
    // 0 stands for a transport failure, which no HTTP status can be.
    return r.ok() ? r->status : 0;
  }

  DevService svc_;
};

TEST_F(DevServiceTest, DemoCodeAlwaysWorksOtherCodesOnce) {
  Json reply;
  // The demo code is claimed twice and must return the same fixed account both times.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(200, claim("DEMO2024", &reply));
    EXPECT_EQ(
        Json({{"token", "demo-token"}, {"name", "Cuenta Demo"}, {"email", "demo@lumaro.test"}}),
        reply);
  }
  // addCode returns the token that claiming the code yields. A second claim of that code is a 404
  // with an error member, and so is an unknown code.
  const std::string token = svc_.addCode("ABCD2345", "Ana", "ana@x.test");
  EXPECT_EQ(200, claim("ABCD2345", &reply));
  EXPECT_EQ(token, reply["token"]);
  EXPECT_EQ(404, claim("ABCD2345", &reply));
  EXPECT_TRUE(reply.contains("error"));
  EXPECT_EQ(404, claim("ZZZZ9999"));
}

TEST_F(DevServiceTest, GalleriesPerAccountWithAPlanLimit) {
  // With a limit of 2, the third create is a 403 whose body is exactly {"error":"limit"}; ids
  // start at g1, and a new gallery has an empty ph list.
  svc_.setPlanLimit(2);
  const Json gallery = {{"t", "Maratón"}, {"priv", true}};
  Json reply;
  EXPECT_EQ(200, service::apiJSON("POST", "/api/galleries", &gallery, &reply).status);
  EXPECT_EQ(200, service::apiJSON("POST", "/api/galleries", &gallery, &reply).status);
  EXPECT_EQ(403, service::apiJSON("POST", "/api/galleries", &gallery, &reply).status);
  EXPECT_EQ(Json({{"error", "limit"}}), reply);
  EXPECT_EQ(200, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  ASSERT_EQ(2u, reply["gals"].size());
  EXPECT_EQ(Json({{"id", "g1"}, {"t", "Maratón"}, {"priv", true}, {"ph", Json::array()}}),
            reply["gals"][0]);

  // Galleries belong to the token's account: a second account sees none, and an unknown token gets
  // 401.
  useToken(svc_.addCode("OTHER123", "Otra", "otra@x.test"));
  EXPECT_EQ(200, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  EXPECT_TRUE(reply["gals"].empty());
  useToken("wrong");
  EXPECT_EQ(401, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
}

TEST_F(DevServiceTest, UploadChecks) {
  ASSERT_EQ("g1", svc_.createGallery("Boda", false));
  const std::string o = fakeJpeg(300, 200), p = fakeJpeg(150, 100);
  const std::string good = service::buildPhotoForm("XyZ", o, p, "Fiesta", 300, 200).body;
  // Returns body with the first occurrence of from replaced, damaging one field of an otherwise
  // good form.
  auto swap = [&](std::string body, const std::string& from, const std::string& to) {
    body.replace(body.find(from), from.size(), to);
    return body;
  };
  // Only the good case is accepted. Each other case changes one thing: the gallery, the declared
  // width against the 300 × 200 original, the preview's size or shape, the file name, a part name,
  // SOF0 to progressive SOF2, or the SOI marker.
  const struct {
    const char* name;
    std::string gallery, body;
    int status;
  } cases[] = {
      {"good", "g1", good, 200},
      {"unknown gallery", "g9", good, 404},
      {"wrong width", "g1", service::buildPhotoForm("XyZ", o, p, "", 301, 200).body, 400},
      {"preview too big", "g1",
       service::buildPhotoForm("XyZ", o, fakeJpeg(1300, 200), "", 300, 200).body, 400},
      {"preview out of shape", "g1",
       service::buildPhotoForm("XyZ", o, fakeJpeg(150, 50), "", 300, 200).body, 400},
      {"file name", "g1", swap(good, "o.jpg", "x.jpg"), 400},
      {"part order", "g1", swap(good, "name=\"sc\"", "name=\"zz\""), 400},
      {"progressive", "g1", swap(good, std::string("\xFF\xC0", 2), std::string("\xFF\xC2", 2)),
       400},
      {"not a JPEG", "g1", swap(good, std::string("\xFF\xD8", 2), "GI"), 400},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, upload(c.gallery, c.body)) << c.name;
  // Rejected uploads must leave nothing behind: one photo remains, with the good form's scene and
  // its 150-pixel preview width.
  const auto kept = svc_.photos();
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ("Fiesta", kept[0].scene);
  EXPECT_EQ(150, kept[0].previewWidth);
  Json reply;
  service::apiJSON("GET", "/api/galleries", nullptr, &reply);
  EXPECT_EQ(1u, reply["gals"][0]["ph"].size());
}

TEST_F(DevServiceTest, ControlApiOverHttp) {
  auto control = [&](const char* method, const std::string& path, const Json* body) {
    Json reply;
    EXPECT_EQ(200, service::apiJSON(method, path, body, &reply).status) << path;
    return reply;
  };
  const Json script = {
      {"endpoint", "galleries"}, {"status", 500}, {"json", {{"error", "x"}}}, {"times", 2}};
  // The script makes the next two galleries requests answer 500 with the given JSON; the third
  // gets normal handling again.
  control("POST", "/_control/script", &script);
  Json reply;
  EXPECT_EQ(500, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  EXPECT_EQ(500, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  EXPECT_EQ(200, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);

  const Json gallery = {{"t", "Colegio"}, {"id", "a&b"}, {"photos", 3}};
  // A gallery made through the control API can take an id of the caller's choosing, and the reply
  // returns it under gal.
  EXPECT_EQ("a&b", control("POST", "/_control/galleries", &gallery)["gal"]["id"]);
  const Json wm = {{"mode", "png"}};
  // After the switch to png mode, the uploader's watermark fetch returns exactly the tramaPNG
  // bytes as image/png.
  control("POST", "/_control/wm", &wm);
  auto image = service::apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  ASSERT_TRUE(image.ok());
  EXPECT_EQ("image/png", image->contentType);
  EXPECT_EQ(tramaPNG(), image->body);

  // The log filtered to galleries holds only the three GET calls above, oldest first.
  const Json log = control("GET", "/_control/received?endpoint=galleries", nullptr);
  ASSERT_EQ(3u, log["requests"].size());
  EXPECT_EQ(500, log["requests"][0]["status"]);
  // Reset empties the request log and the galleries, so the list then comes back empty.
  control("POST", "/_control/reset", nullptr);
  EXPECT_TRUE(svc_.received().empty());
  EXPECT_EQ(200, service::apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  EXPECT_TRUE(reply["gals"].empty());
}

}  // namespace
}  // namespace lumaro::devservice
