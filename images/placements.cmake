# The host-shared region's placement sweeps: each test runs the image's
# --host auto at every placement of its list (check_placements.cmake says
# what each must end in).
# ziv_low_placements(VAR): the first page past the null page's and every
# 1 MiB step over the first 16 MiB.
function(ziv_low_placements var)
  set(list 0x4000)
  foreach(mib RANGE 1 15)
    math(EXPR at "${mib} << 20" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND list ${at})
  endforeach()
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# ziv_steps(VAR FROM TO STEP): FROM, FROM + STEP, ... up to TO.
function(ziv_steps var from to step)
  set(list "")
  set(at ${from})
  while(NOT at GREATER to)
    list(APPEND list ${at})
    math(EXPR at "${at} + ${step}" OUTPUT_FORMAT HEXADECIMAL)
  endwhile()
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# ziv_placement_test(NAME IMAGE PLACEMENTS... [OPTIONS -DNAME=VALUE...]).
function(ziv_placement_test name image)
  cmake_parse_arguments(P "" "" "PLACEMENTS;OPTIONS" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} "-DPLACEMENTS=${P_PLACEMENTS}" ${P_OPTIONS}
                   -P ${CMAKE_SOURCE_DIR}/images/framework_test_channels/check_placements.cmake)
endfunction()
