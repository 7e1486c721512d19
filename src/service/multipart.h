// The photo upload request: its path and its multipart/form-data body.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace lumaro::service {

/// "/api/photos?g=" followed by the gallery id escaped as a URL query value.
std::string photoPath(std::string_view galleryId);

/// Escapes `s` as a URL query value: A-Z a-z 0-9 - _ . ~ stay, a space becomes "+", every other
/// byte becomes %XX in upper case.
std::string queryEscape(std::string_view s);

/// A fresh boundary: 30 bytes from the secure random source as 60 lower-case hex digits.
Result<std::string> newBoundary();

struct Form {
  std::string contentType;  // "multipart/form-data; boundary=" + boundary
  std::string body;
};

/// The upload body, built whole in memory: file parts "o" (o.jpg) and "p" (p.jpg), then the text
/// fields "sc" (the scene, "Fotos" when empty), "w" and "h" (the full rendition's size).
Form buildPhotoForm(std::string_view boundary, std::string_view full, std::string_view preview,
                    std::string_view scene, int width, int height);

}  // namespace lumaro::service
