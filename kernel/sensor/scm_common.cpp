// Sensor-controller power, crash-log section and requests ("scm_common").
//
// Contract: a channel holds the block at most once (its powered state
// bit); the first hold raises the wake count from 0 and powers the block
// (parent resume, saved configuration restored, power handshake, global
// enable), the last release powers it down (enable cleared, parent
// hibernate). A release without a hold stops the core. Hibernate keeps the
// configuration word and the mode bit; resume runs the handshake again
// while channels hold the block. Holds and releases run under the instance
// lock (threads). The crash-log writer runs on the fatal path and only
// reads registers.
#include <stdio.h>
#include <string.h>

#include "sensor/scm_internal.h"
#include "sensor/scm_regs.h"
#include "ziv/crashlog.h"
#include "ziv/log_format.h"

namespace scm {
namespace {

constexpr uint32_t kCrashTag = ZIV_CRASHLOG_TAG('C', 's', 'c', 'm');
constexpr uint32_t kCrashFlags = 0x101;
constexpr uint32_t kNameBytes = 16;
constexpr uint32_t kHeaderBytes = kNameBytes + 5 * 4;
constexpr uint32_t kPowerModeTellsParent = 2;
constexpr int64_t kSettleTicks = 1;
constexpr uint32_t kGlobalDidNotFit = 1u << 0;
constexpr uint32_t kNoErrorChannel = 1u << 1;

bool block_on(const _ziv_scm* instance) { return instance->started && !instance->off && instance->_wake_count != 0; }

void save_configuration(_ziv_scm* instance) {
    instance->saved_config = read32(instance, kConfig);
    instance->saved_mode_bit = (read32(instance, kControl) & kModeBit) != 0;
}

void restore_configuration(_ziv_scm* instance) {
    write32(instance, kConfig, instance->saved_config);
    uint32_t control = read32(instance, kControl) & ~kModeBit;
    write32(instance, kControl, control | (instance->saved_mode_bit ? kModeBit : 0));
}

// Request power, wait for the enabled status to follow, release the
// request, let it settle a tick, then enable the block.
ziv_status_t power_handshake(_ziv_scm* instance) {
    uint32_t control = read32(instance, kControl);
    write32(instance, kControl, control | kPowerRequest);
    bool on = wait_for(instance, kControl, kEnabledStatus, kEnabledStatus);
    write32(instance, kControl, read32(instance, kControl) & ~kPowerRequest);
    if (!on) return ZIV_ST_TIMEOUT;
    ZIV_delay_ticks(kSettleTicks);
    if (instance->power_mode == kPowerModeTellsParent) {
        ziv_status_t st = parent_control(instance, ZIV_SCM_PARENT_PULSE, read32(instance, kControl), nullptr);
        if (ZIV_ST_IS_ERROR(st) && st != ZIV_ST_NOT_AVAILABLE) return st;
    }
    write32(instance, kControl, read32(instance, kControl) | kEnable);
    instance->off = 0;
    return ZIV_ST_OK;
}

ziv_status_t power_up(_ziv_scm* instance) {
    ziv_status_t st = parent_control(instance, ZIV_SCM_PARENT_POWER_ON, instance->parent_domain, nullptr);
    if (ZIV_ST_IS_ERROR(st) && st != ZIV_ST_NOT_AVAILABLE) return st;
    restore_configuration(instance);
    return power_handshake(instance);
}

ziv_status_t power_down(_ziv_scm* instance) {
    save_configuration(instance);
    write32(instance, kControl, read32(instance, kControl) & ~kEnable);
    bool off = wait_for(instance, kControl, kEnabledStatus, 0);
    instance->off = 1;
    ziv_status_t st = parent_control(instance, ZIV_SCM_PARENT_POWER_OFF, instance->parent_domain, nullptr);
    if (!off) return ZIV_ST_TIMEOUT;
    return (ZIV_ST_IS_ERROR(st) && st != ZIV_ST_NOT_AVAILABLE) ? st : ZIV_ST_OK;
}

// The assertion texts name the channel's powered state and the count.
struct channel_power_view {
    bool power_enabled;
};

// ---- crash log ----

void write_name(const _ziv_scm* instance, char* out) {
    char name[kNameBytes + 1] = {};
    if (instance->name != nullptr) strncpy(name, instance->name, kNameBytes);
    else ZIV_format(name, sizeof name, "%p", static_cast<const void*>(instance));
    memcpy(out, name, kNameBytes);
}

// Copies `bytes` of registers from `offset` as 32-bit words.
void dump_registers(_ziv_scm* instance, uint64_t offset, uint32_t bytes, uint8_t* out) {
    for (uint32_t i = 0; i < bytes; i += 4) {
        uint32_t word = read32(instance, offset + i);
        memcpy(out + i, &word, sizeof word);
    }
}

struct section_header {
    char name[kNameBytes];
    uint32_t channel_blocks;
    uint32_t global_bytes;
    uint32_t channel_bytes;
    uint32_t error_channel;
    uint32_t completeness;
};
static_assert(sizeof(section_header) == kHeaderBytes, "'Cscm' header is 36 bytes");

uint32_t write_section(void* context, void* data, uint32_t room) {
    auto* instance = static_cast<_ziv_scm*>(context);
    if (!block_on(instance)) return 0;
    if (room < kHeaderBytes) {
        ziv_crashlog_mark_truncated();
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    section_header header = {};
    write_name(instance, header.name);
    header.global_bytes = kGlobalDumpBytes;
    header.channel_bytes = kChannelDumpBytes;
    header.error_channel = read32(instance, kErrorChannel);
    if (!(header.error_channel & kErrorValid)) header.completeness |= kNoErrorChannel;
    uint32_t used = kHeaderBytes;
    if (room - used < kGlobalDumpBytes) {
        header.completeness |= kGlobalDidNotFit;
    } else {
        dump_registers(instance, kControl, kGlobalDumpBytes, bytes + used);
        used += kGlobalDumpBytes;
        for (uint32_t c = 0; c < instance->channel_count && c < ZIV_SCM_MAX_CHANNELS; ++c) {
            if (room - used < kChannelDumpBytes) {
                header.completeness |= kGlobalDidNotFit;
                break;
            }
            dump_registers(instance, channel_offset(c, 0), kChannelDumpBytes, bytes + used);
            used += kChannelDumpBytes;
            ++header.channel_blocks;
        }
    }
    memcpy(bytes, &header, sizeof header);
    if (header.completeness & kGlobalDidNotFit) ziv_crashlog_mark_truncated();
    return used;
}

}  // namespace

// A block that did not power up is not held: the next hold tries again.
ziv_status_t hold_power(_ziv_scm* instance, _ziv_scm_channel* record) {
    if (record->state & ZIV_SCM_CH_POWERED) return ZIV_ST_OK;
    change_state(record, ZIV_SCM_CH_POWERED, 0);
    if (instance->_wake_count++ != 0) return ZIV_ST_OK;
    ziv_status_t st = power_up(instance);
    if (!ZIV_ST_IS_ERROR(st)) return st;
    change_state(record, 0, ZIV_SCM_CH_POWERED);
    instance->_wake_count = 0;
    return st;
}

ziv_status_t release_power(_ziv_scm* instance, _ziv_scm_channel* record) {
    const channel_power_view view = {(record->state & ZIV_SCM_CH_POWERED) != 0};
    const channel_power_view* channel_state = &view;
    ZIV_ASSERT(channel_state->power_enabled);
    ZIV_ASSERT(instance->_wake_count != 0);
    change_state(record, 0, ZIV_SCM_CH_POWERED);
    if (--instance->_wake_count != 0) return ZIV_ST_OK;
    return power_down(instance);
}

ziv_status_t hibernate(_ziv_scm* instance) {
    if (!block_on(instance)) return ZIV_ST_OK;
    save_configuration(instance);
    instance->off = 1;
    return ZIV_ST_OK;
}

ziv_status_t resume(_ziv_scm* instance) {
    if (!instance->started || instance->_wake_count == 0) return ZIV_ST_OK;
    restore_configuration(instance);
    return power_handshake(instance);
}

uint32_t dump_bytes(const _ziv_scm* instance) {
    return kHeaderBytes + kGlobalDumpBytes + instance->channel_count * kChannelDumpBytes;
}

}  // namespace scm

extern "C" {

ziv_status_t _ziv_scm_send_request(_ziv_device* device, uint32_t request_id, const void* request) {
    if (device == nullptr || request == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint8_t copy[ZIV_SCM_REQUEST_BYTES];
    memcpy(copy, request, sizeof copy);
    return ZIV_DEVICE_CONTROL(device, ZIV_SCM_OP_REQUEST, request_id, copy);
}

ziv_status_t _ziv_scm_register_crashlog(_ziv_device* device) {
    if (device == nullptr) return ZIV_ST_INVALID_PARAMETER;
    return ZIV_crashlog_register_handler(scm::kCrashTag, scm::kCrashFlags, scm::write_section, device);
}

}  // extern "C"
