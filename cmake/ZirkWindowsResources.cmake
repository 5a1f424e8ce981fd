# What Windows shows of a program (Explorer, shortcuts, the taskbar, file properties, Task Manager, the
# firewall's prompt): its icon, a version resource and an application manifest, compiled from a generated .rc
# with the toolchain's resource compiler (MinGW-w64's windres, 64 or 32 bits alike). Included for Windows
# builds only:
#
#   zirk_windows_resources(kelpra NAME Kelpra DESCRIPTION "ネットワーク通信プログラム"
#                          ICON_IMAGES kelpra-16.png kelpra-32.png kelpra-48.png kelpra-256.png)
#
# NAME is the product name and, with .exe, the original file name (as the download names the file);
# DESCRIPTION, in Japanese, is the name Task Manager and the firewall give the program. ICON_IMAGES are PNGs of
# one square icon at several sizes, relative to the calling folder; icotool (package icoutils) makes them into
# the .ico at build time, the 256 pixel one kept as PNG inside it. VERSION is the project's unless given (a
# program built in a project of its own, such as one of the other bitness, gives the toolkit's).

enable_language(RC)

find_program(ZIRK_ICOTOOL icotool DOC "icotool of icoutils, which makes the programs' .ico files")
if(NOT ZIRK_ICOTOOL)
  message(FATAL_ERROR "icotool not found: the Windows programs' icons need it (Debian: icoutils)")
endif()

# The copyright line of the licence, so that the two never disagree.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE zirk_copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
string(REPLACE "(c)" "©" ZIRK_WINDOWS_COPYRIGHT "${zirk_copyright_line}")
# The maker of the programs, as the Debian packages name it.
set(ZIRK_WINDOWS_COMPANY "The ZIRK-Q7 toolkit authors")

set(ZIRK_WINDOWS_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/windows-resources.rc.in)
set(ZIRK_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows-program.manifest)

function(zirk_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION;VERSION" "ICON_IMAGES")
  if(NOT arg_NAME OR NOT arg_DESCRIPTION OR NOT arg_ICON_IMAGES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zirk_windows_resources(${target} NAME name DESCRIPTION text ICON_IMAGES png... [VERSION v])")
  endif()
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(icon ${dir}/${target}.ico)

  # A PNG's width is in its header; an icon of 256 pixels goes into the .ico as PNG, as Windows expects it.
  set(images)
  set(sources)
  foreach(image IN LISTS arg_ICON_IMAGES)
    get_filename_component(image ${image} ABSOLUTE)
    file(READ ${image} width OFFSET 16 LIMIT 4 HEX)
    math(EXPR width "0x${width}")
    if(width GREATER_EQUAL 256)
      list(APPEND images --raw=${image})
    else()
      list(APPEND images ${image})
    endif()
    list(APPEND sources ${image})
  endforeach()
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${ZIRK_ICOTOOL} --create --output=${icon} ${images}
                     DEPENDS ${sources}
                     COMMENT "Icon of ${arg_NAME}.exe"
                     VERBATIM)

  # The four numbers of the fixed version and its text; a version of fewer parts is padded with zeros.
  string(REPLACE "." ";" parts "${arg_VERSION}.0.0.0")
  list(SUBLIST parts 0 4 parts)
  list(JOIN parts "," ZIRK_RC_VERSION_NUMBERS)
  set(ZIRK_RC_VERSION ${arg_VERSION})
  set(ZIRK_RC_NAME ${arg_NAME})
  string(REPLACE "\"" "\"\"" ZIRK_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(ZIRK_RC_ICON ${icon})
  set(ZIRK_RC_MANIFEST ${ZIRK_WINDOWS_MANIFEST})
  set(rc ${dir}/${target}.rc)
  configure_file(${ZIRK_WINDOWS_RESOURCE_TEMPLATE} ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${ZIRK_WINDOWS_MANIFEST}")

  # An object library of its own: the program's compiler flags (warnings, Qt's options) are not the resource
  # compiler's.
  add_library(${target}_resources OBJECT ${rc})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_resources>)
  # Visual C++'s linker would add a manifest of its own beside ours.
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
