// Crash-log writer and section registry.
//
// Contract: _ziv_crashlog_write runs on whatever context crashed, with
// interrupts masked for its whole length, and never blocks: sections are
// written by their registered writers in registration order, each given the
// room left (header and footer kept free). It answers 0, or 0x80000008 when
// no buffer was set; a second crash during the first finishes the first log
// and records itself in the header, five nested entries stop the core.
// Registration is for threads and the start-up context (it takes the
// crash-log lock and may allocate); the kernel's own sections are static
// records, linked in before the first registration or, failing that, by the
// first crash.
#include "ziv/crashlog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "arch/cpu.h"
#include "crashlog/crashlog_sections.h"
#include "dev/force_wakeup.h"
#include "sched/sched.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"
#include "ziv/mc.h"
#include "ziv/log_format.h"

// Only some images carry the forced-wakeup devices and transient mappings.
extern "C" _ziv_device* const ZIV_dev_force_wakeups[3] __attribute__((weak));
extern "C" void _ziv_mc_transients_begin(void) __attribute__((weak));

namespace {

constexpr uint32_t kFrameBytes = 828;
constexpr uint32_t kNestingLimit = 5;
constexpr uint8_t kFill = 0xEF;
constexpr uint32_t kSectionHeader = 16;

struct log_callback {
    uint32_t tag;
    uint32_t flags;
    ziv_crashlog_writer_t writer;
    void* context;
    log_callback* next;
    log_callback** prev;
};
static_assert(sizeof(log_callback) == 40, "registration record");

struct callback_list {
    log_callback* first;
    log_callback** last;  // null while empty (zero-initialised state)
};
#define TAILQ_EMPTY(head) ((head)->first == nullptr)

struct crash_record {
    uint32_t reason;
    ziv_exception_frame* frame;
    uint32_t frame_size;
};

struct crashlog_state {
    uint32_t depth;
    callback_list logCallbacks;
    uint8_t* buffer;
    uint32_t size;
    crash_record first;
    const char* format;
    va_list args;
    crash_record second;
    uint8_t truncated;
    uint8_t kernel_sections_linked;
    _ziv_lock lock;
};

crashlog_state mCrashlogState;

// The kernel's sections, in the order they are written.
log_callback s_kernel_sections[] = {
    {ZIV_CRASHLOG_TAG('C', 's', 't', 'r'), 0x101, ziv_crashlog_message_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 'v', 'e', 'r'), 0x200, ziv_crashlog_version_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 't', 'i', 'm'), 0x100, ziv_crashlog_time_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 'r', 'g', '8'), 0x400, ziv_crashlog_frame_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 'c', 's', 't'), 0x400, ziv_crashlog_stack_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 's', 't', 'a'), 0x100, ziv_crashlog_power_write, nullptr, nullptr, nullptr},
    {ZIV_CRASHLOG_TAG('C', 'n', 'v', 'x'), 0x300, ziv_crashlog_thread_write, nullptr, nullptr, nullptr},
};

void append(log_callback* record) {
    callback_list* list = &mCrashlogState.logCallbacks;
    if (list->last == nullptr) list->last = &list->first;
    record->next = nullptr;
    record->prev = list->last;
    *list->last = record;
    list->last = &record->next;
}

void unlink(log_callback* record) {
    callback_list* list = &mCrashlogState.logCallbacks;
    *record->prev = record->next;
    if (record->next != nullptr) record->next->prev = record->prev;
    else list->last = record->prev;
}

bool is_kernel_section(const log_callback* record) {
    return record >= s_kernel_sections && record < s_kernel_sections + sizeof s_kernel_sections / sizeof *record;
}

void link_kernel_sections() {
    ZIV_ASSERT(TAILQ_EMPTY(&mCrashlogState.logCallbacks));
    for (log_callback& record : s_kernel_sections) append(&record);
    mCrashlogState.kernel_sections_linked = 1;
}

void put32(uint32_t offset, uint32_t value) { memcpy(mCrashlogState.buffer + offset, &value, 4); }
void put64(uint32_t offset, uint64_t value) { memcpy(mCrashlogState.buffer + offset, &value, 8); }
uint32_t get32(uint32_t offset) {
    uint32_t value;
    memcpy(&value, mCrashlogState.buffer + offset, 4);
    return value;
}

constexpr uint32_t kUsed = 8, kFlags = 12, kSecondPc = 16, kSecondReason = 24, kComplete = 28;

void write_header(uint32_t reason) {
    put32(0, ZIV_CRASHLOG_MAGIC);
    put32(4, ZIV_CRASHLOG_VERSION);
    put32(kUsed, ZIV_CRASHLOG_HEADER_BYTES);
    put32(kFlags, (reason & 0xFF) | ZIV_CRASHLOG_WRITING);
    put64(kSecondPc, 0);
    put32(kSecondReason, 0);
    put32(kComplete, 0xFFFFFFFFu);
}

