# Included by the cmake -P checks of the source tree.
# source_files(<out> <root> <skipped> <glob>...): the files under <root>
# matching any <glob> ("*.cc"), as paths relative to <root>, sorted. Hidden
# top folders, node_modules, build trees (build*) and the top folders whose
# names match the regular expression <skipped> (empty: none) are not looked
# at, nor are top folders reached through a symlink.
function(source_files out root skipped)
  file(GLOB top_entries RELATIVE "${root}" "${root}/*")
  set(found "")
  foreach(entry IN LISTS top_entries)
    if(NOT IS_DIRECTORY "${root}/${entry}" OR IS_SYMLINK "${root}/${entry}"
       OR entry MATCHES "^(\\.|build|node_modules$)" OR (skipped AND entry MATCHES "${skipped}"))
      continue()
    endif()
    set(patterns "")
    foreach(glob IN LISTS ARGN)
      list(APPEND patterns "${root}/${entry}/${glob}")
    endforeach()
    file(GLOB_RECURSE in_entry RELATIVE "${root}" ${patterns})
    list(APPEND found ${in_entry})
  endforeach()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
