# Makes one compressed document of a package: cmake -DINPUT=<file> -DOUTPUT=<file.gz> [-DSCDOC=<scdoc>
# -DVERSION=<version>] -P make_doc.cmake. With SCDOC, INPUT is a man page source whose @PROJECT_VERSION@ is
# filled in and which scdoc turns into the page, kept beside OUTPUT without .gz. Compressed as Debian wants it:
# gzip -9 without a file name or time stamp (-n).
cmake_minimum_required(VERSION 3.25)

find_program(GZIP gzip REQUIRED)
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
if(SCDOC)
  file(READ "${INPUT}" source)
  set(PROJECT_VERSION "${VERSION}")
  string(CONFIGURE "${source}" source @ONLY)
  file(WRITE "${plain}.scd" "${source}")
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${plain}.scd" OUTPUT_FILE "${plain}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scdoc could not convert ${INPUT}")
  endif()
else()
  configure_file("${INPUT}" "${plain}" COPYONLY)
endif()
execute_process(COMMAND "${GZIP}" -9 -n -c "${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${plain}")
endif()
