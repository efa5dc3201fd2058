# Boots a graphics image with its host driver model and checks what the
# firmware must make true, in order: the loader's window patches taken,
# the init message accepted, the banner and the start-up line in the
# firmware log once each (each after a doorbell), the firmware-initialised
# word 0 then 1 with the scheduler's state record initialised, the three
# kicks served by the background thread in table order (data master 1, 0,
# 2; index 3 nothing), the cache-maintenance ring
# drained by its doorbell, a stale recovery request ignored and the
# current one setting the recovery-requested word; no doorbell for trace
# entries while the ring has room. The first kick powers the GPU up: the
# host's list record applied, the build's tail (build b leaves 0x10258 bit 2
# alone) and the set-up after it written, the power step released; the
# period ticks then settle the governor's level 3 through the power/clock
# block's request. The host model checks every record it reads against its
# layout (a failure prints FAILED); its time base passes 2^32 ticks 20 ms
# into the run, so the power-state records' 64-bit times cross it.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
execute_process(COMMAND ${IMAGE} --host auto --run-us 48000 OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
foreach(bad "# halt" "refused" "Unable to grab" "Unknown msg type" "FAILED")
  string(FIND "${out}" "${bad}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${bad}\":\n${out}")
  endif()
endforeach()
foreach(once "FW cold booted!" "Grafel initializing")
  string(REGEX MATCHALL "${once}" found "${out}")
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "\"${once}\" ${n} times, once expected:\n${out}")
  endif()
endforeach()
if(IMAGE MATCHES "grafel-b$")
  set(tail_10258 "0x0")
else()
  set(tail_10258 "0x4")
