// The photo upload body, written by hand so every byte of it is ours.
#include "service/multipart.h"

#include "platform/platform.h"

#include <array>

namespace lumaro::service {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::string_view kCRLF = "\r\n";

// These are the unreserved characters of RFC 3986; queryEscape copies them unchanged.
bool keptInQuery(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

void openPart(std::string& out, std::string_view boundary, bool first) {
  // The CRLF before each later delimiter belongs to the delimiter, so the previous part's content
  // ends without a line break of its own.
  if (!first) out += kCRLF;
  out += "--";
  out += boundary;
  out += kCRLF;
}

void filePart(std::string& out, std::string_view boundary, bool first, std::string_view name,
              std::string_view fileName, std::string_view content) {
  openPart(out, boundary, first);
  out += "Content-Disposition: form-data; name=\"";
  out += name;
  out += "\"; filename=\"";
  out += fileName;
  out += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  out += content;
}

void textPart(std::string& out, std::string_view boundary, std::string_view name,
              std::string_view value) {
  openPart(out, boundary, false);
  out += "Content-Disposition: form-data; name=\"";
  out += name;
  out += "\"\r\n\r\n";
  out += value;
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInQuery(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    }
  }
  return out;
}

std::string photoPath(std::string_view galleryId) {
  return "/api/photos?g=" + queryEscape(galleryId);
}

Result<std::string> newBoundary() {
  // 30 random bytes give a 60-character hex boundary, which is within the 70-character limit of
  // RFC 2046.
  std::array<unsigned char, 30> bytes{};
  if (!platform::secureRandom(bytes.data(), bytes.size()))
    return Error("no se pudo generar el separador del formulario");
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Form buildPhotoForm(std::string_view boundary, std::string_view full, std::string_view preview,
                    std::string_view scene, int width, int height) {
  Form form;
  form.contentType = "multipart/form-data; boundary=" + std::string(boundary);
  std::string& b = form.body;
  // The reserve covers the two images, six boundary copies (five part openings plus the closing
  // delimiter) and room for the headers.
  b.reserve(full.size() + preview.size() + 6 * boundary.size() + 512);
  filePart(b, boundary, true, "o", "o.jpg", full);
  filePart(b, boundary, false, "p", "p.jpg", preview);
  // An empty scene is sent as "Fotos".
  textPart(b, boundary, "sc", scene.empty() ? std::string_view("Fotos") : scene);
  textPart(b, boundary, "w", std::to_string(width));
  textPart(b, boundary, "h", std::to_string(height));
  // The closing delimiter is CRLF, "--", the boundary, "--", then a final CRLF.
  b += kCRLF;
  b += "--";
  b += boundary;
  b += "--\r\n";
  return form;
}

}  // namespace lumaro::service
