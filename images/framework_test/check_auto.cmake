# Boots one framework test image with the host model and checks, in order,
# what the framework must make true in that build: the pools' sizes and
# watermarks, the task priority mapping (and the refusal of priorities
# outside the kernel's range), the object tree's teardown order, the timer
# manager's repeats, the wiring of a synthetic shared region, a state
# machine's re-entrant events, a graph of active objects (drops of the
# stopped channel, every buffer back, deferred and timed-out commands, the
# kernel objects all given back after the teardown), the logger's
# prefixed lines and the log buffer the host reads back; no check failed.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
if(out MATCHES "CHECK FAILED")
  message(FATAL_ERROR "a system check failed:\n${out}")
endif()

if(BUILD STREQUAL "zizazoz")
  set(pools 1792 128 1024 2304 48 1792 192)
  set(environment "pellix SMP")
elseif(BUILD STREQUAL "encovo")
  set(pools 1024 128 512 1536 32 1536 128)
  set(environment "tarsk")
else()
  set(pools 1024 128 512 1536 32 1536 128)
  set(environment "stirn")
endif()
list(GET pools 0 queues)
list(GET pools 1 mailboxes)
list(GET pools 2 resources)
list(GET pools 3 semaphores)
list(GET pools 4 timers)
list(GET pools 5 signals)
list(GET pools 6 tasks)
math(EXPR semaphores_free "${semaphores} - ${tasks}")

set(expected
  "fw: ${BUILD} build of the framework (\"${environment}\"), platform start 0x0"
  "fw: pool QueuePool: ${queues} objects, ${queues} free, watermark 0"
  "fw: pool MailboxPool: ${mailboxes} objects"
  "fw: pool ResourcePool: ${resources} objects"
  "fw: pool SemaphorePool: ${semaphores} objects, ${semaphores_free} free, watermark ${tasks}"
  "fw: pool TimerPool: ${timers} objects, ${timers} free, watermark 0"
  "fw: pool SignalPool: ${signals} signals"
  "fw: pool TaskPool: ${tasks} slots"
  "fw: pool TimerPool: ${timers} objects, ${timers} free, watermark 3"
  "fw: a signalled semaphore comes back unsignalled"
  "fw: signals: ${signals} acquired before the budget ran out, ${signals} free again"
  "  pool = ${timers}\n"
  "  in-use = 0, watermark = 3\n")
if(BUILD STREQUAL "encovo")
  list(APPEND expected
    "fw: task priority 20 -> kernel priority 20, stack 2048 bytes, argument seen, slot given back"
    "fw: task priority 10 -> kernel priority 10, stack 2048 bytes, argument seen, slot given back"
    "fw: task priority 62 -> kernel priority 62, stack 2048 bytes, argument seen, slot given back"
    "fw: task priority 0 refused"
    "fw: task priority 63 refused"
    "fw: task LOOP ran its loop and stopped at its run flag"
    "fw: task slot 0 \"TASKTERMINATOR\" at kernel priority 62, 1024-byte stack")
else()
  list(APPEND expected
    "fw: task priority 64 -> kernel priority 31, stack 4096 bytes, argument seen, slot given back"
    "fw: task priority 56 -> kernel priority 35, stack 4096 bytes"
    "fw: task priority 36 -> kernel priority 45, stack 4096 bytes"
    "fw: task priority 20 -> kernel priority 53, stack 4096 bytes"
    "ERROR: Requested thread priority 62"
    "fw: task priority 2 -> kernel priority 62, stack 4096 bytes, argument seen, slot given back"
    "ERROR: Requested thread priority 63"
    "fw: task priority 0 refused"
    "fw: task priority 126 refused"
    "ERROR: Requested thread priority 219"
    "fw: task priority 200 refused"
    "fw: task slot 0 \"TASKTERMINATOR\" at kernel priority 62, 4096-byte stack")
endif()
list(APPEND expected
  "fw: tree: P has 2 children, child 0 B, child 1 A, level 20"
  "fw: tree: destroyed P B C A"
  "fw: timer: 3 calls with counts 1 2 3, stopped by itself"
  "  started = NO\n"
  "fw: mmu: a length that is no page multiple 0x80000001, unwiring host-shared memory 0x80000001")
if(BUILD STREQUAL "encovo")
  list(APPEND expected
    "fw: mmu: CMMU wires nothing in this build (0x0, unmapped)"
    "fw: mmu: glue wired one page 0x0/0x0, own window translated, alias window translated"
    "  LOG: There no wiring/unwiring operations")
else()
  list(APPEND expected
    "fw: mmu: shared region 0xe000000+0x400000 wired 0x0, own window translated, alias window translated"
    "fw: mmu: buffer inside the region wired 0x0, covered by one range, region children 1"
    "fw: mmu: buffer unwired 0x0, its pages still mapped, region children 0"
    "      Wired: successful = 2, failed = 0"
    "      WIRED: vir=0xe000000, phy=0xe000000, len=0x400000[4194304], -1, 1, 0, 283")
endif()
list(APPEND expected
  "fw: fsm: Link: Open and the re-entrant Ready end in Open with statuses 0 0; Open again: status 1"
  " - Link - state: Open\n")
if(BUILD STREQUAL "encovo")
  # No multi-channel filters: the relay is a filter started after the first half.
  list(APPEND expected "fw: graph: 8 buffers sent, 4 messages dropped with 4 buffers, 4 forwarded, sink got ")
else()
  list(APPEND expected "fw: graph: 8 buffers sent, 4 messages dropped with 4 buffers, 4 forwarded, sink got 0 and 4")
endif()
list(APPEND expected
  "fw: graph: pool Frames 4 of 4 free, 8 exchanged, watermark "
  "  available = 4, Frames\n"
  "  in-use = 0, watermark = "
  "fw: command: a deferred acknowledgement kept its sender blocked until the later signal, which released it"
  "fw: command: a waited command timed out (-1), its record stayed untouched; the next one answered pong"
  "fw: graph: torn down, ${semaphores_free} semaphores and ${mailboxes} mailboxes free")
list(APPEND expected
  " ERR: checks_logger.cpp, 12: pool QueuePool is empty\n"
  " WRN: : no file given\n")
if(BUILD STREQUAL "neuvar")
  list(APPEND expected " MSG: vekt.cpp, 7: program 3 loaded\n" "fw: log: no shared log buffer in this build")
else()
  list(APPEND expected
    "fw: log: 4 messages into 3 slots: write offset 256, read offset 384"
    "host: log buffer at 0xe800000: write offset 256, read offset 384, 2 unread"
    "host: log: ERR: buffer.cpp, 3: message 3\n"
    "host: log: message 4\n"
    "fw: log: after the host's read: read offset 256")
endif()
list(APPEND expected " checks, 0 failed; main returns on CPU 0" "# halt 2 (main returned)")
expect_in_order("${out}" ${expected})
