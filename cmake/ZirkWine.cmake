# The tests of a Windows build made on Linux: GoogleTest built from its sources with the cross compiler
# (Debian: googletest), and every test program run under wine (Debian: wine, wine64) in a prefix of the
# build's own. The tests are listed when ctest starts; the build only makes the prefix, when wine is there.

set(ZIRK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the cross compiler")
if(NOT EXISTS ${ZIRK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "The tests of a cross build need GoogleTest's sources in ${ZIRK_GTEST_SOURCE_DIR} "
                      "(Debian: googletest); -DBUILD_TESTING=OFF builds without the tests")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${ZIRK_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # GTest::gtest_main

find_program(ZIRK_WINE wine)
if(NOT ZIRK_WINE)
  message(WARNING "wine not found: this build's tests cannot run here (Debian: wine, wine64)")
endif()
set(ZIRK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(ZIRK_WINE_QT_FONTDIR /usr/share/fonts/opentype/ipafont-gothic
    CACHE PATH "Fonts of the Qt tests on the offscreen platform under wine (Debian: fonts-ipafont-gothic)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
if(ZIRK_WINE)
  # Making the prefix takes some seconds: the build does it beside the compiler, not a test under its timeout.
  add_custom_command(OUTPUT ${ZIRK_WINE_PREFIX}.stamp
                     COMMAND ${PROJECT_BINARY_DIR}/wine-run --prepare
                     COMMAND ${CMAKE_COMMAND} -E touch ${ZIRK_WINE_PREFIX}.stamp
                     COMMENT "Making the wine prefix for the tests")
  add_custom_target(wine_prefix ALL DEPENDS ${ZIRK_WINE_PREFIX}.stamp)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Every test needs the wine server; when the last has run, the server and wine's services end with it.
add_test(NAME wine.stop COMMAND ${PROJECT_BINARY_DIR}/wine-run --stop)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
set(ZIRK_GTEST_PROPERTIES FIXTURES_REQUIRED wine)

# The windows' Qt tests run under wine like the others, in wine's default code page and in the Japanese one
# (zirk_add_qt_test); OFF leaves them built but not run.
option(ZIRK_WINE_QT_TESTS "Run the Qt tests of the windows under wine" ON)
