#include "sim/devices/grafel/gpu_registers.h"

#include "sim/core/clock.h"
#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr uint64_t kIndirectSelect = 0x4000, kIndirectData = 0x4008;
constexpr uint64_t kWindowMask = 0xFF0;
constexpr uint64_t kSelectAddressMask = (1ull << 48) - 1;

constexpr uint64_t kSelect[3] = {0x100e8, 0x100e0, 0x100f0};
// The slot start registers the firmware writes when it places a command,
// and the registers that start the work itself (vertex control 1 or 5,
// the pixel go bit 4 of 0x10038, the compute control word's go bit 0).
constexpr uint64_t kSlotStart[2] = {0x1930, 0x1920};
constexpr uint64_t kStart[3] = {0x16850, 0x10038, 0x11f80};
constexpr uint32_t kStartBit[3] = {1, 1u << 4, 1};
constexpr uint64_t kStop[3] = {0x168b0, 0x16020, 0x10088};
constexpr uint64_t kControl[2] = {0x16850, 0x10040};
constexpr uint64_t kBusyRegister[2] = {0x11860, 0x118a0};
// The finish event of each data master: status bit and companion word.
constexpr unsigned kFinishBit[3] = {2, 10, 17};
constexpr uint64_t kFinishWord[3] = {0x10a40, 0x10aa0, 0x10ad0};
constexpr unsigned kVertexStartedBit = 3, kVertexDoneBit = 4;
constexpr uint64_t kVertexStartedWord = 0x10a50, kVertexDoneWord = 0x10a60;
constexpr uint64_t kVertexCounter = 0x16920;
constexpr uint32_t kVertexCountMask = 0x3fffff;
constexpr uint64_t kVertexDoneLeadUs = 200;
constexpr uint64_t kCompanions[7] = {0x10ad0, 0x10aa0, 0x10ab0, 0x10a40, 0x10a50, 0x10a60, 0x10a70};
}  // namespace

uint32_t GpuRegisters::selected(uint32_t dm) const { return get32(kSelect[dm]) & 0xff; }

void GpuRegisters::written(uint64_t offset, uint32_t value) {
    if (offset == kContextCommand + 4) {
        context_commands_.push_back(get64(kContextCommand));
        put(kContextStatus, get32(kContextStatus) & ~2u);
        return;
    }
    if (offset == kPbStop) return put(kPbStopped, value & 1);
    if (offset == kPbSync || offset == kPbRestart) return put(offset, value & ~1u);
    if ((offset & ~kWindowMask) == kIndirectSelect + 4 && (offset & 0xF) == 4) {
        // The select's high word completes it: the data register shows the
        // selected register (sub-unit bits 48-49 ignored).
        uint64_t base = offset - 4;
        uint64_t target = get64(base) & kSelectAddressMask;
        set64((base & kWindowMask) | kIndirectData, target < kBytes ? get64(target) : 0);
        return;
    }
    if (offset == kIrqEnable || offset == kIrqEnable + 4) return update_line();
    if (offset == kIrqAcknowledge || offset == kIrqAcknowledge + 4) {
        uint64_t at = offset == kIrqAcknowledge ? kIrqStatus : kIrqStatus + 4;
        put(at, get32(at) & ~value);
        put(offset, 0);
        // The fault bits acknowledged: the fault record is taken.
        if (at == kIrqStatus + 4 && (value & 0xc)) put(kFaultRecord, 0);
        return update_line();
    }
    for (uint64_t c : kCompanions)
        if (offset == c + 8) {
            put(c, get32(c) & ~value);
            put(offset, 0);
            return;
        }
    for (uint32_t dm = 0; dm < 2; ++dm)
        if (offset == kSlotStart[dm]) {
            ++slot_starts_[dm];
            return put(offset, 0);
        }
    // A preemption request (2 to the vertex or pixel control register): a
    // running slot reports it is finishing (bit 17), the firmware then stops it.
    for (uint32_t dm = 0; dm < 2; ++dm)
        if (offset == kControl[dm] && value == 2) {
            uint32_t slot = selected(dm);
            return put(offset, slot < kSlots[dm] && (busy_[dm] & (1u << slot)) ? 1u << 17 : 0);
        }
    if (offset == kSelect[0]) return show_vertex_count();
    if (offset == kSelect[2]) {
        uint32_t slot = value & 0xff;
        if (slot < kSlots[2]) stop_pending_ &= ~(1u << slot);
        return;
    }
    for (uint32_t dm = 0; dm < kDataMasters; ++dm) {
        if (offset == kStart[dm] && (value & kStartBit[dm])) {
            put(offset, value & ~kStartBit[dm]);  // the go bit reads back clear
            // After a compute stop the go bit applies the stop, not a start.
            uint32_t slot = selected(2);
            if (dm == 2 && slot < kSlots[2] && (stop_pending_ & (1u << slot))) {
                stop_pending_ &= ~(1u << slot);
                return;
            }
            return start(dm);
        }
        if (offset == kStop[dm] && (value & 1)) {
            put(offset, 0);
            if (dm == 2 && selected(2) < kSlots[2]) stop_pending_ |= 1u << selected(2);
            return stop(dm);
        }
    }
}

