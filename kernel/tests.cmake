# Kernel unit tests sit beside the code; each links the kernel test image's
# kernel copy (always-on configuration) and boots it under the SoC.
function(ziv_kernel_test name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -Wno-unused-function)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,kernel_test_aon,ziv_kernel_testing>"
                        kernel_test_aon_config GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

# The same on another test kernel copy (kernel_test_16k: 16 KB pages). The
# sources compile against that copy's configuration; its test names carry
# the copy's name, so a case run on both copies stays two distinct tests.
function(ziv_kernel_test_on kernel name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -Wno-unused-function)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${kernel},ziv_kernel_testing_${kernel}>"
                        ${kernel}_config GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${kernel}.")
endfunction()

# The same in the SoC's parallel mode (the cores' host threads run at once):
# the sources are built with ZIV_SMP_PARALLEL, and only the cases FILTER
# names (a gtest filter) run, those whose checks hold for every
# interleaving. The tests carry the label `parallel`.
function(ziv_kernel_parallel_test_on kernel name filter)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -Wno-unused-function)
  target_compile_definitions(${name} PRIVATE ZIV_SMP_PARALLEL=1)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${kernel},ziv_kernel_testing_${kernel}>"
                        ${kernel}_config GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${kernel}.parallel." TEST_FILTER "${filter}"
                       PROPERTIES LABELS parallel)
  add_dependencies(parallel_tests ${name})
endfunction()

foreach(dir startup sched sync time irq heap workloop platform dev mbox cache rng trace vm mc crashlog syslog ioreport power mgmt gpio uart sensor shim smbus spi spmi pklog ktr)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${dir}/tests/CMakeLists.txt)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/${dir}/tests ${CMAKE_BINARY_DIR}/kernel/${dir}/tests)
  endif()
endforeach()
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/arch/sim/tests ${CMAKE_BINARY_DIR}/kernel/arch/sim/tests)