// Closes the log: the footer is the completed header, copied after the end.
void finish_log() {
    uint32_t end = get32(kUsed);
    put32(kUsed, end + ZIV_CRASHLOG_HEADER_BYTES);
    put32(kComplete, 0);
    uint32_t flags = get32(kFlags) & ~ZIV_CRASHLOG_WRITING;
    if (mCrashlogState.truncated) flags |= ZIV_CRASHLOG_TRUNCATED;
    put32(kFlags, flags);
    memcpy(mCrashlogState.buffer + end, mCrashlogState.buffer, ZIV_CRASHLOG_HEADER_BYTES);
}

void write_sections() {
    if (mCrashlogState.size <= 2 * ZIV_CRASHLOG_HEADER_BYTES) return;
    uint32_t room = (mCrashlogState.size - 2 * ZIV_CRASHLOG_HEADER_BYTES) & ~15u;
    for (log_callback* s = mCrashlogState.logCallbacks.first; s != nullptr; s = s->next) {
        if (room < kSectionHeader) {
            mCrashlogState.truncated = 1;
            return;
        }
        uint32_t at = get32(kUsed);
        put32(at, s->tag);
        put32(at + 4, 0);  // no field of the section's: the host reads no stale byte
        put32(at + 8, s->flags);
        put32(at + 12, kSectionHeader);
        uint32_t space = room - kSectionHeader;
        uint32_t n = s->writer(s->context, mCrashlogState.buffer + at + kSectionHeader, space);
        if (n >= space) {
            mCrashlogState.truncated = 1;
            n = space;
        }
        if (n == 0) continue;
        uint32_t padded = (n + 15) & ~15u;
        memset(mCrashlogState.buffer + at + kSectionHeader + n, 0, padded - n);
        put32(at + 12, kSectionHeader + padded);
        put32(kUsed, at + kSectionHeader + padded);
        room -= kSectionHeader + padded;
    }
}

// The core stops for good with interrupts masked. The simulated core cannot
// spin without stalling the SoC, so it parks with a report.
[[noreturn]] void spin_forever(const char* why) {
    ZIV_disable_interrupts();
    ziv_cpu_note_halt(ZIV_HALT_ABORT, why);
    for (;;) ziv_cpu_wfe();
}

void keep_dram_awake() {
    if (&ZIV_dev_force_wakeups != nullptr) {
        _ziv_device* dram = ZIV_dev_force_wakeups[2];
        auto* instance = reinterpret_cast<_ziv_force_wakeup*>(dram);
        if (dram != nullptr && instance->state.started) ZIV_DEVICE_CONTROL(dram, ZIV_FWAKE_OP_CRASH_ASSERT, 0, nullptr);
    }
    if (_ziv_mc_transients_begin) _ziv_mc_transients_begin();
}

ziv_status_t record_second_crash(uint32_t reason, ziv_exception_frame* frame, uint32_t interrupts) {
    crashlog_state& s = mCrashlogState;
    s.second = {reason, frame, kFrameBytes};
    if (s.buffer == nullptr) {
        ZIV_restore_interrupts(interrupts);
        return ZIV_ST_NOT_AVAILABLE;
    }
    if (get32(0) != ZIV_CRASHLOG_MAGIC) {
        ZIV_restore_interrupts(interrupts);
        return ZIV_ST_OK;
    }
    put32(kSecondReason, reason);
    put32(kFlags, get32(kFlags) | ZIV_CRASHLOG_SECOND);
    if (frame != nullptr) put64(kSecondPc, ZIV_firmware_address(reinterpret_cast<const void*>(frame->elr)));
    if ((get32(kFlags) & ZIV_CRASHLOG_WRITING) && get32(kUsed) + ZIV_CRASHLOG_HEADER_BYTES <= s.size) finish_log();
    ZIV_dcache_clean_whole();
    _ziv_crashlog_send(s.buffer, s.size);
    ZIV_restore_interrupts(interrupts);
    return ZIV_ST_OK;
}

void report_to_platform(uint32_t reason, ziv_exception_frame* frame) {
    if (reason < ZIV_CRASHLOG_REASON_SNAPSHOT && ZIV_platform_crashlog_complete)
        ZIV_platform_crashlog_complete(reason, frame);
}

}  // namespace

// ---- state the kernel's section writers read ----

uint32_t ziv_crashlog_reason(void) { return mCrashlogState.first.reason; }
ziv_exception_frame* ziv_crashlog_frame(void) { return mCrashlogState.first.frame; }
int ziv_crashlog_format_message(char* out, uint32_t room) {
    if (mCrashlogState.format == nullptr) return -1;
    va_list args;
    va_copy(args, mCrashlogState.args);
    int n = ZIV_vformat(out, room, mCrashlogState.format, args);
    va_end(args);
    return n;
}

