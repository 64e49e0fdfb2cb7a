# wlan_fw_library(NAME SOURCES... [DEPS ...])
# One static library per firmware folder. Includes are rooted at src/, but a
# library does not see all of src/: its public include directory is a folder
# of the build tree that links only its own source folder into place
# (fw_include/<NAME>/<folder> -> src/<folder>), and it reaches the headers of
# the libraries it declares in DEPS through theirs. An include of a library
# that is not declared (a layer above, say) does not compile. Every library
# also sees the platform headers of the stand-in (sim/core/inc) and the
# register-window primitives of the hardware stand-in (sim/hw/inc).
# scripts/check-layers checks DEPS and includes against src/LAYERS.
function(wlan_fw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/fw_include/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC sim_core sim_hw ${A_DEPS})
endfunction()
# wlan_test(NAME SOURCES... LIBS... [LABEL unit|e2e])
# One GoogleTest program per folder, every test discovered by CTest so that
# each runs in a fresh process with fresh firmware state; its main
# (tests/support/test_main.cpp) also resets the firmware and the stand-ins
# between tests, so that the program runs all its tests in one process.
function(wlan_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/sim ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} sim_hw sim_core GTest::gtest Threads::Threads)
  if(fw_os IN_LIST A_LIBS)
    # The main also clears the test's platform record (tests/support/plat_ops_double.h).
    target_compile_definitions(${name} PRIVATE WLAN_TEST_PLAT_OPS=1)
  endif()
  # Under ThreadSanitizer the firmware's threads run several times slower:
  # the longest test (test_e2e's, which moves the virtual clock by 65,535 s
  # through every firing of the periodic timers) takes about 100 s there, so
  # the limit is wider.
  set(timeout 120)
  if(WLAN_TSAN)
    set(timeout 600)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
endfunction()
