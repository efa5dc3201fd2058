// Thread internals shared by thread.cpp, thread_attr.cpp and terminator.cpp.
#pragma once
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

// All files of the thread object name one source, "thread", in their stop
// messages, whichever of them checks.
#if ZIV_CONFIG_DEBUG
#define ZIV_THREAD_ASSERT(expr) ((expr) ? (void)0 : _ziv_assert_failed("thread", __LINE__, #expr))
#else
#define ZIV_THREAD_ASSERT(expr) ZIV_ASSERT(expr)
#endif

extern _ziv_thread** _ziv_thread_list;
extern uint32_t _ziv_thread_list_size;
extern _ziv_lock _ziv_thread_list_lock;

// State changes through attribute 6 (run, suspend, block, mark ended).
ziv_status_t ziv_thread_set_state(_ziv_thread* thread, uint32_t state);
// Base priority change: recompute the effective priority and reschedule.
void ziv_thread_change_base_priority(_ziv_thread* thread, uint8_t priority);
// Unused stack bytes: the marker words still intact from the stack base,
// less what the CPU port measured where the thread runs on a stack of its
// own (attribute 3 and the crash log's thread records).
uint64_t ziv_thread_unused_stack(const _ziv_thread* thread);
// Frees everything the thread owns (the terminator, after it stopped running).
void ziv_thread_reclaim(_ziv_thread* thread);
// Creation with a step applied to the new control block before the thread
// can run (the creation attributes); ZIV_thread_create passes none.
typedef void (*ziv_thread_prepare_t)(_ziv_thread* thread, const void* settings);
_ziv_thread* ziv_thread_create_prepared(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                                        size_t stack_size, uint32_t priority, ziv_thread_prepare_t prepare,
                                        const void* settings);
