/*
 * Runs a slot's command stream from host memory, one command per loop pass, until it waits,
 * retires its command, ends or a data-master step stops it. A cursor copied from the slot's
 * position reads the command word and its inline operands, and the position normally moves on only
 * after the command is done, so a stream that waits for an event meets the same wait again when
 * resumed. Values, condition and arrived events live in one global shared by the streams of all
 * slots. Refused register and memory accesses are counted and logged.
 */
#include "graphics/slots/interpreter.h"

#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "ziv/abort.h"
#include "ziv/cache.h"

vrez_interpreter vrez_interp;

namespace {

// An event's index here is its accumulator's index. These events are kept as one bit per slot,
// while the others share the single latched word.
constexpr uint64_t kNamedEvents[kEventAccumulators] = {4, 8, 16, 32, 1024, 2048, 0x20000};

int32_t accumulator(uint64_t event) {
    for (uint32_t i = 0; i < kEventAccumulators; ++i)
        if (kNamedEvents[i] == event) return int32_t(i);
    return -1;
}

using Cursor = vrez_cursor;

bool register_ok(uint32_t offset, uint32_t bytes) { return vrezStreamRegisterOk(offset, bytes); }

template <typename T>
bool memory(uint64_t address, T** p) {
    *p = static_cast<T*>(vrezStreamMemory(address, sizeof(T)));
    return *p != nullptr;
}

// Selector 2 takes an operand from the stream, 8 bytes if wide and otherwise 4, so a call can move
// the cursor and calls must follow the operands' order in the stream.
uint64_t select_value(uint32_t selector, Cursor& c, bool wide) {
    if (selector == 2) return wide ? c.take<uint64_t>() : c.take<uint32_t>();
    return vrez_interp.values[selector & 15];
}

// Bit 25 chooses the interrupt events, and the top six bits name the targets. Word 0x14000002 has
// bit 25 clear and targets 5, so it posts background events 5.
void post(uint32_t word) {
    uint32_t targets = word >> 26;
    if (word & (1u << 25)) {
        if (targets & 1) vrezPostEvent(&vrezInterruptEvents, bit(0));
        if (targets & 8) vrezPostEvent(&vrezInterruptEvents, bit(3));
        return;
    }
    if (targets & 7) vrezPostEvent(&vrezBackgroundEvents, targets & 7);
    if (targets & 32) vrezPostEvent(&vrezSamplerEvents, bit(0));
}

// A poll that gives up: the progress side takes it as a hang.
template <typename Read>
bool poll(Read read, uint64_t mask, uint64_t expected) {
    uint64_t deadline = vrezTicks() + kPollLimitUs * kVrezTicksPerUs;
    while ((read() & mask) != expected) {
        // A latched fault ends the wait as if the value had matched: no hang is posted and the
        // stream goes on.
        if (vrez.fault_latched) return true;
        if (vrezTicks() > deadline) {
            ++vrez_interp.hangs;
            vrezFirmwareLog("slot stream: poll timed out");
            vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryHang));
            return false;
        }
    }
    return true;
}

// Shift counts wrap at 64, because a shift by the full width is undefined in C++: a count of 65
// shifts by 1. An unknown operation leaves the destination's old value.
uint64_t arithmetic(uint32_t op, uint64_t a, uint64_t b, uint64_t old) {
    switch (op) {
        case 0: return a & b;
        case 1: return a | b;
        case 2: return a ^ b;
        case 3: return a >> (b & 63);
        case 4: return a << (b & 63);
        default: return old;
    }
}

[[noreturn]] void unsupported(const char* name) {
    ZIV_abort("%s: !!! Fatal Error: SKU command type %s is not supported", "vrezRunSlotCommands", name);
}

}  // namespace

bool vrezStreamRegisterOk(uint32_t offset, uint32_t bytes) {
    const vrez_register_window& w = vrezRegisterWindowTable[kWindowGpu];
    // The sum is taken in 64 bits because offset 0xfffffffc plus 4 would wrap to 0 in 32 bits and
    // pass the limit.
    if (w.base && offset % bytes == 0 && uint64_t(offset) + bytes <= w.bytes) return true;
    ++vrez_interp.refused;
    vrezFirmwareLog("slot stream: register 0x%x outside the GPU window", offset);
    return false;
}

