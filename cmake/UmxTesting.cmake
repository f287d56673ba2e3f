# umx_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#
# One GoogleTest executable, registered with CTest as one test.  Tests run
# in their own scratch folder under the build tree.  The environment
# variable UMX_BIN points to the folder with umx, the add-on and umlautix.
find_package(GTest REQUIRED)
include(GoogleTest)

function(umx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} umx_testsupport GTest::gtest GTest::gtest_main)
  set(work ${CMAKE_BINARY_DIR}/test-work/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "UMX_BIN=${CMAKE_BINARY_DIR}/bin;UMX_SOURCE=${CMAKE_SOURCE_DIR}"
    LABELS "${T_LABELS}"
    TIMEOUT 600)
endfunction()
