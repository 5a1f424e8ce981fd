# Build settings shared by every program of the toolkit.

option(ZIRK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Off by default so that a packager's compiler or flags never stop a build on a new warning; the presets that
# the test script and CI use turn it on.
option(ZIRK_WERROR "Treat warnings in the toolkit's own code as errors" OFF)

if(ZIRK_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
    # Applied globally so that every object, our libraries and tests alike, is instrumented.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  else()
    # These are GCC and Clang options; another compiler would reject them or ignore them silently.
    message(WARNING "ZIRK_SANITIZE is for GCC and Clang; this ${CMAKE_CXX_COMPILER_ID} build has no sanitizers")
  endif()
endif()

# The hardening the packages are built with (the release preset turns it on). Added to whatever flags the
# build is given, so that a distribution's own CMAKE_CXX_FLAGS survive. _FORTIFY_SOURCE is undefined first:
# a compiler that defines it already would warn of the redefinition, and warnings may be errors.
option(ZIRK_HARDEN "Build with -D_FORTIFY_SOURCE=2, -fstack-protector-strong and full RELRO" OFF)
if(ZIRK_HARDEN)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    if(NOT WIN32)
      add_link_options(LINKER:-z,relro LINKER:-z,now)
    endif()
  else()
    message(WARNING "ZIRK_HARDEN is for GCC and Clang; this ${CMAKE_CXX_COMPILER_ID} build is not hardened")
  endif()
endif()

# Coverage-guided fuzzing (fuzz/): every object is instrumented for libFuzzer's coverage and the sanitizers;
# only the fuzz targets link libFuzzer itself (see zirk_fuzz_target in fuzz/CMakeLists.txt).
option(ZIRK_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(ZIRK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZIRK_FUZZ needs clang (libFuzzer); this is ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own code only; third-party headers come in as system includes.
function(zirk_target_settings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${ZIRK_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow $<$<BOOL:${ZIRK_WERROR}>:-Werror>)
  endif()
endfunction()

# Test programs stay beside their sources' build folder, out of bin/ where the programs are.
function(zirk_test_target target)
  zirk_target_settings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # A static Qt links only the system's own platform plugin; the tests run on the offscreen one.
  if(TARGET Qt6::QOffscreenIntegrationPlugin)
    get_target_property(qt_core_type Qt6::Core TYPE)
    if(qt_core_type STREQUAL "STATIC_LIBRARY")
      qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    endif()
  endif()
endfunction()
