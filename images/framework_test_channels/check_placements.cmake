# Runs IMAGE with --host auto and --shared-at each of PLACEMENTS (a list),
# for RUN_US of virtual time when given (what the scenario needs to reach
# DONE; without it, to the scenario's own end), and holds every placement
# to one of two outcomes:
#   completed: DONE appears, and no fault the host model marks;
#   refused at the handshake: the firmware's "ERR: ... at 0x... refused:"
#     line, and then no channel table for the host.
# Neither may halt the core on an exception or leave the run with neither.
# REFUSED_EXIT: the exit status a refused run must end with (0 unless given).
# Which one is due: a region (REGION_BYTES, 4 MiB by default) in the
# firmware's own address space (below 32 MiB: its image and its general
# space from address 0) is refused with that reason; one over its RAM
# (RAM_BASE, RAM_BYTES: 16 MiB by default) is refused; one that ends past
# USABLE_END (4 GiB, none when WIDE: the video encoder's 64-bit words) is
# refused; one from 64 MiB up, clear of the RAM, completes. Between 32 and
# 64 MiB the general space's end decides: either outcome, but one of them.
if(NOT DEFINED REGION_BYTES)
  set(REGION_BYTES 0x400000)
endif()
if(NOT DEFINED RAM_BYTES)
  set(RAM_BYTES 0x1000000)
endif()
if(NOT DEFINED USABLE_END AND NOT WIDE)
  set(USABLE_END 0x100000000)
endif()
if(NOT DEFINED DONE)
  set(DONE "\n# scenario complete at [0-9]+ us: every answer as expected\n")
endif()
set(run_for "")
if(DEFINED RUN_US)
  set(run_for --run-us ${RUN_US})
endif()
set(window_low 0x2000000)
set(window_high 0x4000000)
set(failures "")
foreach(at IN LISTS PLACEMENTS)
  execute_process(COMMAND ${IMAGE} --host auto --shared-at ${at} ${run_for}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  math(EXPR end "${at} + ${REGION_BYTES}")
  math(EXPR ram_end "${RAM_BASE} + ${RAM_BYTES}")
  set(refused FALSE)
  if(out MATCHES "ERR: [a-z ]+ at 0x[0-9a-f]+ refused: " AND out MATCHES "handshake refused: no channel table")
    set(refused TRUE)
  endif()
  # Past 4 GiB the buffer exchange's 32-bit descriptors cannot name the
  # region's buffers (check_high_region.cmake): its deliveries are left out.
  set(faults "MISMATCH|WRONG|MOVED")
  if(at GREATER_EQUAL 0x100000000)
    set(faults "MISMATCH|MOVED|requests answered WRONG")
  endif()
  set(completed FALSE)
  if(out MATCHES "${DONE}" AND NOT out MATCHES "${faults}" AND NOT refused)
    set(completed TRUE)
  endif()
  set(due "either")
  set(reason "")
  if(at LESS window_low)
    set(due "refused")
    set(reason "over the firmware's own address space")
  elseif(at LESS ram_end AND end GREATER RAM_BASE)
    set(due "refused")
  elseif(DEFINED USABLE_END AND end GREATER USABLE_END)
    set(due "refused")
  elseif(NOT at LESS window_high)
    set(due "completed")
  endif()
  set(fault "")
  # Above 4 GiB the buffer exchange's 32-bit descriptors miss the buffers
  # (its WRONG lines, tolerated above): the run then exits 1 for them.
  set(rc_ok "^0$")
  if(at GREATER_EQUAL 0x100000000)
    set(rc_ok "^[01]$")
  endif()
  # A refused placement leaves the scenario incomplete: the run's end cuts
  # it off (exit 4), or, on an image whose host takes a refused handshake
  # for a failed run (REFUSED_EXIT), exits with that status.
  if(refused AND DEFINED REFUSED_EXIT)
    set(rc_ok "^${REFUSED_EXIT}$")
  elseif(refused)
    set(rc_ok "^4$")
  endif()
  if(NOT rc MATCHES "${rc_ok}")
    set(fault "exit status ${rc}")
  elseif(out MATCHES "# halt 3")
    set(fault "an unhandled exception")
  elseif(NOT refused AND NOT completed)
    set(fault "neither completed nor refused")
  elseif(due STREQUAL "refused" AND NOT refused)
    set(fault "taken, but the firmware cannot use it")
  elseif(due STREQUAL "completed" AND NOT completed)
    set(fault "refused, but the firmware can use it")
  elseif(reason AND NOT out MATCHES "refused: ${reason}")
    set(fault "refused without naming its own address space")
  endif()
  if(fault)
    string(REGEX MATCHALL "[^\n]*(ERR|refused|halt|shared region)[^\n]*" lines "${out}")
    string(REPLACE ";" "\n    " lines "${lines}")
    string(APPEND failures "  ${at}: ${fault}\n    ${lines}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${IMAGE}: shared region placements\n${failures}")
endif()
