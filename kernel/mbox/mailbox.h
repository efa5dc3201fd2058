// Mailbox device kind ("mailbox128e", 7 slots): the wrapper's inbox (the
// host writes, the firmware reads) and outbox (the firmware writes), each
// a FIFO of 128-bit messages in one register window.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/semaphore.h"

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

// Control/status register bits.
#define ZIV_MAILBOX_CTL_ENABLE 0x1u
#define ZIV_MAILBOX_CTL_SEND_FULL (1u << 16)
#define ZIV_MAILBOX_CTL_READ_EMPTY (1u << 17)
#define ZIV_MAILBOX_CTL_OVERFLOW (1u << 18)
#define ZIV_MAILBOX_CTL_UNDERFLOW (1u << 19)
#define ZIV_MAILBOX_CTL_ERRORS (ZIV_MAILBOX_CTL_OVERFLOW | ZIV_MAILBOX_CTL_UNDERFLOW)
// Second word of a read message: messages still waiting behind it.
#define ZIV_MAILBOX_WAITING_SHIFT 53u
#define ZIV_MAILBOX_WAITING_MASK (0x7ull << ZIV_MAILBOX_WAITING_SHIFT)

// Interrupt lines of the wrapper's mailbox: internal lines of the wrapper
// controller (kind 4), gated by the mailbox's own mask.
#define ZIV_MAILBOX_LINE_INBOX_MAIN 0x40000u
#define ZIV_MAILBOX_LINE_OUTBOX_NOT_FULL 0x40001u
#define ZIV_MAILBOX_LINE_INBOX_OVERFLOW 0x40002u
#define ZIV_MAILBOX_LINE_INBOX_UNDERFLOW 0x40003u
#define ZIV_MAILBOX_LINE_OUTBOX_OVERFLOW 0x40004u
#define ZIV_MAILBOX_LINE_OUTBOX_UNDERFLOW 0x40005u

// One raw message: two 64-bit words.
typedef struct _ziv_mailbox_pair {
    uint64_t word0;
    uint64_t word1;
} _ziv_mailbox_pair;

// What a sender hands the outbox: the first word and the second (zero-extended).
typedef struct _ziv_mailbox_message {
    uint64_t data;
    uint32_t info;
} _ziv_mailbox_message;

typedef ziv_status_t (*ziv_mailbox_attach_t)(_ziv_device* mailbox, void (*handler)(void* context), void* context);
typedef ziv_status_t (*ziv_mailbox_send_t)(_ziv_device* mailbox, const _ziv_mailbox_message* message,
                                           int64_t timeout_us);
typedef ziv_status_t (*ziv_mailbox_receive_one_t)(_ziv_device* mailbox, _ziv_mailbox_pair* out);
typedef ziv_status_t (*ziv_mailbox_receive_many_t)(_ziv_device* mailbox, _ziv_mailbox_pair* out, uint32_t* count);

// Members default to zero so the static instances name only what they set.
typedef struct _ziv_mailbox {
    _ziv_device base;
    _ziv_device* parent{};  // interrupt controller; null: the wrapper's
    uint32_t is_inbox{};
    // Interrupt identifiers of the parent, 0 = none.
    uint32_t main_line{};
    uint32_t not_full_line{};
    uint32_t overflow_line{};
    uint32_t underflow_line{};
    uint32_t doorbell_line{};
    _ziv_rdi remote_doorbell_reg{};  // second window: the host-side doorbell
    uint32_t doorbell_bit{};
    uint8_t xmt_only{};
    uint8_t rcv_only{};
    uint32_t message_format{};
    uint8_t remote{};  // the host-side view of the FIFO
    uint32_t channel_index{};
    uint32_t layout_generation{};
    uint8_t accessed{};  // set by every FIFO access
    uint8_t hibernating{};
    _ziv_semaphore room{};      // senders waiting for FIFO room
    uint8_t room_registered{};  // the semaphore is known to the kernel (starts repeat)
    uint32_t saved_host_control{};
    _ziv_rdi ap_instance{};  // optional host-side window
    uint64_t ap_control{};   // its control-register offset
    // Computed at start.
    uint64_t mask_set{};
    uint64_t mask_clear{};
    uint64_t control{};
    uint64_t send_pair{};
    uint64_t read_pair{};
    uint32_t not_full_bit{};
    uint32_t not_empty_bit{};
    uint32_t all_bits{};
    uint8_t power_registered{};  // the host-side control's save and restore is a power callback
} _ziv_mailbox;

#ifdef __cplusplus
extern "C" {
#endif

extern _ziv_device* const ZIV_DEV_WRAPPER_INBOX;
extern _ziv_device* const ZIV_DEV_WRAPPER_OUTBOX;
extern const ziv_method_t ZIV_dev_mailbox128_dispatch[ZIV_MAILBOX_SLOTS];
// The video-encoder build's second pair (channel 1 of the same block).
extern _ziv_device* const ZIV_dev_tyxo_inbox;
extern _ziv_device* const ZIV_dev_tyxo_outbox;

// Sets the second (doorbell) window of an instance before it is started.
void ZIV_mailbox_configure_doorbell(_ziv_device* mailbox, uint64_t base, uint64_t size);

#ifdef __cplusplus
}
#endif