endif()
set(expected
  "# patch HsmB = 134217728"
  "# patch T1Ps = 137438953472"
  "host -> fw  32 0x00810fe000000000  gfx: init message, block at 0xffffffe000000000"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx log 1 #0 at"
  ": GFX Pellan2-Tyxo3 FW cold booted! ("
  "gfx: firmware-initialised word 0"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx log 1 #1 at"
  ": Grafel initializing"
  "gfx: firmware-initialised word 1"
  "gfx: scheduler state: magic 0xabcdabcd, live processes 0, changed 1"
  "gfx: step kicks"
  "gfx trace 256 (channel 1): 0x0 0x1 "
  "gfx trace 257 (channel 1): 0x0 0x1 "
  "gfx trace 256 (channel 1): 0x0 0x0 "
  "gfx trace 257 (channel 1): 0x0 0x0 "
  "gfx trace 256 (channel 1): 0x0 0x2 "
  "gfx trace 257 (channel 1): 0x0 0x2 "
  "gfx: cache-maintenance read index 0, recovery requested 0"
  "gfx: step cache maintenance"
  "gfx: cache-maintenance read index 2, recovery requested 0"
  "gfx: step stale recovery request"
  "gfx: cache-maintenance read index 2, recovery requested 0"
  # The current one runs a host-requested recovery: no report, the host's
  # acknowledgement, no power cycle; the request is then served.
  "gfx: step recovery request"
  "gfx log 4 #0 at"
  ": VrezHALWaitForIdle is NOT Implemented for Moxa"
  "gfx: recovery active (host-requested 1, sequence 0x78): acknowledged"
  "gfx: cache-maintenance read index 2, recovery requested 0"
  "gfx: step power record"
  "gfx: power record: state 1, performance state 3, target 300, powered up 1"
  "gfx: utilisation: valid 1, busy 0% 0% 0% 0%"
  # Start-up wrote the configured low-power byte (the word's low byte);
  # the power-up took option bit 0 only.
  "soc: holvo state 0x3, power step status 0; gpu init probe 0x600d, 0x10258 ${tail_10258}, 0x1110 0x100, limits 0x3fff0000, low-power byte 0x3, power-up options 0x8 0x0"
  # The compute command: taken from its kick ring and its channel ring,
  # placed on a slot and started by its stream; the GPU's finish interrupt
  # resumes the stream, which retires it: its stamp lands, the completion
  # record counts it and leaves the list, the embedded stamp record's value
  # lands and a kind-1 event names its stamp slot 3, with a doorbell.
  "gfx: step compute command"
  "host -> fw  33 0x0003000000000002  gfx: kick, data master 2"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000008, 0 contexts"
  "gfx: step compute result"
  "gfx: compute stamp 0x0, completion retired 1 on list 0, completion stamp 0x3333, channel read 1 completed 1, in flight 0, gpu starts 1, work complete 1"
  # A vertex command and a render that waits for its stamp: the vertex
  # work retires first (slot 1), then the render runs and retires (slot 2).
  "gfx: step vertex and pixel commands"
  "host -> fw  33 0x0003000000000000  gfx: kick, data master 0"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000002, 0 contexts"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000004, 0 contexts"
  "gfx: step vertex and pixel result"
  "gfx: vertex stamp 0x0, completion retired 1 on list 0, completion stamp 0x1111, channel read 1 completed 1, in flight 0, gpu starts 1, work complete 1"
  "gfx: pixel stamp 0x0, completion retired 1 on list 0, completion stamp 0x2222, channel read 2 completed 2, in flight 0, gpu starts 1, work complete 1"
  # The render's retire takes its page counts into the page record's total
  # and the usage record's peak.
  "gfx: render pages: total 17, usage peak 17"
  # The vertex done event stores the slot's counter (one finish of the
  # model's step 0x40) and adds the partial counts 5 and 7 to the total 100.
  "gfx: vertex statistics: counter 0x40, total 112"
  # The host's slot tables count the retired full render and the compute
  # command before it.
  "gfx: slot tables: retired full renders 1, compute commands 1"
  # Two compute channels, the second's command behind a barrier on the
  # first's stamp and kicked first: the first retires (slot 4), then the
  # second runs and retires (slot 5).
  "gfx: step barrier commands"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000010, 0 contexts"
  "fw -> host  32 0x0042000000000000  gfx: doorbell"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000020, 0 contexts"
  "gfx: step barrier result"
  "gfx: compute a stamp 0x0, completion retired 1 on list 0, completion stamp 0x4444, channel read 1 completed 1, in flight 0, gpu starts 3, work complete 1"
  "gfx: compute b stamp 0x0, completion retired 1 on list 0, completion stamp 0x5555, channel read 2 completed 2, in flight 0, gpu starts 3, work complete 1"
  # Left idle for eight progress ticks with the idle power-down on, the GPU
  # powers down (statistics records 3 and 11); a compute command on a new
  # channel powers it up again (record 2), runs and retires.
  "gfx stats 3 (powered-on time): "
  "gfx stats 11 (power state): flag 0, "
  "gfx: step after idle"
  "gfx: power record: state 2, performance state 0, target 300, powered up 1"
  "soc: holvo state 0x0, power step status 1;"
  "gfx: step compute command after idle"
  "gfx stats 2 (powered-off time): "
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000040, 0 contexts"
  "gfx: step compute result after idle"
  "gfx: compute c stamp 0x0, completion retired 1 on list 0, completion stamp 0x6666, channel read 1 completed 1, in flight 0, gpu starts 4, work complete 1"
  "gfx: power record: state 1, performance state 3, target 300, powered up 2"
  "soc: holvo state 0x3, power step status 0;"
  # A page fault by a compute requestor in the running command's context:
  # the report names the command (its stamp slot 7) and the sequence before
  # the recovery, the host acknowledges, the GPU is power-cycled and
  # re-initialised (records 3, 11, 2), and the command runs again and
  # retires.
  "gfx: step faulting command"
  "soc: gpu page fault injected"
  "gfx stats 7 (recovery): 0x0 0x46"
  "gfx event 4 (recovery): sequence 0x78, failing command 0x7"
  # The report's list: the command in flight, then on its slot (guilty, of
  # the failing process); the header counts the slot, names the process,
  # the MMU fault's class and the compute data master's flags.
  "gfx: affected commands: 2 entries, active slots 1, failing process 0x46, error byte 0x5, state flags 0x50000; #0 slot 7 value 0x7777; #1 slot 7 value 0x7777 guilty same-process"
  "gfx: recovery active (host-requested 0, sequence 0x79): acknowledged"
  "gfx stats 3 (powered-on time): "
  "gfx stats 2 (powered-off time): "
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000080, 0 contexts"
  "gfx: step fault result"
  "gfx: compute d stamp 0x0, completion retired 1 on list 0, completion stamp 0x7777, channel read 1 completed 1, in flight 0, gpu starts 6, work complete 1"
  "gfx: power record: state 1, performance state 3, target 300, powered up 3"
  "gfx: affected command 0: flags 0x39, stamp value 0x7777; 1: flags 0x3f"
  # A compute command whose slot never finishes: the progress check's
  # strikes judge it hung, the report names it (slot 8), and after the
  # host's acknowledgement and the power cycle it runs again and retires.
  "gfx: step hanging command"
  "gfx stats 7 (recovery): 0x0 0x47"
  "gfx event 4 (recovery): sequence 0x79, failing command 0x8"
  "gfx: affected commands: 2 entries, active slots 1, failing process 0x47, error byte 0x2, state flags 0x70000; #0 slot 8 value 0x8888; #1 slot 8 value 0x8888 guilty same-process"
  "gfx: recovery active (host-requested 0, sequence 0x7a): acknowledged"
  "gfx stats 3 (powered-on time): "
  "gfx stats 2 (powered-off time): "
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000100, 0 contexts"
  "gfx: step hang result"
  "gfx: compute e stamp 0x0, completion retired 1 on list 0, completion stamp 0x8888, channel read 1 completed 1, in flight 0, gpu starts 8, work complete 1"
  "gfx: power record: state 1, performance state 3, target 300, powered up 4"
  # A long command of priority 2, then one of priority 0: the second's
  # submission preempts the first (set aside, it runs again), so the
  # priority-0 command retires first (slot 10), then the other (slot 9);
  # the GPU started the first one twice.
  "gfx: step preemption"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000400, 0 contexts"
  "gfx event 1 (stamps): slots 0x00000000000000000000000000000200, 0 contexts"
  "gfx: step preemption result"
  "gfx: low stamp 0x0, completion retired 1 on list 0, completion stamp 0x9999, channel read 1 completed 1, in flight 0, gpu starts 11, work complete 1"
  "gfx: high stamp 0x0, completion retired 1 on list 0, completion stamp 0xaaaa, channel read 1 completed 1, in flight 0, gpu starts 11, work complete 1"
  # Fifteen doorbells in all: the three log lines, the two recovery
  # reports and the ten stamp events. The trace ring has room, so its
  # entries ring nothing.
  "gfx: host scenario done, 15 doorbells")
expect_in_order("${out}" ${expected})
# The kick of index 3 is served by nobody: no background handler runs
# with argument 3.
string(FIND "${out}" "gfx trace 256 (channel 1): 0x0 0x3 " at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a background handler ran for the kick of index 3:\n${out}")
endif()
