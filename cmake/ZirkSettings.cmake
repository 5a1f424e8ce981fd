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
  if(COMMAND zirk_wine_fixture_for_directory)
    get_property(deferred DIRECTORY PROPERTY ZIRK_WINE_FIXTURE_DEFERRED)
    if(NOT deferred)
      set_property(DIRECTORY PROPERTY ZIRK_WINE_FIXTURE_DEFERRED ON)
      cmake_language(DEFER CALL zirk_wine_fixture_for_directory)
    endif()
  endif()
  # A static Qt links only the system's own platform plugin; the tests run on the offscreen one.
  if(TARGET Qt6::QOffscreenIntegrationPlugin)
    get_target_property(qt_core_type Qt6::Core TYPE)
    if(qt_core_type STREQUAL "STATIC_LIBRARY")
      qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    endif()
  endif()
endfunction()
