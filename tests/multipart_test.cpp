// The photo upload form: byte layout, query escaping, boundaries.
#include "service/multipart.h"

#include <set>

#include <gtest/gtest.h>

namespace lumaro::service {
namespace {

TEST(PhotoForm, ByteLayout) {
  // A 60-character boundary, the same length newBoundary produces.
  const std::string boundary(60, 'a');
  const Form form = buildPhotoForm(boundary, "FULL", "PREV", "Ceremonia", 2400, 1600);
  EXPECT_EQ("multipart/form-data; boundary=" + boundary, form.contentType);
  const std::string b = "--" + boundary;
  // Parts come in a fixed order: full image o, preview p, scene sc, then width w and height h. The
  // two images carry file names and an octet-stream type, the text fields neither, and the body
  // closes with the boundary, "--" and CRLF.
  const std::string expected = b +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"o\"; filename=\"o.jpg\"\r\n"
                               "Content-Type: application/octet-stream\r\n"
                               "\r\n"
                               "FULL\r\n" +
                               b +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"p\"; filename=\"p.jpg\"\r\n"
                               "Content-Type: application/octet-stream\r\n"
                               "\r\n"
                               "PREV\r\n" +
                               b +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"sc\"\r\n"
                               "\r\n"
                               "Ceremonia\r\n" +
                               b +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"w\"\r\n"
                               "\r\n"
                               "2400\r\n" +
                               b +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"h\"\r\n"
                               "\r\n"
                               "1600\r\n" +
                               b + "--\r\n";
  EXPECT_EQ(expected, form.body);
}

TEST(PhotoForm, EmptySceneIsSentAsFotos) {
  const Form form = buildPhotoForm("b", "", "", "", 1, 1);
  // An empty scene is sent as "Fotos"; the search string also pins that the next part's boundary
  // follows at once.
  EXPECT_NE(std::string::npos, form.body.find("name=\"sc\"\r\n\r\nFotos\r\n--b\r\n"));
}

TEST(PhotoForm, QueryEscaping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"g1", "g1"},
      {"a&b", "a%26b"},
      {"a#b", "a%23b"},
      {"a b", "a+b"},
      {"Año", "A%C3%B1o"},
      {"-_.~", "-_.~"},
      {"a+b=c/d?%", "a%2Bb%3Dc%2Fd%3F%25"},
  };
  // Letters, digits and -_.~ pass through, a space becomes +, and every other byte, including each
  // byte of a UTF-8 character such as ñ (C3 B1), becomes % and two uppercase hex digits.
  for (const auto& c : cases) EXPECT_EQ(c.out, queryEscape(c.in)) << c.in;
  // photoPath puts the escaped gallery after /api/photos?g=.
  EXPECT_EQ("/api/photos?g=fiesta+%26+baile", photoPath("fiesta & baile"));
}

TEST(PhotoForm, BoundariesAreFreshLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    // newBoundary returns a Result, so producing one can fail; each of the eight here must
    // succeed.
    Result<std::string> b = newBoundary();
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(60u, b->size());
    EXPECT_EQ(std::string::npos, b->find_first_not_of("0123456789abcdef")) << b.value();
    seen.insert(b.value());
  }
  // Eight distinct values show each call yields a fresh boundary.
  EXPECT_EQ(8u, seen.size());
}

}  // namespace
}  // namespace lumaro::service
