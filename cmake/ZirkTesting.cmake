# One way to register tests, so that every test gets the same treatment:
#
#   zirk_add_gtest(<target> LABEL <program> [PREFIX <prefix>] [TIMEOUT <seconds>] [DISCOVERY_TIMEOUT <seconds>]
#                  [LSAN_SUPPRESSIONS <file>] [ENVIRONMENT <VAR=value>...])
#       a GoogleTest program: one ctest per test case, named <prefix><Suite>.<Case> (prefix default
#       "<target>.")
#   zirk_add_qt_test(<target> LABEL <program> [NAME <ctest name>] [TIMEOUT <seconds>] [JAPANESE_CODE_PAGE]
#                    [WINDOWS_PLATFORM] [LSAN_SUPPRESSIONS <file>] [ENVIRONMENT <VAR=value>...])
#       a Qt Test program: one ctest (default name: the target's), on the offscreen platform; under wine
#       with JAPANESE_CODE_PAGE a second one, <name>.cp932, in the Japanese code page, and with
#       WINDOWS_PLATFORM one more, <name>.windows, on Qt's own windows platform with the fonts and metrics
#       the programs really get there (wine draws it on no screen)
#   zirk_add_script_test(<name> LABEL <program> COMMAND <script> [<argument>...] [TIMEOUT <seconds>]
#                        [ENVIRONMENT <VAR=value>...])
#       a check written as a script, run on the build machine; it ends with status 77 to be counted as
#       skipped when a tool it needs is missing here
#
# The first two take an executable target already made, give it the house warnings and its folder, link the shared
# test support, and give every test: the label of its program (`ctest -L morvik`), a timeout (default 120 s),
# a home and XDG folders of its own made when it starts (zirk-test-run), and under ZIRK_SANITIZE the
# sanitizers' options with the program's LeakSanitizer suppressions. A cross build's tests run under its
# emulator, after the wine prefix's fixture.

set(ZIRK_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may take before ctest ends it")

set(ZIRK_TEST_RUN "")
if(CMAKE_HOST_UNIX)
  set(ZIRK_TEST_HOMES ${PROJECT_BINARY_DIR}/test-homes)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zirk-test-run.in ${PROJECT_BINARY_DIR}/zirk-test-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(ZIRK_TEST_RUN ${PROJECT_BINARY_DIR}/zirk-test-run)
endif()

# What every test gets: in `properties` its ctest properties, in `environment` the variables it runs with.
function(_zirk_test_settings properties environment)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "LABEL;TIMEOUT;LSAN_SUPPRESSIONS" "ENVIRONMENT")
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "a test needs LABEL <program>")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${ZIRK_TEST_TIMEOUT})
  endif()
  set(variables ${ARG_ENVIRONMENT})
  if(ZIRK_SANITIZE)
    list(APPEND variables "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
                          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    if(ARG_LSAN_SUPPRESSIONS)
      list(APPEND variables "LSAN_OPTIONS=suppressions=${ARG_LSAN_SUPPRESSIONS}")
    endif()
  endif()
  set(${properties} LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} PARENT_SCOPE)
  set(${environment} "${variables}" PARENT_SCOPE)
endfunction()

# Registers the test program `target`: warnings, its folder, the shared support; every test of it runs through
# zirk-test-run (before the emulator of a cross build) with the environment it needs. Gives the properties
# for its tests in `out`, the variables they run with in `out_environment`.
function(_zirk_test_program target out out_environment)
  zirk_test_target(${target})
  target_link_libraries(${target} PRIVATE zirk_test_support)
  _zirk_test_settings(properties environment ${ARGN})
  list(APPEND properties ${ZIRK_GTEST_PROPERTIES})
  if(ZIRK_TEST_RUN)
    # The launcher sets the environment: the test properties of gtest_discover_tests cannot carry a list.
    # From CMake 3.29 on, CROSSCOMPILING_EMULATOR is used on a native build only while policy CMP0158 is OLD:
    # raising the minimum version would silently drop the launcher and let the tests into the user's home.
    # TEST_LAUNCHER comes before every test program (and its emulator) whatever the policy; older versions
    # have only the emulator, which they put before every test program of any build.
    set(launcher ${ZIRK_TEST_RUN} ${environment} --)
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
      set_target_properties(${target} PROPERTIES TEST_LAUNCHER "${launcher}")
    else()
      set(emulator ${launcher} ${CMAKE_CROSSCOMPILING_EMULATOR})
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    endif()
  elseif(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  set(${out} "${properties}" PARENT_SCOPE)
  set(${out_environment} "${environment}" PARENT_SCOPE)
endfunction()

function(zirk_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;PREFIX;TIMEOUT;DISCOVERY_TIMEOUT;LSAN_SUPPRESSIONS"
                        "ENVIRONMENT")
  if(NOT DEFINED ARG_PREFIX)
    set(ARG_PREFIX "${target}.")
  endif()
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 60)
  endif()
  _zirk_test_program(${target} properties environment LABEL "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
                     LSAN_SUPPRESSIONS "${ARG_LSAN_SUPPRESSIONS}" ENVIRONMENT ${ARG_ENVIRONMENT})
  gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
                       PROPERTIES ${properties})
