# umx_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#
# One GoogleTest executable, each of its cases a CTest entry of its own,
# named NAME.Suite.Case (gtest_discover_tests, when the tests run), so that
# a failure names its case and cases run in parallel.  They run in the
# executable's scratch folder under the build tree; the test support finds
# umx, the add-on and umlautix in the build's bin folder.
#
# The executables of the tests labelled "threads" are listed in
# tests/threads_tests.txt of the build folder, for tests/run_tsan.sh,
# which builds those alone.
find_package(GTest REQUIRED)
include(GoogleTest)

set_property(GLOBAL PROPERTY UMX_THREADS_TESTS "")

function(umx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} umx_testsupport GTest::gtest GTest::gtest_main)
  set(work ${CMAKE_BINARY_DIR}/test-work/${name})
  file(MAKE_DIRECTORY ${work})
  # The test support knows the build's folders (UMX_BIN, UMX_SOURCE) by
  # itself: a list in a property would not reach the discovered tests.
  set(properties TIMEOUT 600)
  if(T_LABELS)
    list(LENGTH T_LABELS labels)
    if(labels GREATER 1)
      message(FATAL_ERROR "umx_add_test(${name}): one label at most")
    endif()
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${work}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY UMX_THREADS_TESTS ${name})
  endif()
endfunction()

# After every umx_add_test: writes the list of the threads tests.
function(umx_write_threads_tests)
  get_property(tests GLOBAL PROPERTY UMX_THREADS_TESTS)
  list(JOIN tests "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/tests/threads_tests.txt "${lines}\n")
endfunction()
