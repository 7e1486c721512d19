# Finds the outside libraries once and exposes each as one target name, so the folders
# below link the same way on Linux and in the Windows cross-build.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

if(WIN32)
  # The Windows build uses the single-header form of cpp-httplib.
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(lumaro_httplib INTERFACE)
  target_include_directories(lumaro_httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(lumaro_httplib INTERFACE ws2_32 crypt32 Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(lumaro_httplib INTERFACE)
  target_link_libraries(lumaro_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
endif()
