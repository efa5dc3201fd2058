# Test programs (those linking the test framework) compile their own
# sources at -O1: their code checks results rather than computes them, and
# optimising it at the firmware's level was a large share of every build's
# time (docs/performance.md). The firmware archives they link keep their
# level, and so does a test program that carries the execution hook: its
# own code runs as firmware and is charged as it compiles.
# Under the sanitizers GCC's flow analysis of -O1 code reports bounds and
# lengths in the standard library's inlined code that it cannot follow
# through the instrumentation (a memset of SIZE_MAX - 12 bytes in a
# vector's fill, a "%d" that might not fit 8 bytes), as it reports
# maybe-uninitialized (CMakeLists.txt): the plain build, which compiles the
# same test code at -O1, keeps these warnings.
set(ZIV_TEST_SANITIZED_WARNINGS -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds
    -Wno-format-truncation -Wno-restrict)

function(ziv_test_programs_level)
  # Every target of the tree (cmake/ZivHostObjects.cmake's walk, defined by
  # the time this deferred call runs).
  _ziv_host_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT ("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs) OR "${options}" MATCHES "-fplugin=")
      continue()
    endif()
    if(NOT "-O1" IN_LIST options)
      target_compile_options(${t} PRIVATE -O1)
    endif()
    if(ZIV_SANITIZE OR ZIV_SANITIZE_UNDEFINED OR ZIV_TSAN)
      target_compile_options(${t} PRIVATE ${ZIV_TEST_SANITIZED_WARNINGS})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ziv_test_programs_level)
