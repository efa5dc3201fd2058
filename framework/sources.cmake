# The framework's sources, one list for its three builds; each concern
# lives in its own folder.
set(ruz_framework_sources
  core/ruz_lock.cpp
  queue/ruz_queue.cpp
  queue/os_mailbox.cpp
  heap/ruz_heap.cpp
  util/crc32.cpp
  util/ecc.cpp
  util/base34.cpp
  object/dbg_base.cpp
  object/object_tree.cpp
  object/object.cpp
  containers/fifo.cpp
  log/logger.cpp
  log/logger_shared_buffer.cpp
  pools/rtos_pool.cpp
  pools/task_pool.cpp
  pools/task_stats.cpp
  pools/pools_start.cpp
  timer/timer_manager.cpp
  timer/task_profiler.cpp
  mmu/mmu_glue.cpp
  mmu/mmu_logger.cpp
  mmu/mmu.cpp
  console/kernel_console.cpp
  statemachine/fsm.cpp
  buffers/buffer.cpp
  buffers/buffer_pool.cpp
  buffers/async_buffer_manager.cpp
  pipes/pipe.cpp
  active/io_object.cpp
  active/filters.cpp
  debug/crc16.cpp
  debug/bundle.cpp
  ipc/iop_ring_buffer.cpp
  trace/trace_event_buffer.cpp)
list(TRANSFORM ruz_framework_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
