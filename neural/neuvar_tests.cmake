# neuvar_unit_tests(EXE SOURCES ...): unit tests of the neural-engine
# firmware on its kernel copy booted by the kernel harness (two CPUs), with
# the framework's test rig; test names carry the prefix "neural.", and
# each executable runs once more whole, in one process.
set(NEUVAR_FW_LIBS neuvar_controller neuvar_builtin neuvar_swengine neuvar_calls neuvar_exeloop neuvar_programs
                   neuvar_oslayer neuvar_power neuvar_drivers camera_device_neuvar framework_neuvar)
function(neuvar_unit_tests exe)
  add_executable(${exe} ${ARGN})
  target_compile_options(${exe} PRIVATE -Wno-unused-function -fno-rtti)
  target_compile_definitions(${exe} PRIVATE RUZ_BUILD=${RUZ_BUILD_NUMBER_neuvar})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/framework/tests)
  string(REPLACE ";" "," libs "${NEUVAR_FW_LIBS}")
  target_link_libraries(${exe} PRIVATE
    "$<LINK_GROUP:RESCAN,${libs},framework_test_map_neuvar,kernel_neuvar,ziv_kernel_testing_kernel_neuvar>"
    kernel_neuvar_config GTest::gtest_main)
  target_link_options(${exe} PRIVATE -Wl,--undefined=ZIV_vm_mapped_memory)
  if(ZIV_SANITIZE)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "neural."
                         PROPERTIES DISABLED TRUE LABELS "waits: an MMU model window that leaves the sanitizer's shadow alone")
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "neural.")
    # The whole executable in one process too: no test may lean on a fresh
    # process (the firmware's statics and heap live on from run to run).
    add_test(NAME neural.${exe}.one_process COMMAND ${exe})
  endif()
endfunction()

# neuvar_firmware_library(NAME SOURCES ... [LINK libs...]): one folder's
# firmware library.
function(neuvar_firmware_library name)
  cmake_parse_arguments(NV "" "" "LINK" ${ARGN})
  ziv_firmware_library(${name} SOURCES ${NV_UNPARSED_ARGUMENTS} LINK ${NV_LINK} kernel_neuvar_config
                       INCLUDE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name}_raw PUBLIC RUZ_BUILD=${RUZ_BUILD_NUMBER_neuvar})
endfunction()
