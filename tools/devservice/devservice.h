// The local stand-in for the online gallery service: its API over plain HTTP, with a control
// API under /_control/ (and the same controls as methods) for tests, benchmarks and the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::devservice {

inline constexpr std::string_view kDemoCode = "DEMO2024";
inline constexpr std::string_view kDemoToken = "demo-token";
inline constexpr std::string_view kDemoName = "Cuenta Demo";
inline constexpr std::string_view kDemoEmail = "demo@lumaro.test";
inline constexpr int kDefaultPlanLimit = 10;

/// The endpoints whose answers can be scripted, by name.
inline constexpr std::string_view kEndpoints[] = {"claim", "galleries", "newgallery", "photos",
                                                  "wm"};

/// One scripted answer. A status of 0 keeps the normal answer (after the delay).
struct Answer {
  int status = 0;
  std::string body;
  std::string contentType = "application/json";
  int delayMs = 0;
  bool drop = false;  // send a cut-short answer head and close the connection
};

struct Part {
  std::string name, fileName, contentType;
  size_t size = 0;
};

/// One request to the service API, as it arrived, and what it was answered.
struct Received {
  std::string endpoint;  // one of kEndpoints, "" for any other path
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;         // every request but uploads: the body as sent
  std::vector<Part> parts;  // uploads: the parts in order
  std::string gallery;      // uploads: the decoded "g" query value
  std::string sc, w, h;     // uploads: the text fields as sent
  int status = 0;           // 0 when the connection was dropped
  int64_t arrivedMs = 0;    // milliseconds since the service started (steady clock)
  int64_t answeredMs = 0;

  /// How many headers named `name` (any case) arrived, and the first one's value.
  size_t headerCount(std::string_view name) const;
  std::string header(std::string_view name) const;
};

/// A kept photo.
struct Photo {
  std::string gallery, scene;
  int width = 0, height = 0, previewWidth = 0, previewHeight = 0;
  size_t fullSize = 0, previewSize = 0;
  std::string full, preview;  // empty unless Options::keepBytes
};

enum class WMMode { Json, Png };

struct Options {
  std::filesystem::path dataDir;  // when set, photos are written under DIR/<gallery>/<scene>/
  bool keepBytes = true;          // keep the JPEG bytes of each photo in memory
};

class DevService {
 public:
  explicit DevService(Options options = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  /// Binds host:port (0 picks a free port); the port, or -1.
  int bind(const std::string& host, int port);
  /// Serves the bound port on the calling thread until stop().
  bool serve();
  /// bind() and serve() on a thread of its own; the port, or -1.
  int start(const std::string& host = "127.0.0.1", int port = 0);
  void stop();
  int port() const;
  /// "http://127.0.0.1:PORT", the value for the settings' Server.
  std::string baseUrl() const;

  // The controls, also offered over HTTP under /_control/ (see README.md).
  /// Back to the initial state: demo account only, no galleries, photos, scripts or log.
  void reset();
  /// Queues `times` copies of `answer` for the next requests to `endpoint`; false for an unknown
  /// endpoint name.
  bool script(std::string_view endpoint, const Answer& answer, int times = 1);
  /// The requests received so far (all, or those of one endpoint), in the order they finished.
  std::vector<Received> received(std::string_view endpoint = {}) const;
  void clearReceived();
  void setPlanLimit(int galleries);
  /// Adds a one-time pairing code for a new account; returns its token (made up when empty).
  std::string addCode(std::string_view code, std::string_view name, std::string_view email,
                      std::string_view token = {});
  void setWMMode(WMMode mode);
  /// Creates a gallery for the account of `token` (with `photoCount` placeholder photos); its id,
  /// or "" for an unknown token or an id already taken. An empty `id` picks the next free one.
  std::string createGallery(std::string_view title, bool priv, std::string_view id = {},
                            std::string_view token = kDemoToken, int photoCount = 0);
  /// Photos kept so far (all, or those of one gallery), in arrival order.
  std::vector<Photo> photos(std::string_view gallery = {}) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// The artwork the service hands out as its watermark set, as PNG files.
const std::string& stampPNG();
const std::string& tramaPNG();
/// Standard base64 with padding.
std::string base64(std::string_view bytes);

/// Frame size of a baseline JPEG, read from its markers (SOI, then SOF0 before SOS, EOI at the
/// end) without decoding it; an error text when it is not one.
struct JpegFrame {
  int width = 0, height = 0;
  std::string error;
};
JpegFrame jpegFrame(std::string_view bytes);

}  // namespace lumaro::devservice