extern "C" {

ziv_status_t ZIV_crashlog_init(void* buffer, size_t size) {
    if (buffer == nullptr && size != 0) return ZIV_ST_INVALID_PARAMETER;
    if (buffer != nullptr && size < ZIV_CRASHLOG_MIN_BUFFER) return ZIV_ST_BUFFER_TOO_SMALL;
    if (size > UINT32_MAX) size = UINT32_MAX & ~15u;  // offsets in the log are 32-bit
    if (buffer != nullptr) memset(buffer, kFill, size);
    mCrashlogState.buffer = static_cast<uint8_t*>(buffer);
    mCrashlogState.size = static_cast<uint32_t>(size);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_crashlog_set_buffer(void* buffer, size_t size) { return ZIV_crashlog_init(buffer, size); }

ziv_status_t ZIV_crashlog_register_handler(uint32_t tag, uint32_t flags, ziv_crashlog_writer_t writer, void* context) {
    if (writer == nullptr) return ZIV_ST_INVALID_PARAMETER;
    auto* record = static_cast<log_callback*>(malloc(sizeof(log_callback)));
    if (record == nullptr) return ZIV_ST_NO_MEMORY;
    *record = {tag, flags, writer, context, nullptr, nullptr};
    bool held = ZIV_lock_owner(&mCrashlogState.lock) == ziv_current();
    if (!held) ZIV_lock_lock(&mCrashlogState.lock);
    if (!mCrashlogState.kernel_sections_linked) link_kernel_sections();
    append(record);
    if (!held) ZIV_lock_unlock(&mCrashlogState.lock);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_crashlog_unregister_handler(uint32_t tag, ziv_crashlog_writer_t writer, void* context) {
    bool held = ZIV_lock_owner(&mCrashlogState.lock) == ziv_current();
    if (!held) ZIV_lock_lock(&mCrashlogState.lock);
    log_callback* found = mCrashlogState.logCallbacks.first;
    while (found != nullptr && !(found->tag == tag && found->writer == writer && found->context == context))
        found = found->next;
    if (found != nullptr) unlink(found);
    if (!held) ZIV_lock_unlock(&mCrashlogState.lock);
    if (found == nullptr) return ZIV_ST_NOT_FOUND;
    if (!is_kernel_section(found)) free(found);
    return ZIV_ST_OK;
}

uint32_t ZIV_crashlog_get_crashlog_type(void) {
    return __atomic_load_n(&mCrashlogState.depth, __ATOMIC_ACQUIRE) ? mCrashlogState.first.reason : 0;
}

void ziv_crashlog_mark_truncated(void) {
    if (mCrashlogState.depth != 0) mCrashlogState.truncated = 1;
}

ziv_status_t _ziv_crashlog_write(uint32_t reason, ziv_exception_frame* frame, const char* format, va_list args) {
    uint32_t interrupts = ZIV_disable_interrupts();
    crashlog_state& s = mCrashlogState;
    if (s.depth >= kNestingLimit) spin_forever("crash log: nested crashes");
    uint32_t depth = ++s.depth;
    if (depth == 2) return record_second_crash(reason, frame, interrupts);
    if (depth > 2) {
        ZIV_restore_interrupts(interrupts);
        return s.buffer ? ZIV_ST_OK : ZIV_ST_NOT_AVAILABLE;
    }

    s.first = {reason, frame, kFrameBytes};
    if (s.buffer == nullptr) {
        report_to_platform(reason, frame);
        // Nothing was written: a later crash is a first crash again.
        s.depth = 0;
        ZIV_restore_interrupts(interrupts);
        return ZIV_ST_NOT_AVAILABLE;
    }
    keep_dram_awake();
    s.format = format;
    if (format != nullptr) va_copy(s.args, args);
    if (!s.kernel_sections_linked) link_kernel_sections();
    s.truncated = 0;
    write_header(reason);
    write_sections();
    finish_log();
    ZIV_dcache_clean_whole();
    _ziv_crashlog_send(s.buffer, get32(kUsed));
    report_to_platform(reason, frame);

    if (s.depth != 1) spin_forever("crash log: crashed while writing the crash log");
    if (reason >= ZIV_CRASHLOG_REASON_SNAPSHOT) s.depth = 0;
    if (s.format != nullptr) va_end(s.args);
    s.format = nullptr;
    ZIV_restore_interrupts(interrupts);
    return ZIV_ST_OK;
}

static ziv_status_t write_with_message(uint32_t reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ziv_status_t status = _ziv_crashlog_write(reason, nullptr, format, args);
    va_end(args);
    return status;
}

ziv_status_t ZIV_crashlog_snapshot(void) { return write_with_message(ZIV_CRASHLOG_REASON_SNAPSHOT, "Message Log"); }

ziv_status_t ziv_crashlog_write_message(uint32_t reason, const char* message) {
    return write_with_message(reason, "%s", message);
}

void ZIV_crashlog_clear(void) {
    uint32_t interrupts = ZIV_disable_interrupts();
    crashlog_state& s = mCrashlogState;
    if (s.depth == 0 && s.buffer != nullptr) {
        memset(s.buffer, 0, ZIV_CRASHLOG_HEADER_BYTES);
        ZIV_cache_clean(s.buffer, ZIV_CRASHLOG_HEADER_BYTES);
        s.first = {};
        s.second = {};
        s.truncated = 0;
    }
    ZIV_restore_interrupts(interrupts);
}

}  // extern "C"
