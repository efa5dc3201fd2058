// Sensor-controller devices (20 slots): DMA channels that move a
// peripheral's data into a ring of 32-bit words in memory, one block
// interrupt, a global enable with a power-on handshake and a wake count
// that keeps the block powered while any channel holds it.
//
// Slots take (device, channel, ...) and answer a status: 0x80000001 for a
// channel the instance does not have or a bad value, 0x80000007 for a
// channel without a ring. Channel methods are for threads (they take the
// instance's sleeping lock); bytes waiting and consume may also be called
// from the data and threshold callbacks, which run in the block interrupt.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"

#define ZIV_SCM_SLOTS 32u
#define ZIV_SCM_MAX_CHANNELS 16u  // two status bits each in one word
#define ZIV_SCM_REQUEST_BYTES 120u
#define ZIV_SCM_THRESHOLD_MAX 0x3FFFFFFFu
#define ZIV_SCM_BURST_MAX 255u

// Control operations of the kind.
enum : uint32_t {
    ZIV_SCM_OP_REQUEST = 20,             // argument: request id, out: 120-byte request (copied)
    ZIV_SCM_OP_ERROR_CALLBACK = 21,      // argument: ziv_scm_error_callback_t, out: its context
    ZIV_SCM_OP_DUMP_BYTES = 22,          // out (u32): bytes of the whole 'Cscm' section
    ZIV_SCM_OP_GLOBAL_DUMP_BYTES = 23,   // out (u32): bytes of the global register block
    ZIV_SCM_OP_CHANNEL_DUMP_BYTES = 24,  // out (u32): bytes of one channel's register block
    ZIV_SCM_OP_CLOCK_RATE = 25,          // out (u64): the sequencer clock in Hz
};

// Operations the block drives its parent (power and clock provider) with.
enum : uint32_t {
    ZIV_SCM_PARENT_PULSE = 3,      // argument: the global control word, gating bits toggled
    ZIV_SCM_PARENT_POWER_OFF = 4,  // argument: the parent power domain
    ZIV_SCM_PARENT_POWER_ON = 5,   // argument: the parent power domain
    ZIV_SCM_PARENT_REQUEST = 21,   // argument: request id (or the channel), out: 120-byte request or null
};

enum ziv_scm_slot : unsigned {
    ZIV_SCM_SET_RING = 3,           // (channel, physical address, size in words, size option, end is a limit)
    ZIV_SCM_SET_SECOND = 4,         // (channel, physical address)
    ZIV_SCM_THRESHOLD = 5,          // (channel, enable, value <= 0x3FFFFFFF)
    ZIV_SCM_RUN = 6,                // (channel, on)
    ZIV_SCM_DIRECTION = 7,          // (channel, enable, option bit)
    ZIV_SCM_POINTER_UPDATE = 8,     // (channel)
    ZIV_SCM_WAITING = 9,            // (channel, out u32 elements)
    ZIV_SCM_CONSUME = 10,           // (channel, elements)
    ZIV_SCM_BURST = 11,             // (channel, value <= 255)
    ZIV_SCM_RESTART = 12,           // (channel, physical address of the new ring)
    ZIV_SCM_CALLBACK = 13,          // (channel, kind, function, context)
    ZIV_SCM_INTERRUPT_ENABLE = 14,  // (channel, kind)
    ZIV_SCM_INTERRUPTS_OFF = 15,    // (channel)
    ZIV_SCM_COUNTER = 16,           // (out u64)
    ZIV_SCM_ERROR_CHANNEL = 17,     // (out u32): 0x80000007 when none is flagged
    ZIV_SCM_RELEASE = 18,           // (channel): give back the channel's power hold
    ZIV_SCM_MODE = 19,              // (channel, bit 31, bit 30, value bits 0..8)
    // Sequence channels (scm_sequence): the channel runs a command buffer on
    // the block's bus and writes one result entry per run.
    ZIV_SCM_SEQ_COMMANDS = 20,     // (channel, command words, word count)
    ZIV_SCM_SEQ_RESULTS = 21,      // (channel, ring, size in words, words per entry, entry count)
    ZIV_SCM_SEQ_COMPLETION = 22,   // (channel, mode, count, handler, argument)
    ZIV_SCM_SEQ_TRIGGER = 23,      // (channel, on, trigger pin)
    ZIV_SCM_SEQ_TIMER = 24,        // (channel, on, period in sequencer clock ticks)
    ZIV_SCM_SEQ_ENABLE = 25,       // (channel, on): with neither timer nor trigger, one run
    ZIV_SCM_SEQ_AVAILABLE = 26,    // (channel, out u32 entries)
    ZIV_SCM_SEQ_ACKNOWLEDGE = 27,  // (channel, entries)
    ZIV_SCM_SEQ_RESET = 28,        // (channel): disable, clear timer, trigger and completion
    ZIV_SCM_SEQ_RELEASE = 29,      // (channel): reset and give back the power hold
    ZIV_SCM_SEQ_REPEAT = 30,       // (channel, on)
    ZIV_SCM_SEQ_FREE = 31,         // (channel): free the kernel-held buffers
};

