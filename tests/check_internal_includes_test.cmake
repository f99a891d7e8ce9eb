cmake_minimum_required(VERSION 3.25)

# cmake -P script: runs CHECKER (check_internal_includes.cmake) on small
# source trees written under WORK_DIR and fails when it lets an include of
# another library's internal header through, flags an allowed one, or does
# not name the offending file and header.

if(NOT DEFINED CHECKER OR NOT DEFINED WORK_DIR)
  message(FATAL_ERROR "check_internal_includes_test: CHECKER and WORK_DIR are needed")
endif()

# Writes each "path|text" of ARGN into a fresh tree `name`.
function(write_tree name)
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 text)
    file(WRITE "${WORK_DIR}/${name}/${path}" "${text}\n")
  endforeach()
endfunction()

# Runs the checker on tree `name`; fails unless it passes (EXPECT "pass") or
# fails naming every "file: header" of ARGN (EXPECT "fail").
function(expect_check name expect)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${WORK_DIR}/${name}" -P "${CHECKER}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: the check failed on allowed includes:\n${said}")
  elseif(expect STREQUAL "fail")
    if(status EQUAL 0)
      message(SEND_ERROR "${name}: the check passed a forbidden include:\n${said}")
    endif()
    foreach(offence IN LISTS ARGN)
      string(FIND "${said}" "${offence}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${name}: the check does not name \"${offence}\":\n${said}")
      endif()
    endforeach()
  endif()
endfunction()

set(own_header "lib/internal/detail.h|#pragma once")

write_tree(allowed
  "${own_header}"
  "lib/source.cc|#include \"lib/internal/detail.h\""
  "lib/testing/fixture.h|#include  <lib/internal/detail.h>"
  "lib/internal/other.h|# include \"lib/internal/detail.h\""
  "lib/sub/part.cc|#include \"lib/internal/detail.h\""
  "app/main.cc|// #include \"lib/internal/detail.h\" is what we avoid"
  "build/generated.cc|#include \"lib/internal/detail.h\""
  "build-asan/generated.cc|#include \"lib/internal/detail.h\""
  ".hidden/copy.cc|#include \"lib/internal/detail.h\"")
expect_check(allowed pass)

write_tree(forbidden
  "${own_header}"
  "app/main.cc|#include \"lib/internal/detail.h\""
  "app/view.h|#include <lib/internal/detail.h>"
  "library/near.cc|#include \"lib/internal/detail.h\""
  "tests/support/helper.cc|#include \"lib/internal/detail.h\"")
expect_check(forbidden fail
  "app/main.cc: lib/internal/detail.h"
  "app/view.h: lib/internal/detail.h"
  "library/near.cc: lib/internal/detail.h"
  "tests/support/helper.cc: lib/internal/detail.h")

write_tree(nested
  "outer/inner/internal/detail.h|#pragma once"
  "outer/inner/use.cc|#include \"outer/inner/internal/detail.h\""
  "outer/sibling/use.cc|#include \"outer/inner/internal/detail.h\"")
expect_check(nested fail "outer/sibling/use.cc: outer/inner/internal/detail.h")

# A library under an include root of its own: host/ravik/part/... is
# included as ravik/part/..., and belongs to host/ravik/part.
write_tree(rooted
  "host/ravik/part/internal/detail.h|#pragma once"
  "host/ravik/part/use.cc|#include \"ravik/part/internal/detail.h\""
  "ravik/part/use.cc|#include \"ravik/part/internal/detail.h\"")
expect_check(rooted fail "ravik/part/use.cc: ravik/part/internal/detail.h")
file(READ "${WORK_DIR}/rooted/host/ravik/part/use.cc" own_use)
write_tree(rooted_own
  "host/ravik/part/internal/detail.h|#pragma once"
  "host/ravik/part/use.cc|${own_use}")
expect_check(rooted_own pass)

file(REMOVE_RECURSE "${WORK_DIR}")