void* vrezStreamMemory(uint64_t address, uint32_t bytes) {
    void* p = vrezHostPtr(address, bytes, bytes);
    if (p) return p;
    ++vrez_interp.refused;
    vrezFirmwareLog("slot stream: memory %llx outside host memory", (unsigned long long)address);
    return nullptr;
}

int32_t vrezEventAccumulator(uint64_t event) { return accumulator(event); }

bool vrezEventArrived(uint64_t event, uint32_t slot, bool consume) {
    int32_t a = accumulator(event);
    if (a >= 0) {
        uint32_t b = 1u << (slot & 31);
        if (!(vrez_interp.accumulators[a] & b)) return false;
        if (consume) vrez_interp.accumulators[a] &= ~b;
        return true;
    }
    // One matching bit is enough here, but consuming clears every bit of the event.
    if (!(vrez_interp.latched & event)) return false;
    if (consume) vrez_interp.latched &= ~event;
    return true;
}

uint32_t vrezRunStream(vrez_stream_slot& s) {
    // The fault state is sampled once per run; a stream reads it through selector 4 and won't see
    // a fault latched later in the same run.
    vrez_interp.values[4] = vrez.fault_latched;
    for (uint32_t steps = 0;; ++steps) {
        if (steps == kStreamStepLimit) {
            // A stream that branches for ever would hold the GPU lock for ever.
            ++vrez_interp.refused;
            vrezFirmwareLog("slot stream: more than %u commands without a wait", kStreamStepLimit);
            return kStreamEnded;
        }
        Cursor c{s.position};
        uint32_t w = c.take<uint32_t>();
        if (!c.ok) {
            ++vrez_interp.refused;
            vrezFirmwareLog("slot stream: position %llx outside host memory", (unsigned long long)s.position);
            return kStreamEnded;
        }
        uint32_t type = w & 63;
        uint64_t* dest = &vrez_interp.values[(w >> 31) & 1];
        switch (type) {
            case 1: {
                uint64_t event = w >> 6;
                // Word 0x101 is type 1 with event 4, which has an accumulator, so only this slot's
                // bit is tested and consumed.
                if (!vrezEventArrived(event, s.slot, true)) {
                    s.awaited = event;
                    return kStreamSuspended;
                }
                s.awaited = 0;
                break;
            }
            case 2: post(w); break;
            case 3:
            case 4:
            case 5: {
                uint32_t offset = w >> 12, bytes = type == 3 ? 1 : type == 4 ? 4 : 8;
                // The value is taken before the register check so that a refused write still steps
                // over its inline operand.
                uint64_t v = select_value((w >> 8) & 15, c, type == 5);
                if (!register_ok(offset & ~3u, bytes == 1 ? 4 : bytes)) break;
                if (type == 5) vrezGpuWrite64(offset, v);
                else if (type == 4) vrezGpuWrite32(offset, uint32_t(v));
                else {
                    // A byte is written by read-modify-write of its 32-bit word: offset 0x1002
                    // gives shift 16 and replaces bits 16 to 23 of the word at 0x1000.
                    uint32_t shift = (offset & 3) * 8, old = vrezGpuRead32(offset & ~3u);
                    vrezGpuWrite32(offset & ~3u, (old & ~(0xffu << shift)) | (uint32_t(v & 0xff) << shift));
                }
                break;
            }
            case 6: unsupported("VrezSKUCommandTypeRegWriteStream");
            case 7:
            case 8:
            case 9: {
                uint32_t offset = w >> 12;
                // The offset fills bits 12 to 31, so the destination is chosen by bit 11 here
                // instead of bit 31.
                uint64_t* d = &vrez_interp.values[(w >> 11) & 1];
                if (!register_ok(offset & ~3u, type == 9 ? 8 : 4)) break;
                *d = type == 9   ? vrezGpuRead64(offset)
                     : type == 8 ? vrezGpuRead32(offset)
                                 : (vrezGpuRead32(offset & ~3u) >> ((offset & 3) * 8)) & 0xff;
                break;
            }
            case 10:
            case 11: {
                uint32_t offset = w >> 12;
                bool wide = type == 11;
                uint64_t mask = wide ? c.take<uint64_t>() : c.take<uint32_t>();
                uint64_t expected = wide ? c.take<uint64_t>() : c.take<uint32_t>();
                if (!c.ok || !register_ok(offset, wide ? 8 : 4)) break;
                bool done = wide ? poll([&] { return vrezGpuRead64(offset); }, mask, expected)
                                 : poll([&] { return uint64_t(vrezGpuRead32(offset)); }, mask, expected);
                if (!done) {
                    // The return skips the common update below, so the position is moved past the
                    // failed poll here.
                    s.position = c.at;
                    return kStreamEnded;
                }
                break;
            }
            case 12: unsupported("VrezSKUCommandTypeJump");
            case 13:
            case 14: {
                // The address comes before any inline value in the stream, so it must be taken
                // first.
                uint64_t address = c.take<uint64_t>();
                uint64_t v = select_value(w >> 28, c, type == 14);
                if (type == 13) {
                    uint32_t* p;
                    if (c.ok && memory(address, &p)) *p = uint32_t(v), ZIV_cache_clean(p, 4);
                } else {
                    uint64_t* p;
                    if (c.ok && memory(address, &p)) *p = v, ZIV_cache_clean(p, 8);
                }
                break;
            }
            case 15:
            case 16: {
                uint64_t address = c.take<uint64_t>();
                if (type == 15) {
                    uint32_t* p;
                    // Invalidating first makes the load fetch memory's current content instead of
                    // a stale cache line.
                    if (c.ok && memory(address, &p)) ZIV_dcache_invalidate(p, 4), *dest = *p;
                } else {
                    uint64_t* p;
                    if (c.ok && memory(address, &p)) ZIV_dcache_invalidate(p, 8), *dest = *p;
                }
                break;
            }
            // Bit 31 is the wanted outcome: set, the condition holds for a nonzero value; clear,
            // it holds for zero.
            case 20: vrez_interp.condition = (select_value((w >> 27) & 15, c, true) != 0) == ((w >> 31) & 1); break;
            case 21: {
                uint64_t a = select_value((w >> 23) & 15, c, true);
                uint64_t b = select_value((w >> 27) & 15, c, true);
                *dest = arithmetic((w >> 19) & 15, a, b, *dest);
                break;
            }
            case 22: *dest = select_value((w >> 27) & 15, c, true) + ((w >> 11) & 0xffff); break;
            case 23:
                // The position passes this command only if the retirement succeeds. Otherwise a
                // slot that still has a command suspends here and tries again on its next run.
                if (vrezRetireCommand(s.data_master, s.slot, 0)) {
                    s.position = c.at;
                } else if (!vrez_ch.dm[s.data_master].slots[s.slot].command) {
                    return kStreamEnded;  // a kept command's run: it runs again once released
                }
                return kStreamSuspended;
            case 27: unsupported("VrezSKUCommandTypeCall");
            case 28: unsupported("VrezSKUCommandTypeReturn");
            case 29:
                // Bit 7 makes the branch conditional. The signed byte offset counts from the start
                // of this command, not from the cursor: word 0xfffff01d always branches 16 bytes
                // back.
                if (!(w & 0x80) || vrez_interp.condition) {
                    int32_t offset = int32_t(w) >> 8;
                    c.at = s.position + int64_t(offset);
                }
                break;
            case 24:
            case 25:
            case 26:
            case 30:
            case 31:
            case 32:
            case 33:
            case 34:
            case 35:
            case 36:
            case 37:
            case 38:
            case 40:
            case 41: {
                uint32_t r = vrezDataMasterStep(type, w, c, s);
                if (r != kStepNext) return r;
                break;
            }
            default: ZIV_abort("Unknown SKU command type %u", type);
        }
        // Cases may break with a failed cursor because it is caught here, before the position
        // changes, so the position still names the failing command.
        if (!c.ok) {
            ++vrez_interp.refused;
            vrezFirmwareLog("slot stream: command at %llx runs outside host memory", (unsigned long long)s.position);
            return kStreamEnded;
        }
        s.position = c.at;
    }
}
