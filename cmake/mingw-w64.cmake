# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. Used both for the program (preset
# `windows`) and for the libraries scripts/build-windows builds into LUMARO_WIN_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
# The -posix compilers: the win32 thread model has no std::mutex, std::thread or std::jthread.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Where the Windows builds of the libraries live. try_compile re-reads this file, so the value
# also travels through the environment.
if(NOT LUMARO_WIN_PREFIX)
  if(DEFINED ENV{LUMARO_WIN_PREFIX})
    set(LUMARO_WIN_PREFIX "$ENV{LUMARO_WIN_PREFIX}")
  else()
    set(LUMARO_WIN_PREFIX "$ENV{HOME}/.cache/lumaro-windows/prefix")
  endif()
endif()
set(ENV{LUMARO_WIN_PREFIX} "${LUMARO_WIN_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMARO_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${LUMARO_WIN_PREFIX} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level; static runtime so the .exe needs no DLL beyond Windows' own.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Static zlib only: otherwise FindZLIB picks libz.dll.a and the program imports zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
if(EXISTS "${LUMARO_WIN_PREFIX}/lib/libz.a")
  set(ZLIB_LIBRARY "${LUMARO_WIN_PREFIX}/lib/libz.a" CACHE FILEPATH "")
  set(ZLIB_INCLUDE_DIR "${LUMARO_WIN_PREFIX}/include" CACHE PATH "")
endif()
