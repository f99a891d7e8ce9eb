cmake_minimum_required(VERSION 3.25)

# cmake -P script: fails when a source file under ROOT includes a header from
# another library's internal/ folder. A header "<lib>/internal/<name>" belongs
# to the library folder <lib> (or <root>/<lib> for a library whose headers sit
# under an include root <root> of its own); only files under <lib>/ (its sources, its
# tests, its testing/ support) may include it. Every folder of ROOT is looked
# at except hidden ones, node_modules, build trees (build*) and bench/, whose
# programs time the libraries' inner steps as their tests do. Each offence
# is named as "<file>: <header>", paths relative to ROOT.

if(NOT DEFINED ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "check_internal_includes: ROOT must name the source tree")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/source_files.cmake")
source_files(sources "${ROOT}" "^bench$" "*.h" "*.hh" "*.hpp" "*.c" "*.cc" "*.cpp" "*.cxx")

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/internal/[^>\"]*)[>\"]")
set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS "${ROOT}/${source}" lines REGEX "${include_pattern}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${include_pattern}.*" "\\1" header "${line}")
    # A library with an include root of its own (host/ravik/... included
    # as ravik/...) keeps the header one folder down: the owner is the
    # folder that holds the file.
    set(location "${header}")
    if(NOT EXISTS "${ROOT}/${header}")
      file(GLOB held_in RELATIVE "${ROOT}" "${ROOT}/*/${header}")
      if(held_in)
        list(GET held_in 0 location)
      endif()
    endif()
    string(REGEX REPLACE "/internal/.*" "" owner "${location}")
    string(FIND "${source}" "${owner}/" position)
    if(NOT position EQUAL 0)
      list(APPEND offences "${source}: ${header}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR "Files that include another library's internal header:\n  ${listed}\n"
                      "Give what they need a public header of that library instead.")
endif()
message(STATUS "${checked} files checked; none includes another library's internal header")
