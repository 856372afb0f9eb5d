# bramble_test(NAME SOURCES... [LIBS ...]): one GoogleTest program, registered
# with CTest as one test. In the win32 build CTest runs it under Wine.
if(BRAMBLE_WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's Notification needs std::mutex, which the win32 thread model
  # lacks; a polling one is forced in ahead of its headers.
  target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/gtest-mingw-notification.h)
  # Newer googletest sources define these aliases themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

function(bramble_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# bramble_fuzz(NAME SOURCES... [LIBS ...] CORPUS DIR): one libFuzzer target,
# built only with BRAMBLE_FUZZ (the sanitized clang build). Its CTest entry is
# a smoke run: the seeds in DIR, then BRAMBLE_FUZZ_SECONDS of fuzzing; new
# inputs go to the build folder. Its sources and seed folder are checked in
# every build, so that a renamed file fails the configuration everywhere.
function(bramble_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  foreach(source ${F_SOURCES})
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "bramble_fuzz(${name}): no source file '${path}'")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY "${F_CORPUS}")
    message(FATAL_ERROR "bramble_fuzz(${name}): no seed folder '${F_CORPUS}'")
  endif()
  if(NOT BRAMBLE_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
           COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${BRAMBLE_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${F_CORPUS}'")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
