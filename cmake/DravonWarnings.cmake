function(dravon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(DRAVON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One executable per source file: name_of_file -> target, registered with CTest.
function(dravon_add_test_dir dir label)
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  foreach(src IN LISTS _tests)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE dravon_control GTest::gtest GTest::gmock GTest::gtest_main Qt6::Test ${ARGN})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    dravon_warnings(${name})
    # Widget tests draw offscreen: no display needed, none touched.
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} ENVIRONMENT QT_QPA_PLATFORM=offscreen
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
