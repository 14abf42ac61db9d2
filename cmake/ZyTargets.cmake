# zy_add_gtest(<name> SOURCES <files...> LIBS <targets...> [GL] [QT] [LABELS <labels...>])
#   A GoogleTest program registered with ctest.
#   QT: links the shared test main that creates a QApplication on the offscreen platform.
#   GL: the test needs an OpenGL context: its QApplication uses the X display (Xvfb), label "gl".
function(zy_add_gtest name)
  cmake_parse_arguments(T "GL;QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
  string(REPLACE ";" "\\;" labels "${labels}")
  add_dependencies(${name} zy_resources)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" ENVIRONMENT "ZY_BIN_DIR=${ZY_BIN_DIR}" TIMEOUT 120)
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
