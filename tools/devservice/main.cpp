// lumaro-devservice: the gallery-service stand-in as a program, for the demo and browser tests.
#include "devservice.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Exit status 2 marks bad arguments, and main returns it unchanged.
int usage() {
  std::fprintf(stderr,
               "usage: lumaro-devservice [--port N] [--host ADDR] [--data DIR] [--no-keep]\n"
               "  --port N     listen on port N (default 8787; 0 picks a free one)\n"
               "  --host ADDR  listen address (default 127.0.0.1)\n"
               "  --data DIR   also write each photo under DIR/<gallery>/<scene>/\n"
               "  --no-keep    do not keep photo bytes in memory (long benchmark runs)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using lumaro::devservice::DevService;
  lumaro::devservice::Options options;
  std::string host = "127.0.0.1";
  int port = 8787;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A flag that needs a value but comes last on the line fails this test and falls through to
    // usage().
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      // atoi gives 0 for non-numeric text, and a port of 0 asks bind() to pick a free one.
      port = std::atoi(argv[++i]);
    } else if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--data" && hasValue) {
      options.dataDir = lumaro::platform::pathFromUtf8(argv[++i]);
    } else if (arg == "--no-keep") {
      options.keepBytes = false;
    } else {
      return usage();
    }
  }
  DevService service(options);
  // bind() returns the port it actually bound, so with --port 0 the printed URL shows the chosen
  // port.
  port = service.bind(host, port);
  if (port < 0) {
    std::fprintf(stderr, "lumaro-devservice: cannot listen on %s\n", host.c_str());
    return 1;
  }
  std::printf("lumaro-devservice listening on http://%s:%d\n", host.c_str(), port);
  // Flushed so that a parent process reading a pipe sees the URL before serve() blocks.
  std::fflush(stdout);
  return service.serve() ? 0 : 1;
}
