// Shared by the SPMI master's files: the queue's registers, its waits and
// resets, and the response readers.
#pragma once
#include "ziv/spmi.h"

namespace spmi {

constexpr uint64_t kQueueStatus = 0x00, kRequestFifo = 0x04, kResponseFifo = 0x08, kPriority = 0xA0, kQueueReset = 0xA4,
                   kSlaveSetting = 0x50;
constexpr uint32_t kResponseEmpty = 1u << 24, kIdle = 0x1000100;
constexpr uint32_t kAck = 1u << 15, kLast = 1u << 15, kCallerFlag = 1u << 14;
constexpr unsigned kSlaveShift = 8, kAddressShift = 16, kDataShift = 24, kStatusShift = 16;

uint64_t queue_base(const ZIV_dev_spmi* dev);
uint32_t read_reg(ZIV_dev_spmi* dev, uint64_t offset);
void write_reg(ZIV_dev_spmi* dev, uint64_t offset, uint32_t value);
uint32_t read_queue(ZIV_dev_spmi* dev, uint64_t reg);
void write_queue(ZIV_dev_spmi* dev, uint64_t reg, uint32_t value);

bool done_set(ZIV_dev_spmi* dev);
void clear_done(ZIV_dev_spmi* dev);
// Unmasks or masks request-done for an interrupt wait.
void set_done_interrupt(ZIV_dev_spmi* dev, bool on);
// True when this call may sleep on request-done.
bool may_sleep(void);
void allow_interrupt_waits(void);

// Appends a word to a history ring (when the ring is on).
void ring_log(ziv_spmi_ring* ring, uint32_t word);
void push_request(ZIV_dev_spmi* dev, uint32_t word);

// Waits for request-done after a batch (prepared by wait_begin before its
// last command): 0, or 0x8000000F with the queue reset (reset-on-error; a
// fatal stop without it).
bool wait_begin(ZIV_dev_spmi* dev);
ziv_status_t wait_done(ZIV_dev_spmi* dev, bool sleeping);

// The next non-zero response word / the next data word: false when the
// response FIFO is empty.
bool next_response(ZIV_dev_spmi* dev, uint32_t* word);
bool next_data(ZIV_dev_spmi* dev, uint32_t* word);
// A response that does not echo its command, or a response FIFO found empty
// where a word is due: the queue no longer matches its requests, which is
// the fatal queue error (logged first, with the command and the word).
[[noreturn]] void bad_response(ZIV_dev_spmi* dev, int line, uint32_t command, uint32_t response);

void reset_queue(ZIV_dev_spmi* dev);
// Requires an idle queue with request-done clear; else the fatal queue error.
void require_idle(ZIV_dev_spmi* dev, int line);
[[noreturn]] void queue_fatal(ZIV_dev_spmi* dev, int line);

}  // namespace spmi
