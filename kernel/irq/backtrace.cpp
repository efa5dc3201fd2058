// Backtrace walker over the frame-pointer chain, and the register-frame
// helpers of the crash log.
//
// A frame record is two words {previous frame pointer, return address}. The
// walk reads only what is mapped, so a broken chain ends the walk with a
// marker instead of faulting: it runs on the crash path, from any context,
// and never blocks. On the simulated core the chain lives on the host stacks
// the port runs the kernel on and returns into host code, neither of which
// the kernel's translation describes; the port vouches for those.
#include <string.h>

#include "irq/exception.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kSentinelTag = 0x77777777777777ull;  // start-up's frame pointer, low byte free
constexpr uint64_t kInstructionBytes = 4;
constexpr uint64_t kRecordBytes = 16;
constexpr uint64_t kLowestRecord = 4;
constexpr uint64_t kSpselBit = 1;

// Both ends are asked: a record or an instruction spans at most two pages.
bool is_mapped(uint64_t va, uint64_t bytes) {
    uint64_t last = va + bytes - 1;
    if (last < va) return false;
    if (ziv_cpu_port_memory(va, bytes)) return true;
    uint64_t pa;
    return _ziv_arch_virt_to_phys(va, &pa) && _ziv_arch_virt_to_phys(last, &pa);
}

// A record is read, so it must also be plain memory: reading a device
// register as a frame record could change the device (and on the simulated
// core device pages refuse plain loads).
bool is_readable_record(uint64_t fp) {
    if (!is_mapped(fp, kRecordBytes)) return false;
    if (ziv_cpu_port_memory(fp, kRecordBytes)) return true;
    return _ziv_vm_is_readable(fp) && _ziv_vm_is_readable(fp + kRecordBytes - 1);
}

uint64_t read_word(uint64_t va) {
    uint64_t word;
    memcpy(&word, reinterpret_cast<const void*>(va), sizeof word);
    return word;
}

bool is_start_up_sentinel(uint64_t fp) { return (fp >> 8) == kSentinelTag; }

// The output buffer; its last slot is kept for a marker, so a word that would
// fill it is replaced by the truncation marker.
struct walk_buffer {
    uint64_t* out;
    uint32_t capacity;
    uint32_t count;

    bool push(uint64_t word) {
        if (count + 1 >= capacity) {
            out[count++] = ZIV_BT_TRUNCATED;
            return false;
        }
        out[count++] = word;
        return true;
    }
    void end_with(uint64_t marker) { out[count++] = marker; }
};

// Follows the chain from `fp`; false when the buffer filled up.
bool walk_chain(walk_buffer& buffer, uint64_t fp) {
    for (;;) {
        if (fp == 0) {
            buffer.end_with(ZIV_BT_END_OF_CHAIN);
            return true;
        }
        if (is_start_up_sentinel(fp)) return true;
        if (fp < kLowestRecord || !is_readable_record(fp)) {
            buffer.end_with(ZIV_BT_BAD_FRAME);
            return true;
        }
        uint64_t ret = read_word(fp + 8);
        uint64_t call = ret - kInstructionBytes;
        if (!is_mapped(call, kInstructionBytes)) {
            if (!buffer.push(ret - 3)) return false;
            buffer.end_with(ZIV_BT_BAD_RETURN);
            return true;
        }
        if (!buffer.push(call)) return false;
        fp = read_word(fp);
    }
}

}  // namespace

extern "C" {

ziv_status_t _ziv_arch_backtrace(const ziv_exception_frame* frame, uint64_t* out, uint32_t capacity,
                                 uint32_t* count_out) {
    uint32_t ignored;
    if (count_out == nullptr) count_out = &ignored;
    *count_out = 0;
    if (capacity == 0 || out == nullptr) return ZIV_ST_BUFFER_TOO_SMALL;

    walk_buffer buffer{out, capacity, 0};
    bool complete;
    if (frame != nullptr) {
        complete = buffer.push(frame->elr) && walk_chain(buffer, frame->x[29]);
    } else {
        // Our own record: its return address is the caller's call site.
        complete = walk_chain(buffer, reinterpret_cast<uint64_t>(__builtin_frame_address(0)));
    }
    *count_out = buffer.count;
    return complete ? ZIV_ST_OK : ZIV_ST_BUFFER_TOO_SMALL;
}

ziv_exception_frame* _ziv_arch_get_register_frame_from_exception_frame(ziv_exception_frame* frame) { return frame; }

ziv_exception_frame* _ziv_arch_get_register_frame_from_thread_context(_ziv_thread* thread) {
    if (thread == nullptr) return reinterpret_cast<ziv_exception_frame*>(ziv_cpu_sysreg_read(ZIV_SYSREG_TPIDRRO_EL0));
    if (thread == ZIV_THREAD_INIT_THREAD) return nullptr;
    return thread->context;
}

uint32_t _ziv_arch_is_register_frame_in_thread_context(const ziv_exception_frame* frame) {
    return (frame->spsr & kSpselBit) == 0;
}

bool _ziv_arch_virt_to_phys(uint64_t va, uint64_t* pa) {
    *pa = ~0ull;
    return ZIV_vm_virt_to_phys(va, pa) == ZIV_ST_OK;
}

}  // extern "C"
