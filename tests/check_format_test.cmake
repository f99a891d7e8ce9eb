cmake_minimum_required(VERSION 3.25)

# cmake -P script: runs CHECKER (check_format.cmake) on small trees written
# under WORK_DIR and fails when it passes a file laid out against the style,
# names a formatted one, or passes without a clang-format to ask.

if(NOT DEFINED CHECKER OR NOT DEFINED WORK_DIR OR NOT DEFINED CLANG_FORMAT)
  message(FATAL_ERROR "check_format_test: CHECKER, WORK_DIR and CLANG_FORMAT are needed")
endif()

set(style "BasedOnStyle: Google\n")
set(formatted "int f() { return 1; }\n")
set(unformatted "int   f( ) {return 1;}\n")

function(write_tree name)
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  file(WRITE "${WORK_DIR}/${name}/.clang-format" "${style}")
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 variable)
    file(WRITE "${WORK_DIR}/${name}/${path}" "${${variable}}")
  endforeach()
endfunction()

function(expect_check name expect program)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${WORK_DIR}/${name}" "-DCLANG_FORMAT=${program}" -P "${CHECKER}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: the check failed on formatted files:\n${said}")
  elseif(expect STREQUAL "fail")
    if(status EQUAL 0)
      message(SEND_ERROR "${name}: the check passed:\n${said}")
    endif()
    foreach(named IN LISTS ARGN)
      string(FIND "${said}" "${named}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${name}: the check does not name \"${named}\":\n${said}")
      endif()
    endforeach()
  endif()
endfunction()

write_tree(tidy "lib/a.cc|formatted" "lib/a.h|formatted" "build/generated.cc|unformatted"
                "node_modules/x/y.cc|unformatted")
expect_check(tidy pass "${CLANG_FORMAT}")

write_tree(untidy "lib/a.cc|formatted" "lib/sub/b.h|unformatted" "app/c.cc|unformatted")
expect_check(untidy fail "${CLANG_FORMAT}" "lib/sub/b.h" "app/c.cc")

expect_check(tidy fail "${WORK_DIR}/no-such-clang-format" "clang-format was not found")

file(REMOVE_RECURSE "${WORK_DIR}")
