function(dravon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(DRAVON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Test executables are one per test folder: a link per folder, not per file, and one
# precompiled header for the test framework and Qt. They are never unity sources, since each file
# keeps its own helpers in an unnamed namespace. CTest still runs every test in its own process.
# Every test source sees tests/support/QtPrinters.h before its first line, so values print
# readably when an expectation fails (and every source of a program sees the same printers).
function(dravon_test_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON UNITY_BUILD OFF)
  get_target_property(_sources ${target} SOURCES)
  list(LENGTH _sources _count)
  if(_count GREATER 1)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <QtCore/QObject> <QtCore/QString>
                              <functional> <memory> <string> <vector>
                              ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
  else()
    dravon_test_printers(${target})
  endif()
  dravon_warnings(${target})
endfunction()

# The printers alone, for a library of test helpers that links GoogleTest.
function(dravon_test_printers target)
  target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
endfunction()

# The folder's test_*.cpp files become the executable tests_<folder>.
function(dravon_add_test_dir dir label)
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  get_filename_component(_folder ${dir} NAME)
  set(name tests_${_folder})
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE dravon_control GTest::gtest GTest::gmock GTest::gtest_main Qt6::Test ${ARGN})
  dravon_test_target(${name})
  # Widget tests draw offscreen: no display needed, none touched.
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ENVIRONMENT QT_QPA_PLATFORM=offscreen
                       DISCOVERY_TIMEOUT 60)
endfunction()
