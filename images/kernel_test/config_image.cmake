# ziv_add_config_test_image(<exe> KERNEL <kernel> IMAGE <image name>
#                           ENDPOINTS "<n/name/depth>,..."
#                           [DEVICE_WINDOW_IDENTITY] [DISABLED_UNTIL <what it waits for>])
# The kernel test image of one image's configuration: the shared test main
# with the image's endpoint table, and its system test. A test that cannot
# pass yet is added but disabled, with the reason in its labels.
set(ZIV_CONFIG_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(ziv_add_config_test_image exe)
  cmake_parse_arguments(CT "DEVICE_WINDOW_IDENTITY" "KERNEL;IMAGE;ENDPOINTS;DISABLED_UNTIL" "" ${ARGN})
  set(memory_map)
  if(CT_DEVICE_WINDOW_IDENTITY)
    set(memory_map ${ZIV_CONFIG_TEST_DIR}/config_device_map.cpp)  # the image's own virtual memory tables
  endif()
  ziv_add_image(${exe}
    KERNEL ${CT_KERNEL}
    SOURCES ${ZIV_CONFIG_TEST_DIR}/config_main.cpp ${ZIV_CONFIG_TEST_DIR}/config_console.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/endpoints.cpp ${memory_map}
    HOST_SOURCES ${ZIV_CONFIG_TEST_DIR}/config_host_main.cpp
    HOST_LINK sim_core)
  if(memory_map)
    # Only the kernel's weak references name the tables: pull them in.
    target_link_options(${exe} PRIVATE -Wl,--undefined=ZIV_vm_mapped_memory)
  endif()
  string(REPLACE "-" "_" test ${exe})
  add_test(NAME ${test}_boots
           COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${exe}> -DNAME=${CT_IMAGE}
                   "-DENDPOINTS=${CT_ENDPOINTS}" -P ${ZIV_CONFIG_TEST_DIR}/check_config.cmake)
  if(CT_DISABLED_UNTIL)
    set_tests_properties(${test}_boots PROPERTIES DISABLED TRUE LABELS "waits: ${CT_DISABLED_UNTIL}")
  endif()
endfunction()

# ziv_check_kernel_drivers(<kernel> CARRIES <object>... LACKS <object>...)
# A test that the kernel copy compiled the driver sources it should and
# none of those it should not (objects named by source file, e.g.
# dev_samsunguart.cpp).
function(ziv_check_kernel_drivers kernel)
  cmake_parse_arguments(CD "" "" "CARRIES;LACKS" ${ARGN})
  string(REPLACE ";" "," carries "${CD_CARRIES}")
  string(REPLACE ";" "," lacks "${CD_LACKS}")
  add_test(NAME ${kernel}_drivers
           COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DARCHIVE=$<TARGET_FILE:${kernel}_raw>
                   "-DCARRIES=${carries}" "-DLACKS=${lacks}" -P ${ZIV_CONFIG_TEST_DIR}/check_drivers.cmake)
endfunction()
