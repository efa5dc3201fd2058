// Mailbox device kind ("mailbox128e", 7 slots): the wrapper's inbox (the
// host writes, the firmware reads) and outbox (the firmware writes). The
// instance record holds what the platform start and the route need; the
// FIFO driver extends it.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

enum ziv_mailbox_slot : unsigned {
    ZIV_MAILBOX_CONTROL = 0,
    ZIV_MAILBOX_UNSUPPORTED = 1,  // answers 0x80000003
    ZIV_MAILBOX_ATTACH_RECEIVE = 3,
    ZIV_MAILBOX_SEND = 4,
    ZIV_MAILBOX_RECEIVE_ONE = 5,
    ZIV_MAILBOX_RECEIVE_MANY = 6,
    ZIV_MAILBOX_SLOTS = 7,
};

// Kind-specific control operations.
enum : uint32_t {
    ZIV_MAILBOX_OP_QUERY = 10,
    ZIV_MAILBOX_OP_ENABLE = 20,
    ZIV_MAILBOX_OP_RECEIVE_INTERRUPT = 21,
    ZIV_MAILBOX_OP_DRAIN = 22,
    ZIV_MAILBOX_OP_FORMAT = 23,  // out (u32): the message format
    ZIV_MAILBOX_OP_HOST_CONTROL = 24,
};

// Message formats: one 64-bit word with the endpoint in bits 56..63 (1, 2,
// 18), or a 128-bit message whose second word carries the endpoint (256).
#define ZIV_MAILBOX_FORMAT_64 1u
#define ZIV_MAILBOX_FORMAT_64_B 2u
#define ZIV_MAILBOX_FORMAT_64_C 18u
#define ZIV_MAILBOX_FORMAT_128 256u

// Bytes of a mailbox window once it is mapped.
#define ZIV_MAILBOX_WINDOW_BYTES 0x4000u

typedef struct _ziv_mailbox {
    _ziv_device base;
    _ziv_rdi remote_doorbell_reg;  // second window: the host-side doorbell
    uint32_t is_inbox;
    uint32_t doorbell_line;        // interrupt identifier, 0 = none
    uint32_t channel_index;
    uint32_t message_format;
    uint8_t hibernating;
} _ziv_mailbox;

#ifdef __cplusplus
extern "C" {
#endif

extern _ziv_device* const ZIV_DEV_WRAPPER_INBOX;
extern _ziv_device* const ZIV_DEV_WRAPPER_OUTBOX;

// Sets the second (doorbell) window of an instance before it is started.
void ZIV_mailbox_configure_doorbell(_ziv_device* mailbox, uint64_t base, uint64_t size);

#ifdef __cplusplus
}
#endif