void GpuRegisters::start(uint32_t dm) {
    uint32_t slot = selected(dm);
    if (slot >= kSlots[dm]) return;
    ++starts_[dm];
    busy_[dm] |= 1u << slot;
    if (dm < 2) put(kBusyRegister[dm], get32(kBusyRegister[dm]) | 2u);
    uint64_t generation = ++generation_[dm][slot];
    if (dm == 0) {
        put(kVertexStartedWord, get32(kVertexStartedWord) | 1u << slot);
        raise(1ull << kVertexStartedBit);
    }
    if (!clock_ || (hung_[dm] & (1u << slot))) return;
    clock_->schedule_after(clock_->us_to_ticks(work_us_[dm]),
                           [this, dm, slot, generation] { finish(dm, slot, generation); });
}

void GpuRegisters::finish(uint32_t dm, uint32_t slot, uint64_t generation) {
    // A slot stopped or faulted since its start has nothing left to finish.
    if (generation != generation_[dm][slot] || !(busy_[dm] & (1u << slot))) return;
    if (dm == 0 && clock_ && !done_[slot]) {
        // Vertex work is done (its counter final) a while before the finish.
        vertex_done(slot);
        clock_->schedule_after(clock_->us_to_ticks(kVertexDoneLeadUs),
                               [this, slot, generation] { finish(0, slot, generation); });
        return;
    }
    if (dm == 0 && !done_[slot]) vertex_done(slot);
    if (dm == 0) done_[slot] = 0;
    busy_[dm] &= ~(1u << slot);
    if (dm < 2 && !busy_[dm]) put(kBusyRegister[dm], get32(kBusyRegister[dm]) & ~2u);
    put(kFinishWord[dm], get32(kFinishWord[dm]) | 1u << slot);
    raise(1ull << kFinishBit[dm]);
}

void GpuRegisters::vertex_done(uint32_t slot) {
    done_[slot] = 1;
    vertex_counts_[slot] = (vertex_counts_[slot] + kVertexStep) & kVertexCountMask;
    show_vertex_count();
    put(kVertexDoneWord, get32(kVertexDoneWord) | 1u << slot);
    raise(1ull << kVertexDoneBit);
}

void GpuRegisters::show_vertex_count() {
    uint32_t slot = selected(0);
    put(kVertexCounter, slot < kSlots[0] ? vertex_counts_[slot] : 0);
}

void GpuRegisters::stop(uint32_t dm) {
    uint32_t slot = selected(dm);
    if (slot >= kSlots[dm] || !(busy_[dm] & (1u << slot))) return;
    // A stopped vertex slot reports done and finishes at once.
    if (dm == 0 && !done_[slot]) vertex_done(slot);
    finish(dm, slot, generation_[dm][slot]);
}

void GpuRegisters::inject_fault(unsigned kind, uint32_t requestor, uint32_t context, uint32_t dm, uint32_t slot) {
    if (dm < kDataMasters && slot < kSlots[dm]) {
        busy_[dm] &= ~(1u << slot);
        ++generation_[dm][slot];
    }
    set32(kFaultRecord, 1u | (requestor & 0xff) << 9 | (context & 0x3f) << 17);
    raise(1ull << kind);
}

void GpuRegisters::raise(uint64_t bits) {
    set64(kIrqStatus, get64(kIrqStatus) | bits);
    update_line();
}

void GpuRegisters::update_line() {
    bool level = (get64(kIrqStatus) & get64(kIrqEnable)) != 0;
    if (level == line_) return;
    line_ = level;
    if (intc_) intc_->set_line(kIrqLine, level);
}

}  // namespace sim
