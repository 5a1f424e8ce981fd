# What both MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR and ZIRK_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix variants: the default -win32 ones have no std::thread or std::mutex.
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
