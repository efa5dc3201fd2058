list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/spinlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spinlock_smp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_mutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_cond.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tsd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nub_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fifo.cpp
)
