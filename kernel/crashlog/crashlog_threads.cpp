// The thread section of the crash log ('Cnvx'): one 72-byte record per
// thread of the table, followed by the backtrace of its saved frame, while
// the next record fits in at most 768 bytes. Runs on the crashed context
// with interrupts masked, so the table is read without its (sleeping) lock.
#include <string.h>

#include "crashlog/crashlog_sections.h"
#include "irq/exception.h"
#include "sched/sched.h"
#include "sched/thread.h"
#include "ziv/crashlog.h"
#include "ziv/log_format.h"

namespace {
constexpr uint32_t kSectionLimit = 768;
constexpr uint32_t kRecordBytes = 72;
constexpr uint32_t kNameBytes = 28;
constexpr uint32_t kMaxBacktrace = 16;
constexpr uint32_t kCurrentBit = 0x80000000u;

struct thread_record {
    uint32_t id;
    uint32_t base_priority;
    uint32_t priority;
    uint32_t state;
    uint64_t wait_object;
    uint64_t stack_size;
    uint64_t stack_unused;
    uint32_t backtrace_words;
    char name[kNameBytes];
} __attribute__((packed));
static_assert(sizeof(thread_record) == kRecordBytes, "thread record");

// Up to 28 bytes, zero-padded; a name of 28 or more is not terminated.
void copy_name(char* out, const char* name) {
    for (uint32_t i = 0; name != nullptr && i < kNameBytes && name[i] != '\0'; i++) out[i] = name[i];
}

uint32_t backtrace_into(_ziv_thread* t, uint8_t* out, uint32_t room) {
    uint64_t words[kMaxBacktrace];
    uint32_t capacity = room / 8 < kMaxBacktrace ? room / 8 : kMaxBacktrace;
    uint32_t count = 0;
    if (capacity == 0 || t->context == nullptr) return 0;
    _ziv_arch_backtrace(t->context, words, capacity, &count);
    ziv_crashlog_firmware_addresses(words, count);
    memcpy(out, words, count * 8);
    return count;
}
}  // namespace

extern "C" uint32_t ziv_crashlog_thread_write(void*, void* data, uint32_t room) {
    if (room > kSectionLimit) room = kSectionLimit;
    auto* out = static_cast<uint8_t*>(data);
    _ziv_thread* current = ziv_current();
    uint32_t used = 0;
    for (uint32_t i = 0; i < _ziv_thread_list_size; i++) {
        _ziv_thread* t = _ziv_thread_list[i];
        if (t == nullptr) continue;
        if (used + kRecordBytes > room) {
            ziv_crashlog_mark_truncated();
            break;
        }
        thread_record r{};
        r.id = t->id | (t == current ? kCurrentBit : 0);
        r.base_priority = t->rt_base_priority;
        r.priority = t->rt_priority;
        r.state = t->rt_state;
        r.wait_object = ZIV_firmware_address(t->rt_wait_obj);
        r.stack_size = t->stack_size;
        r.stack_unused = ziv_thread_unused_stack(t);
        copy_name(r.name, t->name);
        uint8_t* words = out + used + kRecordBytes;
        r.backtrace_words = t == current ? 0 : backtrace_into(t, words, room - used - kRecordBytes);
        memcpy(out + used, &r, kRecordBytes);
        used += kRecordBytes + 8 * r.backtrace_words;
    }
    return used;
}
