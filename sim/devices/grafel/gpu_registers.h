// The GPU register block as the control core sees it: a register file with
// the handshakes the firmware polls for answered at once. The address
// translator's context command (0x18030) and its busy bit (0x18038 bit 1),
// the parameter-buffer stop (0x16860 → 0x16868 bit 0), sync (0x16870) and
// restart (0x16878) requests, whose busy bit 0 clears once taken, and the
// per-thread indirect windows (select at W | 0x4000, data at W | 0x4008),
// which read a register of the file by its select value.
//
// Data masters (0 vertex, 1 pixel, 2 compute; 2, 3 and 3 slots): a slot is
// chosen by the data master's select register (0x100e8, 0x100e0, 0x100f0)
// and placed by 1 written to its slot start register (vertex 0x1930, pixel
// 0x1920; counted only); its work starts with the vertex control register
// 0x16850 written 1 or 5, bit 4 of the pixel register 0x10038, bit 0 of
// the compute control word 0x11f80 (go bits read back clear). A started
// slot is busy for the data
// master's work time, then finishes: its bit is set in the data master's
// event word and the matching status bit raised (vertex bit 2 with 0x10a40,
// pixel bit 10 with 0x10aa0, compute bit 17 with 0x10ad0). A vertex slot
// also reports started (bit 3, 0x10a50) and, 200 us before its finish (at
// once when stopped), done (bit 4, 0x10a60); each
// vertex slot's 22-bit counter (0x16920 while the slot is selected) moves
// on by 0x40 at each finish.
// Stopping: 1 to the compute stop register 0x10088, or to the pixel and
// vertex stop registers 0x16020 and 0x168b0, ends the selected slot at once
// with its finish event; a compute go bit written after a stop (before
// the slot is selected again) applies the stop instead of starting it. Busy registers: vertex 0x11860, pixel 0x118a0 (bit
// 1 while the selected slot runs).
//
// Interrupts: status at 0x10a10 (64 bits), enable at 0x10a08, acknowledge
// at 0x10a18 (1s clear status bits) and at each companion + 8 (1s clear its
// slot bits). The line (external line 0 of the wrapper's controller) is
// high while status AND enable is non-zero. A fault (`inject_fault`) sets
// status bit 34 or 35 and the fault record 0x17030 {bit 0 valid, requestor
// in bits 9-16, context in bits 17-22}; the slot it names stops without
// finishing.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/devices/grafel/register_file.h"

namespace sim {

class Clock;
class WrapperIntc;

class GpuRegisters : public RegisterFile {
public:
    // Eight clusters' counter blocks, 16 MB apart from the block's base.
    static constexpr uint64_t kBytes = 0x8000000;
    static constexpr uint64_t kContextCommand = 0x18030, kContextStatus = 0x18038;
    static constexpr uint64_t kPbStop = 0x16860, kPbStopped = 0x16868, kPbSync = 0x16870, kPbRestart = 0x16878;
    static constexpr uint64_t kIrqEnable = 0x10a08, kIrqStatus = 0x10a10, kIrqAcknowledge = 0x10a18,
                              kFaultRecord = 0x17030;
    static constexpr uint32_t kDataMasters = 3;
    static constexpr uint32_t kSlots[kDataMasters] = {2, 3, 3};
    static constexpr unsigned kIrqLine = 0;

    GpuRegisters() = default;
    // Slots finish on `clock` and raise the line at `intc`; without them slots
    // never finish (a register file only).
    void connect(Clock* clock, WrapperIntc* intc) {
        clock_ = clock;
        intc_ = intc;
    }
    // The context commands written, in order (64-bit values).
    const std::vector<uint64_t>& context_commands() const { return context_commands_; }

    // Time a started slot of data master `dm` runs before it finishes.
    void set_work_us(uint32_t dm, uint64_t us) { work_us_[dm] = us; }
    // Slots of `dm` started so far (each start counts), and running now.
    uint32_t starts(uint32_t dm) const { return starts_[dm]; }
    // Slots placed through the slot start registers (vertex, pixel).
    uint32_t slot_starts(uint32_t dm) const { return dm < 2 ? slot_starts_[dm] : 0; }
    uint32_t busy(uint32_t dm) const { return busy_[dm]; }
    // A fault of `kind` (34 unit, 35 translation) by `requestor` in `context`;
    // the running slot of `dm`, `slot` stops without finishing.
    void inject_fault(unsigned kind, uint32_t requestor, uint32_t context, uint32_t dm, uint32_t slot);
    // Slots of `dm` left to hang: started, they never finish.
    void hang_slots(uint32_t dm, uint32_t mask) { hung_[dm] = mask; }
    bool line() const { return line_; }

protected:
    void written(uint64_t offset, uint32_t value) override;

private:
    void start(uint32_t dm);
    void finish(uint32_t dm, uint32_t slot, uint64_t generation);
    void stop(uint32_t dm);
    void raise(uint64_t bits);
    void update_line();
    void show_vertex_count();
    void vertex_done(uint32_t slot);
    uint32_t selected(uint32_t dm) const;

    std::vector<uint64_t> context_commands_;
    Clock* clock_ = nullptr;
    WrapperIntc* intc_ = nullptr;
    uint64_t work_us_[kDataMasters] = {50, 50, 50};
    uint32_t starts_[kDataMasters] = {};
    uint32_t slot_starts_[2] = {};
    uint32_t busy_[kDataMasters] = {};
    uint32_t hung_[kDataMasters] = {};
    uint32_t vertex_counts_[2] = {};
    uint32_t done_[2] = {};  // vertex slots reported done, their finish to come
    static constexpr uint32_t kVertexStep = 0x40;
    uint32_t stop_pending_ = 0;  // compute slots stopped whose go bit acknowledges the stop
    uint64_t generation_[kDataMasters][3] = {};
    bool line_ = false;
};

}  // namespace sim