endfunction()

function(zirk_add_qt_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "JAPANESE_CODE_PAGE;WINDOWS_PLATFORM" "LABEL;NAME;TIMEOUT;LSAN_SUPPRESSIONS"
                        "ENVIRONMENT")
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  _zirk_test_program(${target} properties environment LABEL "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
                     LSAN_SUPPRESSIONS "${ARG_LSAN_SUPPRESSIONS}"
                     ENVIRONMENT QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  if(ZIRK_TEST_RUN)
    # Spelled out rather than left to the target's launcher: a test whose command is a target gets it only
    # by the rules above, which depend on the CMake version.
    add_test(NAME ${ARG_NAME} COMMAND ${ZIRK_TEST_RUN} ${environment} -- ${CMAKE_CROSSCOMPILING_EMULATOR}
                                      $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${target})
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES ${properties})
  set(names ${ARG_NAME})
  if(ARG_JAPANESE_CODE_PAGE AND CMAKE_CROSSCOMPILING AND WIN32 AND ZIRK_TEST_RUN)
    # Once more in the Japanese code page 932, which wine takes from the locale ja_JP.UTF-8
    # (scripts/setup-locale); without that locale the cases that need it say so and are skipped.
    _zirk_test_settings(cp932_properties cp932_environment LABEL "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
                        ENVIRONMENT QT_QPA_PLATFORM=offscreen LC_ALL=ja_JP.UTF-8 ${ARG_ENVIRONMENT})
    add_test(NAME ${ARG_NAME}.cp932 COMMAND ${ZIRK_TEST_RUN} ${cp932_environment} -- ${CMAKE_CROSSCOMPILING_EMULATOR}
                                            $<TARGET_FILE:${target}>)
    set_tests_properties(${ARG_NAME}.cp932 PROPERTIES ${cp932_properties} ${ZIRK_GTEST_PROPERTIES})
    list(APPEND names ${ARG_NAME}.cp932)
  endif()
  if(ARG_WINDOWS_PLATFORM AND CMAKE_CROSSCOMPILING AND WIN32 AND ZIRK_TEST_RUN)
    # Text measured with GDI's whole-pixel advances and the fonts wine offers, not FreeType's offscreen ones.
    _zirk_test_settings(windows_properties windows_environment LABEL "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
                        ENVIRONMENT QT_QPA_PLATFORM=windows ${ARG_ENVIRONMENT})
    add_test(NAME ${ARG_NAME}.windows COMMAND ${ZIRK_TEST_RUN} ${windows_environment} --
                                              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
    set_tests_properties(${ARG_NAME}.windows PROPERTIES ${windows_properties} ${ZIRK_GTEST_PROPERTIES})
    list(APPEND names ${ARG_NAME}.windows)
  endif()
  if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT ZIRK_WINE_QT_TESTS)
    message(STATUS "${ARG_NAME}: not run under wine (-DZIRK_WINE_QT_TESTS=OFF)")
    set_tests_properties(${names} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

function(zirk_add_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;TIMEOUT" "COMMAND;ENVIRONMENT")
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "the test ${name} needs COMMAND <script>")
  endif()
  _zirk_test_settings(properties environment LABEL "${ARG_LABEL}" TIMEOUT "${ARG_TIMEOUT}"
                      ENVIRONMENT ${ARG_ENVIRONMENT})
  if(ZIRK_TEST_RUN)
    add_test(NAME ${name} COMMAND ${ZIRK_TEST_RUN} ${environment} -- ${ARG_COMMAND})
  else()
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    if(environment)
      list(APPEND properties ENVIRONMENT "${environment}")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES ${properties} SKIP_RETURN_CODE 77)
endfunction()
