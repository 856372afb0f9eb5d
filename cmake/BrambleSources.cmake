# bramble_collect_sources(SOURCES SYSTEM_LIBRARIES library...): appends to the
# variable SOURCES the source files (absolute paths) of the listed library
# targets, and to SYSTEM_LIBRARIES the system libraries they link, each once.
# The small Windows programs (setup.exe, uninst.exe) compile the libraries'
# sources themselves with their own size flags, so that the libraries stay as
# the tests and tools want them.
function(bramble_collect_sources sources_var libraries_var)
  set(sources_out ${${sources_var}})
  set(libraries_out ${${libraries_var}})
  foreach(library ${ARGN})
    get_target_property(directory ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${directory}/${source})
      endif()
      list(APPEND sources_out ${source})
    endforeach()
    get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links})
      if(link AND NOT TARGET ${link})
        list(APPEND libraries_out ${link})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources_out)
  if(libraries_out)
    list(REMOVE_DUPLICATES libraries_out)
  endif()
  set(${sources_var} ${sources_out} PARENT_SCOPE)
  set(${libraries_var} ${libraries_out} PARENT_SCOPE)
endfunction()
