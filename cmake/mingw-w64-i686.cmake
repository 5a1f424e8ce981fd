# Cross build for 32-bit x86 Windows with Debian's MinGW-w64 (package g++-mingw-w64-i686-posix). The mingw
# preset's build makes the 32-bit device helper and the x86 stand-in libraries with it, in a build of this tree
# of its own (settings_writer/device_helper/CMakeLists.txt); by hand:
#   cmake -S . -B build-i686 --toolchain cmake/mingw-w64-i686.cmake -DZIRK_X86_PARTS_ONLY=ON -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZIRK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# The x86 stand-in libraries too, so that wine needs none of MinGW's DLLs to load them.
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
