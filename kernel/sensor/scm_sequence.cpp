// Sequence channels of the sensor controller ("scm_sequence"): a channel
// holds a command buffer of bus words and a result ring, and the block runs
// the sequence on its bus once, from the channel's timer, or on a pin
// trigger, one result entry per run; a completion handler is called from
// the block interrupt every `count` runs.
//
// Contract: methods answer 0, 0x80000001 for a channel the instance does
// not have or a value out of range (a buffer that is null, not word
// aligned or untranslatable, a ring smaller than its entries, a count
// beyond the register fields), 0x80000005 when the repeat block cannot be
// allocated. Buffers stay the caller's: the block reads the command words
// and writes the ring in place, so the caller cleans and invalidates them.
// Methods take the instance lock from a thread; from the block interrupt
// (a completion re-arming its channel) they run without it.
#include <string.h>

#include "sensor/scm_internal.h"
#include "sensor/scm_regs.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/vm.h"

namespace scm {
namespace {

constexpr uint32_t kMaxCommandWords = 16383;
constexpr uint32_t kRepeatBytesPerEntry = 8;

template <typename Body>
ziv_status_t with_sequence(_ziv_device* device, uint32_t channel, Body body) {
    _ziv_scm* instance = instance_of(device);
    _ziv_scm_channel* record = channel_of(instance, channel);
    if (record == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = lock(instance);
    ziv_status_t st = body(instance, record);
    unlock(instance, token);
    return st;
}

ziv_status_t physical_of(const void* pointer, uint64_t* out) {
    if (pointer == nullptr || reinterpret_cast<uintptr_t>(pointer) % 4 != 0) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t st = ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(pointer), out);
    return st == ZIV_ST_OK ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
}

// The control word changes with interrupts masked: a completion may re-arm
// the channel from the block interrupt.
void change_control(_ziv_scm* instance, uint32_t channel, uint32_t set, uint32_t clear) {
    uint32_t state = ZIV_disable_interrupts();
    uint32_t value = channel_read(instance, channel, kChSeqControl);
    channel_write(instance, channel, kChSeqControl, (value & ~clear) | set);
    ZIV_restore_interrupts(state);
}

void free_repeat(_ziv_scm_channel* record) {
    _ziv_libc_free(record->repeat_block);
    record->repeat_block = nullptr;
}

void reset_channel(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record) {
    uint32_t state = ZIV_disable_interrupts();
    channel_write(instance, channel, kChSeqControl, 0);
    write32(instance, kSeqDone, 1u << channel);
    write32(instance, kSeqFault, 1u << channel);
    record->completion = nullptr;
    record->completion_argument = nullptr;
    ZIV_restore_interrupts(state);
}

bool valid_size(uint8_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4; }

}  // namespace

ziv_status_t seq_install_commands(_ziv_device* device, uint32_t channel, const uint32_t* words, uint32_t count) {
    uint64_t address = 0;
    ziv_status_t st = physical_of(words, &address);
    if (st != ZIV_ST_OK || count == 0 || count > kMaxCommandWords) return ZIV_ST_INVALID_PARAMETER;
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        write_pair(instance, channel_offset(channel, kChSeqCommandsLow), address);
        channel_write(instance, channel, kChSeqCommandWords, count);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_install_results(_ziv_device* device, uint32_t channel, void* ring, uint32_t size_words,
                                 uint32_t words_per_entry, uint32_t entries) {
    uint64_t address = 0;
    ziv_status_t st = physical_of(ring, &address);
    uint64_t needed = uint64_t(words_per_entry + ZIV_SCM_SEQ_HEADER_WORDS) * entries;
    if (st != ZIV_ST_OK || entries == 0 || entries > kSeqMaxShapeValue || words_per_entry > kSeqMaxShapeValue ||
        needed > size_words)
        return ZIV_ST_INVALID_PARAMETER;
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        write_pair(instance, channel_offset(channel, kChSeqResultsLow), address);
        channel_write(instance, channel, kChSeqResultShape, words_per_entry | entries << 16);
        record->result_entries = entries;
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_set_completion(_ziv_device* device, uint32_t channel, uint32_t mode, uint32_t count,
                                ziv_scm_completion_t handler, void* argument) {
    bool on = mode == ZIV_SCM_COMPLETION_COUNT;
    if (!on && mode != ZIV_SCM_COMPLETION_OFF) return ZIV_ST_INVALID_PARAMETER;
    if (on && (handler == nullptr || count == 0 || count > ZIV_SCM_SEQ_MAX_RUNS_PER_COMPLETION))
        return ZIV_ST_INVALID_PARAMETER;
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        uint32_t state = ZIV_disable_interrupts();
        record->completion = on ? handler : nullptr;
        record->completion_argument = on ? argument : nullptr;
        ZIV_restore_interrupts(state);
        uint32_t set = on ? (kSeqCompletionInterrupt | count << kSeqRunsShift) : 0;
        change_control(instance, channel, set, kSeqCompletionInterrupt | kSeqRunsMask);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_set_trigger(_ziv_device* device, uint32_t channel, uint32_t on, uint32_t pin) {
    if (pin > ZIV_SCM_SEQ_MAX_PIN) return ZIV_ST_INVALID_PARAMETER;
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        uint32_t set = on ? (kSeqTrigger | pin << kSeqPinShift) : 0;
        change_control(instance, channel, set, kSeqTrigger | kSeqPinMask);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_set_timer(_ziv_device* device, uint32_t channel, uint32_t on, uint32_t period_ticks) {
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        if (on) channel_write(instance, channel, kChSeqPeriod, period_ticks);
        change_control(instance, channel, on ? kSeqTimer : 0, kSeqTimer);
        return ZIV_ST_OK;
    });
}

// Enabling an enabled channel starts it again (a one-shot runs once more).
ziv_status_t seq_enable(_ziv_device* device, uint32_t channel, uint32_t on) {
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        if (on) {
            ziv_status_t held = hold_power(instance, record);
            if (ZIV_ST_IS_ERROR(held)) return held;
        }
        change_control(instance, channel, 0, kSeqEnable);
        if (on) change_control(instance, channel, kSeqEnable, 0);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_available_entries(_ziv_device* device, uint32_t channel, uint32_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        *out = read32(instance, seq_available(channel));
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_acknowledge(_ziv_device* device, uint32_t channel, uint32_t entries) {
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        if (entries > read32(instance, seq_available(channel))) return ZIV_ST_INVALID_PARAMETER;
        write32(instance, seq_available(channel), entries);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_reset(_ziv_device* device, uint32_t channel) {
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        reset_channel(instance, channel, record);
        return ZIV_ST_OK;
    });
}

ziv_status_t seq_release(_ziv_device* device, uint32_t channel) {
    return with_sequence(device, channel, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        reset_channel(instance, channel, record);
        return (record->state & ZIV_SCM_CH_POWERED) ? release_power(instance, record) : ZIV_ST_OK;
    });
}

ziv_status_t seq_repeat(_ziv_device* device, uint32_t channel, uint32_t on) {
    return with_sequence(device, channel, [&](_ziv_scm*, _ziv_scm_channel* record) {
        free_repeat(record);
        if (!on) return ZIV_ST_OK;
        if (record->result_entries == 0) return ZIV_ST_INVALID_PARAMETER;
        record->repeat_block = _ziv_libc_calloc(record->result_entries, kRepeatBytesPerEntry);
        return record->repeat_block ? ZIV_ST_OK : ZIV_ST_NO_MEMORY;
    });
}

ziv_status_t seq_free_buffers(_ziv_device* device, uint32_t channel) {
    return with_sequence(device, channel, [&](_ziv_scm*, _ziv_scm_channel* record) {
        free_repeat(record);
        return ZIV_ST_OK;
    });
}

// Completions come first in a block interrupt; the rest of its sequence
// (the DMA channels' error and data events) follows in the same pass.
bool serve_sequences(_ziv_scm* instance) {
    uint32_t mask = instance->channel_count >= 32 ? ~0u : (1u << instance->channel_count) - 1;
    uint32_t done = read32(instance, kSeqDone) & mask;
    if (done == 0) return false;
    uint32_t fault = read32(instance, kSeqFault) & done;
    write32(instance, kSeqFault, fault);
    write32(instance, kSeqDone, done);
    for (uint32_t c = 0; c < instance->channel_count; ++c) {
        _ziv_scm_channel* record = channel_of(instance, c);
        if (!(done & (1u << c)) || record == nullptr || record->completion == nullptr) continue;
        record->completion(record->completion_argument, c, (fault & (1u << c)) ? ZIV_ST_ABORTED : ZIV_ST_OK);
    }
    return true;
}

ziv_status_t sequence_request(_ziv_scm* instance, uint32_t channel, const uint8_t* request) {
    _ziv_scm_channel* record = channel_of(instance, channel);
    uint8_t kind = request[ZIV_SCM_REQ_BUS_KIND];
    uint8_t word = request[ZIV_SCM_REQ_WORD_BYTES];
    if (record == nullptr || (kind != ZIV_SCM_BUS_I2C && kind != ZIV_SCM_BUS_SPI) || !valid_size(word) ||
        !valid_size(request[ZIV_SCM_REQ_REGISTER_BYTES]))
        return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = lock(instance);
    record->bus_kind = kind;
    record->word_bytes = word;
    unlock(instance, token);
    return ZIV_ST_OK;
}

}  // namespace scm
