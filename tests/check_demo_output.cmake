cmake_minimum_required(VERSION 3.25)

# cmake -P script: runs DEMO (scripts/demo) and fails unless it succeeds,
# its standard output is the result's JSON object and nothing else (so that
# `scripts/demo > out.json` keeps a file a program can read), and the file
# count of its summary agrees with the files it lists. What the demo said
# on standard error is shown either way.

if(NOT DEFINED DEMO)
  message(FATAL_ERROR "check_demo_output: DEMO is needed")
endif()

execute_process(COMMAND "${DEMO}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo failed (${status})")
endif()

string(STRIP "${out}" result)
string(JSON result_type ERROR_VARIABLE json_error TYPE "${result}")
if(json_error OR NOT result_type STREQUAL "OBJECT" OR NOT result MATCHES "^{.*}$")
  message(FATAL_ERROR "standard output is not one JSON object alone:\n${out}")
endif()

# "  文件：17 个，位于 <dir>" against the lines after "demo: files written under".
if(NOT err MATCHES "文件：([0-9]+) 个")
  message(FATAL_ERROR "the summary names no file count")
endif()
set(counted "${CMAKE_MATCH_1}")
string(REGEX REPLACE ".*demo: files written under [^\n]*\n" "" listing "${err}")
string(REGEX MATCHALL "(^|\n)  [^\n]+" listed "${listing}")
list(LENGTH listed listed_count)
if(NOT counted EQUAL listed_count)
  message(FATAL_ERROR "the summary counts ${counted} files, the demo lists ${listed_count}")
endif()