// Completion modes (slot 22): a call every `count` runs, or none.
#define ZIV_SCM_COMPLETION_COUNT 0u
#define ZIV_SCM_COMPLETION_OFF 2u
#define ZIV_SCM_SEQ_MAX_RUNS_PER_COMPLETION 255u
#define ZIV_SCM_SEQ_MAX_PIN 255u
// A result entry: two header words (the 54-bit completion time in 24 MHz
// ticks, high bits 0..21 of word 0, low word 1), then the result words.
#define ZIV_SCM_SEQ_HEADER_WORDS 2u
#define ZIV_SCM_SEQ_TIME_HIGH_MASK 0x3FFFFFu

// The fields of a channel request (control op 20) the block reads; the
// rest of the 120 bytes is the parent's.
#define ZIV_SCM_REQ_BUS_KIND 20u        // 1 I2C, 2 SPI
#define ZIV_SCM_REQ_WORD_BYTES 21u      // 1, 2 or 4
#define ZIV_SCM_REQ_REGISTER_BYTES 22u  // 1, 2 or 4
#define ZIV_SCM_REQ_CHIP_SELECT 23u
#define ZIV_SCM_BUS_I2C 1u
#define ZIV_SCM_BUS_SPI 2u

// Channel callback kinds (slots 13 and 14).
enum : uint32_t {
    ZIV_SCM_KIND_DATA = 0,
    ZIV_SCM_KIND_THRESHOLD = 1,
    ZIV_SCM_KIND_ERROR = 2,
};

// Kinds the instance's error callback receives: a block event with no
// channel flagged (status 0), or one naming the flagged channel (status
// 0x8000000A, the channel's ring address).
#define ZIV_SCM_EVENT_NONE_FLAGGED 3u
#define ZIV_SCM_EVENT_CHANNEL_FLAGGED 4u

// Channel state bits.
#define ZIV_SCM_CH_THRESHOLD_PENDING 0x01u
#define ZIV_SCM_CH_POWERED 0x02u
#define ZIV_SCM_CH_CAPTURED 0x08u
#define ZIV_SCM_CH_ARMED 0x10u
#define ZIV_SCM_CH_CONFIGURED 0x20u

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ziv_scm_channel_callback_t)(void* context, uint32_t channel);
// Answers non-zero when it consumed the error (the error path stops the
// core when no call does).
typedef uint32_t (*ziv_scm_error_callback_t)(void* context, uint32_t kind, ziv_status_t status, uint32_t channel,
                                             uint64_t buffer);

// Runs in the block interrupt: status 0, or 0x80000011 when a run of the
// batch failed on the bus or found the result ring full.
typedef void (*ziv_scm_completion_t)(void* argument, uint32_t channel, ziv_status_t status);

