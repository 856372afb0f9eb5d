# bramble_small_program(NAME SOURCES source... LIBRARIES library...): the one
# recipe of the small Windows programs (setup.exe, uninst.exe).
#
# The program compiles the sources of the listed library targets itself, with
# their include folders and compile definitions, so that the libraries stay as
# the tests and tools want them while the program gets its own size flags:
# optimised for size across everything at link time, without exceptions or
# run-time type information (nothing in them throws), each function and
# datum in its own section so that the linker drops what nobody calls, and
# stripped. Its link map is NAME.map in the current build folder.
#
# Formats: the C++ headers turn the core's vsnprintf into mingw's own printf
# family (about 40 KB with its float formatting); the program links the
# system C library's instead (msvcrt), and compiles with BRAMBLE_MS_PRINTF so
# that every format of the printf-like functions is checked as msvcrt reads
# it: a conversion it lacks (%zu, %hhd, %jd) fails the build.
#
# Hardening: relocations kept and the dynamic-base, no-execute and
# terminal-server-aware flags set, so that the system loads the program at an
# address of its choosing. The entry point is our own (installer/winmain-
# entry.cpp): no C runtime start-up files; it restricts the DLL search first.
#
# The application manifest (cmake/small-program.manifest) goes in as resource
# 1 of type 24. Execution level requireAdministrator: the default installation
# writes below Program Files and under HKEY_LOCAL_MACHINE (the uninstall
# entry), which only an administrator may, and the uninstaller removes the
# same; asking at start beats failing half-way or being redirected to the
# user's virtual store. supportedOS Vista to 10/11, so that no compatibility
# shim for older Windows applies. DPI awareness "system": the full-screen
# window and the dialogs are laid out at start-up for the system's DPI, so
# Windows need not stretch (blur) them. Common Controls version 6: dialogs,
# buttons and the progress bar in the system's visual style.
# The code options of the small programs, also taken by the benchmark that
# times their decoder (bench/unpack): optimised for size across everything at
# link time, no exceptions or run-time type information, the stack at the
# system's 4-byte alignment (nothing here uses SSE), no frame pointer, and no
# compiler identification string in the read-only data. The link-time code
# generation runs as one unit: these programs are small, and a single
# partition leaves nothing to duplicate between units.
set(BRAMBLE_SMALL_CODE_OPTIONS -Os -flto -flto-partition=one -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-ident)

function(bramble_small_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(sources ${arg_SOURCES})
  set(system_libraries)
  foreach(library ${arg_LIBRARIES})
    get_target_property(directory ${library} SOURCE_DIR)
    get_target_property(library_sources ${library} SOURCES)
    foreach(source ${library_sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${directory}/${source})
      endif()
      list(APPEND sources ${source})
    endforeach()
    get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links})
      if(link AND NOT TARGET ${link})
        list(APPEND system_libraries ${link})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  if(system_libraries)
    list(REMOVE_DUPLICATES system_libraries)
  endif()

  set(manifest_rc ${CMAKE_CURRENT_BINARY_DIR}/${name}-manifest.rc)
  file(WRITE ${manifest_rc} "1 24 \"${PROJECT_SOURCE_DIR}/cmake/small-program.manifest\"\n")
  set_source_files_properties(${manifest_rc} PROPERTIES OBJECT_DEPENDS
                              ${PROJECT_SOURCE_DIR}/cmake/small-program.manifest)

  add_executable(${name} WIN32 ${sources} ${manifest_rc})
  # The program's own modules run each step once per command: a function
  # called once stays a call there, which is smaller. The shared modules (the
  # archive reader and the decoders) keep their inlining, which their speed
  # needs.
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$" AND (source MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/" OR NOT IS_ABSOLUTE ${source}))
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fno-inline-functions-called-once)
    endif()
  endforeach()
  foreach(library ${arg_LIBRARIES})
    # Evaluated for the library: its own folders and definitions and those of
    # everything it links.
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE BRAMBLE_MS_PRINTF=1)
  target_link_libraries(${name} PRIVATE ${system_libraries})

  # The link-time code generation takes the same code options, except the
  # per-datum sections: given those, GCC's PE output stores zero-filled data
  # as initialised data, zeros and all, in the program file.
  set(code_options ${BRAMBLE_SMALL_CODE_OPTIONS})
  target_compile_options(${name} PRIVATE ${code_options} -ffunction-sections -fdata-sections -Werror=format)
  target_link_options(${name} PRIVATE
                      -Wl,--defsym=___mingw_vsnprintf=___ms_vsnprintf
                      -Wl,--dynamicbase,--nxcompat,--tsaware,--enable-reloc-section
                      -nostartfiles -Wl,-e,_WinMainCRTStartup
                      ${code_options} -s -Wl,--gc-sections -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
endfunction()
