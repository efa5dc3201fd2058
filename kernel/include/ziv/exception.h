// Synchronous exceptions and SErrors: fault kinds, the handlers a driver may
// register to fix a fault up, and the exception state the crash log reads.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ziv_exception_frame;

// Fault kinds, from the exception class ESR_EL1[31:26].
enum ziv_fault_kind {
    ZIV_FAULT_UNKNOWN = 1,      // unknown reason, floating-point exception
    ZIV_FAULT_SVC = 2,          // supervisor call (the scheduler's switch)
    ZIV_FAULT_INSTRUCTION = 3,  // instruction abort, PC alignment
    ZIV_FAULT_DATA = 4,         // data abort, SP alignment
    ZIV_FAULT_OTHER = 9,
    ZIV_FAULT_SERROR = 10,  // SError: a bus error on a register access
};

// A handler answers whether it fixed the fault. Handled means
// (status & 0x9FFF0000) == 0x10000; the retry forms resume at the faulting
// instruction, the skip forms at the one after it. Anything else passes the
// fault on to the next handler.
#define ZIV_EXC_RETRY 0x10001u
#define ZIV_EXC_RETRY_2 0x10002u
#define ZIV_EXC_SKIP 0x10003u
#define ZIV_EXC_SKIP_2 0x10004u
#define ZIV_EXC_IS_HANDLED(status) ((((uint32_t)(status)) & 0x9FFF0000u) == 0x10000u)

typedef ziv_status_t (*ziv_exception_handler_t)(struct ziv_exception_frame* frame, uint32_t kind);

// Appends a handler for faults of `kind` for the life of the image; handlers
// are offered a first-level fault in registration order. Thread or start-up
// context only (takes a kernel lock). Answers 0; 0x80000001 for a null
// handler or a kind without a list (1, 3, 4 and 10 have lists; the debug
// build keeps one list shared by 4 and 10 and answers 0x8000000B for 1 and
// 3); 0x80000005 when the record cannot be allocated.
ziv_status_t ZIV_register_exception_handler(ziv_exception_handler_t handler, uint32_t kind);

// The exception state of the crash log.
typedef struct ziv_exception_info {
    uint32_t depth;                          // exceptions being handled now
    uint32_t last_kind;                      // kind of the last exception taken (0: none)
    struct ziv_exception_frame* last_frame;  // its register frame
    uint32_t frame_size;                     // 828
} ziv_exception_info;

void ZIV_crashlog_get_exception_info(ziv_exception_info* info);

#ifdef __cplusplus
}
#endif
