// Synchronous exceptions and SErrors: classification, handlers, the fatal
// path, the frame-pointer walk and the register-frame helpers.
#pragma once
#include <stdint.h>

#include "arch/cpu.h"
#include "ziv/exception.h"

struct _ziv_thread;

// Frame size the crash log records with each frame.
#define ZIV_EXCEPTION_FRAME_BYTES 828u

// Backtrace markers: the last word of a walk that did not end on the
// start-up sentinel.
#define ZIV_BT_TRUNCATED 0xFFFFFF01ull     // the buffer is full
#define ZIV_BT_END_OF_CHAIN 0xFFFFFF02ull  // a frame pointer of 0
#define ZIV_BT_BAD_FRAME 0xFFFFFF03ull     // a frame record below 4 or not mapped
#define ZIV_BT_BAD_RETURN 0xFFFFFF04ull    // a return address whose call is not mapped

extern "C" {

uint32_t _ziv_arch_fault_kind(uint32_t exception_class);
void _ziv_arch_exception(ziv_exception_frame* frame, uint32_t exception_class);

// Spins (on the simulated core: parks the core with a report) when a frame
// taken in exception context finds the exception stack pointer outside the
// interrupt stack. Returns when the entry is sound or came from a thread.
void _ziv_arch_exception_stack_check(const ziv_exception_frame* frame);

// Walks the frame-pointer chain into out[0..capacity). With a thread's frame
// the first word is its resume address and the walk starts at its frame
// pointer; without one (null) it starts at the caller. Answers 0, or
// 0x80000004 when the buffer was too small (0 words for capacity 0, else the
// last word is ZIV_BT_TRUNCATED); *count_out receives the words written.
ziv_status_t _ziv_arch_backtrace(const ziv_exception_frame* frame, uint64_t* out, uint32_t capacity,
                                 uint32_t* count_out);

// The register frame inside an exception frame (on this kernel they are the
// same record), of a thread (null: the current one; null before the first
// thread), and whether a frame was taken from thread context (SP_EL0).
ziv_exception_frame* _ziv_arch_get_register_frame_from_exception_frame(ziv_exception_frame* frame);
ziv_exception_frame* _ziv_arch_get_register_frame_from_thread_context(struct _ziv_thread* thread);
uint32_t _ziv_arch_is_register_frame_in_thread_context(const ziv_exception_frame* frame);

// The exception code's one question to the kernel's translation: true with
// the physical address when `va` is mapped.
bool _ziv_arch_virt_to_phys(uint64_t va, uint64_t* pa);

}  // extern "C"