typedef struct _ziv_scm_channel {
    uint64_t ring;  // physical address of word 0
    uint32_t size_words;
    uint32_t read_index;      // words
    uint32_t element_words;   // the image's element size (0 counts as 1)
    uint32_t state;           // ZIV_SCM_CH_*
    uint64_t captured_write;  // physical pointers captured by the block interrupt
    uint64_t captured_read;
    ziv_scm_channel_callback_t callbacks[3];  // by kind
    void* contexts[3];
    uint32_t extra_word;  // written with the pointer-update bit
    uint32_t size_option;
    uint32_t end_is_limit;
    // Sequence use.
    ziv_scm_completion_t completion;
    void* completion_argument;
    void* repeat_block;  // kernel-held: 8 bytes per result entry
    uint32_t result_entries;
    uint8_t word_bytes;
    uint8_t bus_kind;
} _ziv_scm_channel;

typedef struct _ziv_scm {
    _ziv_device base;
    _ziv_device* parent;  // power and clock provider; none: nothing to drive
    uint32_t parent_domain;
    uint32_t channel_count;
    _ziv_scm_channel* channels[ZIV_SCM_MAX_CHANNELS];
    const char* name;     // crash-log name, or none
    uint32_t power_mode;  // 2: the parent is told (op 3) during enable
    uint32_t _wake_count;
    _ziv_lock lock;
    uint64_t stop_timeout_ticks;
    ziv_scm_error_callback_t error_callback;
    void* error_context;
    uint32_t interrupt;  // identifier at the interrupt controller
    uint32_t saved_config;
    uint8_t saved_mode_bit;
    uint8_t off;
    uint8_t started;
    uint8_t error_source;  // the block interrupt takes the error path
} _ziv_scm;

typedef ziv_status_t (*ziv_scm_set_ring_t)(_ziv_device* device, uint32_t channel, uint64_t address, uint32_t size_words,
                                           uint32_t size_option, uint32_t end_is_limit);
typedef ziv_status_t (*ziv_scm_channel_address_t)(_ziv_device* device, uint32_t channel, uint64_t address);
typedef ziv_status_t (*ziv_scm_channel_flag_value_t)(_ziv_device* device, uint32_t channel, uint32_t flag,
                                                     uint32_t value);
typedef ziv_status_t (*ziv_scm_channel_value_t)(_ziv_device* device, uint32_t channel, uint32_t value);
typedef ziv_status_t (*ziv_scm_channel_t)(_ziv_device* device, uint32_t channel);
typedef ziv_status_t (*ziv_scm_waiting_t)(_ziv_device* device, uint32_t channel, uint32_t* out_elements);
typedef ziv_status_t (*ziv_scm_callback_t)(_ziv_device* device, uint32_t channel, uint32_t kind,
                                           ziv_scm_channel_callback_t function, void* context);
typedef ziv_status_t (*ziv_scm_counter_t)(_ziv_device* device, uint64_t* out);
typedef ziv_status_t (*ziv_scm_error_channel_t)(_ziv_device* device, uint32_t* out);
typedef ziv_status_t (*ziv_scm_seq_commands_t)(_ziv_device* device, uint32_t channel, const uint32_t* words,
                                               uint32_t count);
typedef ziv_status_t (*ziv_scm_seq_results_t)(_ziv_device* device, uint32_t channel, void* ring, uint32_t size_words,
                                              uint32_t words_per_entry, uint32_t entries);
typedef ziv_status_t (*ziv_scm_seq_completion_set_t)(_ziv_device* device, uint32_t channel, uint32_t mode,
                                                     uint32_t count, ziv_scm_completion_t handler, void* argument);
typedef ziv_status_t (*ziv_scm_mode_t)(_ziv_device* device, uint32_t channel, uint32_t bit31, uint32_t bit30,
                                       uint32_t value);

// The always-on image's three blocks.
extern _ziv_scm ZIV_dev_scm_0;
extern _ziv_scm ZIV_dev_scm_1;
extern _ziv_scm ZIV_dev_scm_2;

// Copies a 120-byte request and issues it with control operation 20.
ziv_status_t _ziv_scm_send_request(_ziv_device* device, uint32_t request_id, const void* request);
// Registers the crash-log section 'Cscm' (flags 0x101) for the device.
ziv_status_t _ziv_scm_register_crashlog(_ziv_device* device);

#ifdef __cplusplus
}
#endif
