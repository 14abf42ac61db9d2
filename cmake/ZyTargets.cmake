# How ctest runs the cases of each test program: 0, one ctest entry and one process per case (so
# `ctest -R Suite.Case` picks one); N, entries of about N cases each, one process per entry, through
# GoogleTest's sharding. A Qt test process takes about 0.15 s of CPU to start and end, mostly
# loading Qt and the libraries under it, a GL one about half a second (Mesa's llvmpipe and LLVM):
# thousands of one-case processes paid that over and over. CI shards (tools/build with CI=true).
set(ZY_TEST_SHARDS 0 CACHE STRING "Cases per ctest entry (0: one entry per case)")
if(NOT ZY_TEST_SHARDS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "ZY_TEST_SHARDS must be a number of cases (0: one entry per case), not ${ZY_TEST_SHARDS}")
endif()

# What ctest runs for a sharded program (zy_shard_* set before it): the program's entries, each with
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX. Each entry may take the two minutes of one case plus
# 10 s for each other case.
set(ZY_SHARDS_SCRIPT [=[
if(NOT EXISTS "${zy_shard_program}")
  add_test("${zy_shard_name}_NOT_BUILT" "${zy_shard_name}_NOT_BUILT")
  return()
endif()
set(zy_shard_count_file "${CMAKE_CURRENT_LIST_FILE}.count")
if(NOT EXISTS "${zy_shard_count_file}" OR NOT "${zy_shard_count_file}" IS_NEWER_THAN "${zy_shard_program}")
  execute_process(COMMAND "${zy_shard_program}" --gtest_list_tests WORKING_DIRECTORY "${zy_shard_dir}"
    TIMEOUT 60 OUTPUT_VARIABLE zy_shard_list ERROR_VARIABLE zy_shard_list RESULT_VARIABLE zy_shard_result)
  if(NOT zy_shard_result EQUAL 0)
    message(FATAL_ERROR "${zy_shard_program} --gtest_list_tests failed (${zy_shard_result}):\n${zy_shard_list}")
  endif()
  # Cases are the indented lines of the list.
  string(REGEX MATCHALL "\n  " zy_shard_lines "\n${zy_shard_list}")
  list(LENGTH zy_shard_lines zy_shard_count)
  file(WRITE "${zy_shard_count_file}" "${zy_shard_count}")
endif()
file(READ "${zy_shard_count_file}" zy_shard_count)
math(EXPR zy_shard_total "(${zy_shard_count} + ${zy_shard_cases} - 1) / ${zy_shard_cases}")
if(zy_shard_total LESS 1)
  set(zy_shard_total 1)
endif()
math(EXPR zy_shard_largest "(${zy_shard_count} + ${zy_shard_total} - 1) / ${zy_shard_total}")
math(EXPR zy_shard_timeout "120 + 10 * ${zy_shard_largest}")
math(EXPR zy_shard_last "${zy_shard_total} - 1")
foreach(zy_shard_index RANGE ${zy_shard_last})
  math(EXPR zy_shard_number "${zy_shard_index} + 1")
  set(zy_shard_test "${zy_shard_name}.${zy_shard_number}of${zy_shard_total}")
  add_test("${zy_shard_test}" "${zy_shard_program}")
  set_tests_properties("${zy_shard_test}" PROPERTIES WORKING_DIRECTORY "${zy_shard_dir}"
    LABELS "${zy_shard_labels}" TIMEOUT ${zy_shard_timeout} ENVIRONMENT
    "ZY_BIN_DIR=${zy_shard_bin_dir};GTEST_TOTAL_SHARDS=${zy_shard_total};GTEST_SHARD_INDEX=${zy_shard_index}")
endforeach()
]=])

# zy_add_gtest(<name> SOURCES <files...> LIBS <targets...> [GL] [QT] [PER_CASE] [LABELS <labels...>])
#   A GoogleTest program registered with ctest.
#   QT: links the shared test main that creates a QApplication on the offscreen platform.
#   GL: the test needs an OpenGL context: its QApplication uses the X display (Xvfb), label "gl".
#   PER_CASE: one entry per case even where ZY_TEST_SHARDS groups them, for cases that need a
#   process of their own.
function(zy_add_gtest name)
  cmake_parse_arguments(T "GL;QT;PER_CASE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock)
  if(NOT ZY_TEST_OPT STREQUAL "build")
    target_compile_options(${name} PRIVATE -O${ZY_TEST_OPT})  # after the build type's level, so it wins
  endif()
  if(T_GL)
    target_link_libraries(${name} PRIVATE ZyTestMainGL)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE ZyTestMain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(labels ${T_LABELS})
  if(T_GL)
    list(APPEND labels gl)
  else()
    list(APPEND labels unit)
  endif()
  set(raw_labels ${labels})
  string(REPLACE ";" "\\;" labels "${labels}")
  add_dependencies(${name} zy_resources)
  if(ZY_TEST_SHARDS GREATER 0 AND NOT T_PER_CASE)
    # Like gtest_discover_tests' PRE_TEST mode: ctest runs this file when it starts, which counts
    # the cases (again only after a rebuild) and adds the entries.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT "set(zy_shard_program [==[$<TARGET_FILE:${name}>]==])
set(zy_shard_name [==[${name}]==])
set(zy_shard_cases ${ZY_TEST_SHARDS})
set(zy_shard_dir [==[${CMAKE_BINARY_DIR}/tests]==])
set(zy_shard_labels [==[${raw_labels}]==])
set(zy_shard_bin_dir [==[${ZY_BIN_DIR}]==])
${ZY_SHARDS_SCRIPT}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" ENVIRONMENT "ZY_BIN_DIR=${ZY_BIN_DIR}" TIMEOUT 120)
  endif()
endfunction()

# zy_add_benchmark(<name> SOURCES <files...> LIBS <targets...>): built by default, never run by ctest.
function(zy_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# zy_add_child_dirs(): adds every sub-folder of the current folder that has a CMakeLists.txt.
function(zy_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
