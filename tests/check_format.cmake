cmake_minimum_required(VERSION 3.25)

# cmake -P script: fails when a C++ file under ROOT is not laid out as the
# .clang-format beside it says, naming each such file. CLANG_FORMAT is the
# program to ask; without it the check fails too (it would see nothing).
# Hidden folders, node_modules and build trees (build*) are not looked at.

if(NOT DEFINED ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "check_format: ROOT must name the source tree")
endif()
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "check_format: clang-format was not found (scripts/setup installs it)")
endif()
if(NOT EXISTS "${ROOT}/.clang-format")
  message(FATAL_ERROR "check_format: ${ROOT}/.clang-format is missing")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/source_files.cmake")
source_files(sources "${ROOT}" "" "*.h" "*.cc")
if(NOT sources)
  message(FATAL_ERROR "check_format: no C++ file found under ${ROOT}")
endif()

# One run for all files; each place out of style is reported as
# "<file>:<line>:<column>: error: code should be clang-formatted".
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE reported)
set(unformatted "")
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error" places "${reported}")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${place}")
    list(APPEND unformatted "${file}")
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  if(NOT unformatted)
    message(FATAL_ERROR "check_format: clang-format failed:\n${reported}")
  endif()
endif()

list(LENGTH sources checked)
if(unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "Files not formatted as .clang-format says:\n  ${listed}\n"
                      "Format them with: clang-format -i <file>")
endif()
message(STATUS "${checked} files checked; all are formatted")
