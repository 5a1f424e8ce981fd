# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix):
#   cmake --preset mingw    (or: cmake -S . -B build-mingw --toolchain cmake/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIRK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
