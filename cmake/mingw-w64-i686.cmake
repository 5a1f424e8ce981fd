# Cross build for 32-bit x86 Windows with Debian's MinGW-w64 (package g++-mingw-w64-i686-posix). The mingw
# preset's build makes the 32-bit device helper and the x86 stand-in libraries with it, in a build of this tree
# of its own (settings_writer/device_helper/CMakeLists.txt); by hand:
#   cmake -S . -B build-i686 --toolchain cmake/mingw-w64-i686.cmake -DZIRK_X86_PARTS_ONLY=ON -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix variants: the default -win32 ones have no std::thread or std::mutex.
set(ZIRK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZIRK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIRK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIRK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIRK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the programs then need none of MinGW's DLLs (libstdc++, libgcc, winpthread) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
