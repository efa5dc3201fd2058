// The kernel's crash-log sections: message, image identity, time, register
// frame, call stack and power statistics. Each writer is called on the crashed context with interrupts
// masked, never blocks, and answers the bytes it wrote (0 = leave it out).
#include <stdio.h>
#include <string.h>

#include "arch/cpu.h"
#include "crashlog/crashlog_sections.h"
#include "irq/exception.h"
#include "sched/sched.h"
#include "startup/startup.h"
#include "time/time_devices.h"
#include "ziv/crashlog.h"
#include "ziv/log_format.h"
#include "ziv/platform.h"
#include "ziv/timer.h"

extern "C" const char __ziv_kernel_version_string[];
extern "C" const char __ziv_client_version_string[];

namespace {
constexpr uint32_t kFrameBytes = 828;
constexpr uint32_t kMessageMarker = 1;
constexpr uint32_t kPowerBytes = 17;
constexpr uint32_t kNoThread = 0xFFFFFFFFu;
constexpr uint32_t kStackAlways = 1u << 31;
constexpr uint32_t kStackOwnSp = 1u << 30;  // frame taken on an exception level's own stack
constexpr uint32_t kMaxCallStack = 64;
constexpr uint32_t kUnalignedCallStack = 16;  // words walked for a section at an odd address
constexpr uint32_t kUuidBytes = 16;
constexpr uint32_t kUuidAfterTag = 0x10;  // header 0x214: the UUID, after the "uuid" field start-up points at
constexpr uint32_t kCutVersionBytes = kUuidBytes + 1;  // what a banner that does not fit counts

uint32_t copy_cut(void* data, uint32_t at, const void* from, uint32_t bytes, uint32_t room) {
    uint32_t n = at + bytes <= room ? bytes : room - at;
    memcpy(static_cast<uint8_t*>(data) + at, from, n);
    return at + n;
}
}  // namespace

extern "C" {

uint32_t ziv_crashlog_message_write(void*, void* data, uint32_t room) {
    if (room < 5) return 0;
    char* text = static_cast<char*>(data) + 4;
    int n = ziv_crashlog_format_message(text, room - 4);
    if (n < 0) return 0;
    memcpy(data, &kMessageMarker, 4);
    uint32_t with_nul = static_cast<uint32_t>(n) + 1;
    // A cut message reports the whole room, so the log is marked cut short.
    return with_nul <= room - 4 ? 4 + with_nul : room;
}

uint32_t ziv_crashlog_version_write(void*, void* data, uint32_t room) {
    if (room <= kUuidBytes) return 0;
    auto* out = static_cast<uint8_t*>(data);
    if (_ziv_image_uuid != nullptr) memcpy(out, _ziv_image_uuid + kUuidAfterTag, kUuidBytes);
    else memset(out, 0, kUuidBytes);
    uint32_t text_room = room - kUuidBytes;
    int n = snprintf(reinterpret_cast<char*>(out + kUuidBytes), text_room, "Nuvex: %s - Client: %s",
                     __ziv_kernel_version_string, __ziv_client_version_string);
    if (n < 0) return 0;
    return static_cast<uint32_t>(n) < text_room ? kUuidBytes + static_cast<uint32_t>(n) + 1 : kCutVersionBytes;
}

uint32_t ziv_crashlog_time_write(void*, void* data, uint32_t room) {
    // A crash before the timebase has its methods must not fault again here.
    if (ZIV_DEV_TIMEBASE == nullptr || ZIV_DEV_TIMEBASE->methods == nullptr) return 0;
    return ziv_timebase_crashlog_write(data, room);
}

uint32_t ziv_crashlog_frame_write(void*, void* data, uint32_t room) {
    const ziv_exception_frame* frame = ziv_crashlog_frame();
    if (frame == nullptr || room < 8) return 0;
    uint32_t head[2] = {ziv_crashlog_reason(), kFrameBytes};
    memcpy(data, head, sizeof head);
    const uint32_t n = copy_cut(data, sizeof head, frame, kFrameBytes, room);
    // The address registers (x29, x30, sp, pc, in that order) as the
    // firmware's own addresses; x0..x28 hold values of any kind.
    constexpr uint32_t kAddresses = sizeof head + 29 * 8, kAddressWords = 4;
    if (n >= kAddresses) {
        const uint32_t words = (n - kAddresses) / 8;
        ziv_crashlog_firmware_addresses(static_cast<uint8_t*>(data) + kAddresses,
                                        words < kAddressWords ? words : kAddressWords);
    }
    return n;
}

uint32_t ziv_crashlog_stack_write(void*, void* data, uint32_t room) {
    if (room < 8) return 0;
    _ziv_thread* current = ziv_current();
    bool in_thread = current != nullptr && current != ZIV_THREAD_INIT_THREAD;
    ziv_exception_frame* frame = ziv_crashlog_frame();
    uint32_t head[2] = {in_thread ? current->id : kNoThread, kStackAlways};
    if (frame != nullptr && _ziv_arch_is_register_frame_in_thread_context(frame) == 0) head[1] |= kStackOwnSp;
    memcpy(data, head, sizeof head);
    // The walk writes straight into the section, not into 64 words on the
    // stack of the context that crashed; a buffer the host gave at an odd
    // address gets the first words through a small copy.
    uint8_t* out = static_cast<uint8_t*>(data) + 8;
    uint32_t capacity = (room - 8) / 8 < kMaxCallStack ? (room - 8) / 8 : kMaxCallStack;
    uint32_t count = 0;
    if (capacity == 0) return 8;
    if (reinterpret_cast<uintptr_t>(out) % alignof(uint64_t) == 0) {
        auto* words = reinterpret_cast<uint64_t*>(out);
        _ziv_arch_backtrace(frame, words, capacity, &count);
        ziv_crashlog_firmware_addresses(words, count);
    } else {
        uint64_t words[kUnalignedCallStack];
        _ziv_arch_backtrace(frame, words, capacity < kUnalignedCallStack ? capacity : kUnalignedCallStack, &count);
        ziv_crashlog_firmware_addresses(words, count);
        memcpy(out, words, count * 8);
    }
    return 8 + count * 8;
}

void ziv_crashlog_firmware_addresses(void* words, uint32_t count) {
    auto* bytes = static_cast<uint8_t*>(words);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t word;
        memcpy(&word, bytes + 8 * i, sizeof word);
        word = ZIV_firmware_address(reinterpret_cast<const void*>(word));
        memcpy(bytes + 8 * i, &word, sizeof word);
    }
}

uint32_t ziv_crashlog_power_write(void*, void* data, uint32_t room) {
    if (room < kPowerBytes) {
        ziv_crashlog_mark_truncated();
        return 0;
    }
    uint64_t sleeps = ZIV_power_get_sleep_count(0);
    uint64_t wakes = ZIV_power_get_wake_count(0);
    uint8_t duty = static_cast<uint8_t>(ZIV_power_get_duty_cycle());
    auto* out = static_cast<uint8_t*>(data);
    memcpy(out, &sleeps, 8);
    memcpy(out + 8, &wakes, 8);
    out[16] = duty;
    return kPowerBytes;
}

}  // extern "C"
