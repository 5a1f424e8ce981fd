# The Qt of a Windows build made on Linux: the static Qt that scripts/qt-windows builds from Debian's source
# into a cache outside the clone, or another one given as ZIRK_QT_WINDOWS_PREFIX. Without one, Zirkconf's
# windows and Kelpra are left out and everything else builds as before.

set(ZIRK_QT_WINDOWS_PREFIX "" CACHE PATH "Qt for Windows for the windows (default: the one scripts/qt-windows built)")
set(zirk_qt_prefix "${ZIRK_QT_WINDOWS_PREFIX}")
if(NOT zirk_qt_prefix)
  # --find only looks: it prints the cache's prefix when that Qt is complete and builds nothing.
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/qt-windows --find
                  OUTPUT_VARIABLE zirk_qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE zirk_qt_found)
  if(NOT zirk_qt_found EQUAL 0)
    set(zirk_qt_prefix "")
  endif()
endif()

if(NOT zirk_qt_prefix)
  message(STATUS "No Qt for Windows (scripts/qt-windows builds it): Zirkconf's windows and Kelpra are left out")
  # Normal variables: option() then keeps them, and a later run with Qt builds the windows by default.
  set(ZIRK_WITH_ZIRKCONF OFF)
  set(ZIRK_WITH_KELPRA OFF)
  return()
endif()
if(NOT EXISTS ${zirk_qt_prefix}/lib/cmake/Qt6/Qt6Config.cmake)
  message(FATAL_ERROR "${zirk_qt_prefix} holds no Qt 6 (lib/cmake/Qt6/Qt6Config.cmake is missing)")
endif()
message(STATUS "Qt for Windows: ${zirk_qt_prefix}")
# The toolchain searches only below its roots; the host's Qt tools (moc, rcc) are found by Qt itself.
list(APPEND CMAKE_FIND_ROOT_PATH ${zirk_qt_prefix})
# Found here, at the top: a static Qt's libraries refer to its target Qt6::Platform, which then exists for
# every folder that links them (the benchmarks too), not only below those that ask for Qt.
set(zirk_qt_components Widgets Network)
if(BUILD_TESTING)
  list(APPEND zirk_qt_components Test)
endif()
find_package(Qt6 REQUIRED COMPONENTS ${zirk_qt_components})

# Qt is LGPL and linked statically: its licence texts go with each program built against it.
set(ZIRK_QT_WINDOWS_LICENSES ${zirk_qt_prefix}/licenses)
function(zirk_install_qt_licenses component)
  if(EXISTS ${ZIRK_QT_WINDOWS_LICENSES})
    install(DIRECTORY ${ZIRK_QT_WINDOWS_LICENSES}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}/qt
            COMPONENT ${component})
  else()
    message(WARNING "${ZIRK_QT_WINDOWS_LICENSES} is missing: ${component} is installed without Qt's licence texts")
  endif()
endfunction()

# Qt's own Japanese texts (message box buttons, edit menus): a static Qt holds no translations, so Debian's
# catalog of the same Qt version (package qt6-translations-l10n) is built into the library of each window
# program, and so into the program and its tests, as the Qt resource :/qt/translations/qtbase_ja.qm, where
# the programs look first: a program copied alone keeps its Japanese menus.
find_file(ZIRK_QT_WINDOWS_TRANSLATION qtbase_ja.qm PATHS ${QT_HOST_PATH}/share/qt6/translations
          /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "Qt's Japanese translation given to the Windows programs")
if(NOT ZIRK_QT_WINDOWS_TRANSLATION)
  message(WARNING "qtbase_ja.qm not found (package qt6-translations-l10n): the windows keep Qt's English texts")
endif()
function(zirk_embed_qt_translation target)
  if(NOT ZIRK_QT_WINDOWS_TRANSLATION)
    return()
  endif()
  get_filename_component(folder ${ZIRK_QT_WINDOWS_TRANSLATION} DIRECTORY)
  # Compressed: rcc's default threshold wants a file to shrink by 70 %, and the catalog shrinks by two thirds.
  qt_add_resources(${target} zirk_qt_translation PREFIX /qt/translations BASE ${folder}
                   FILES ${ZIRK_QT_WINDOWS_TRANSLATION} OPTIONS --threshold 10)
endfunction()
