// Shared by the sensor-controller sources: register access (defined in
// dev_scm, so that the mapped-window assertion names that file), channel
// look-up, the instance lock, and the entry points of the power, crash-log
// and interrupt parts.
#pragma once
#include <stdint.h>

#include "ziv/scm.h"

namespace scm {

_ziv_scm* instance_of(_ziv_device* device);
// The channel's record, or null for a number the instance does not have.
_ziv_scm_channel* channel_of(_ziv_scm* instance, uint32_t channel);

uint32_t read32(_ziv_scm* instance, uint64_t offset);
void write32(_ziv_scm* instance, uint64_t offset, uint32_t value);
uint64_t read_pair(_ziv_scm* instance, uint64_t low_offset);  // low word, then high word
void write_pair(_ziv_scm* instance, uint64_t low_offset, uint64_t value);
uint32_t channel_read(_ziv_scm* instance, uint32_t channel, uint64_t reg);
void channel_write(_ziv_scm* instance, uint32_t channel, uint64_t reg, uint32_t value);

// Sets and clears channel state bits with interrupts masked: the block
// interrupt changes some of them too.
void change_state(_ziv_scm_channel* record, uint32_t set, uint32_t clear);

// Polls `offset` until (value & mask) == want, for at most the instance's
// stop time-out; false when it did not get there.
bool wait_for(_ziv_scm* instance, uint64_t offset, uint32_t mask, uint32_t want);
// Clears the run bits; true once the channel reports stopped in time.
bool stop_channel(_ziv_scm* instance, uint32_t channel);
// Keeps the hardware's pointers as they are now, once until the next reset.
void capture_positions(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record);

// The sleeping lock, for threads only: the callbacks run in the block
// interrupt, which cannot be pre-empted by a thread holding it.
ziv_status_t lock(_ziv_scm* instance);
void unlock(_ziv_scm* instance, ziv_status_t token);

// Parent device calls; an instance without a parent has nothing to drive.
ziv_status_t parent_control(_ziv_scm* instance, uint32_t op, uint64_t argument, void* out);

// Power (scm_common).
ziv_status_t hold_power(_ziv_scm* instance, _ziv_scm_channel* record);
ziv_status_t release_power(_ziv_scm* instance, _ziv_scm_channel* record);
ziv_status_t hibernate(_ziv_scm* instance);
ziv_status_t resume(_ziv_scm* instance);
uint32_t dump_bytes(const _ziv_scm* instance);

// The block interrupt (dev_scm_v5).
void block_interrupt(void* context);

// Sequence channels (scm_sequence): the completions the block interrupt
// serves first, answering whether any DMA-channel event is left; the
// channel part of a request (control op 20).
bool serve_sequences(_ziv_scm* instance);
ziv_status_t sequence_request(_ziv_scm* instance, uint32_t channel, const uint8_t* request);
// Slots 20..31 (ziv/scm.h).
ziv_status_t seq_install_commands(_ziv_device* device, uint32_t channel, const uint32_t* words, uint32_t count);
ziv_status_t seq_install_results(_ziv_device* device, uint32_t channel, void* ring, uint32_t size_words,
                                 uint32_t words_per_entry, uint32_t entries);
ziv_status_t seq_set_completion(_ziv_device* device, uint32_t channel, uint32_t mode, uint32_t count,
                                ziv_scm_completion_t handler, void* argument);
ziv_status_t seq_set_trigger(_ziv_device* device, uint32_t channel, uint32_t on, uint32_t pin);
ziv_status_t seq_set_timer(_ziv_device* device, uint32_t channel, uint32_t on, uint32_t period_ticks);
ziv_status_t seq_enable(_ziv_device* device, uint32_t channel, uint32_t on);
ziv_status_t seq_available_entries(_ziv_device* device, uint32_t channel, uint32_t* out);
ziv_status_t seq_acknowledge(_ziv_device* device, uint32_t channel, uint32_t entries);
ziv_status_t seq_reset(_ziv_device* device, uint32_t channel);
ziv_status_t seq_release(_ziv_device* device, uint32_t channel);
ziv_status_t seq_repeat(_ziv_device* device, uint32_t channel, uint32_t on);
ziv_status_t seq_free_buffers(_ziv_device* device, uint32_t channel);

}  // namespace scm
