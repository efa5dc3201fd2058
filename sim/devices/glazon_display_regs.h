// The display register space (0x3000000 bytes): a register file of 32-bit
// words that holds what was written, the firmware's writes and the
// register-DMA engine's alike, with the engine's own registers at
// kRegisterDmaOffset. Reads of a word never written give 0.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "sim/core/bus.h"
#include "sim/devices/glazon_comp_banks.h"
#include "sim/devices/glazon_comp_mcu.h"
#include "sim/devices/glazon_register_dma.h"
#include "sim/devices/glazon_scanout.h"
#include "sim/devices/glazon_timing_mcu.h"

namespace sim {

class GlazonDisplayRegisters : public MmioDevice {
public:
    static constexpr uint64_t kSpaceBytes = 0x3000000;
    // This board's placement of the engine inside the space.
    static constexpr uint64_t kRegisterDmaOffset = 0x2FF0000;  // clear of every pipe block's window

    // `line` is the register-DMA engine's interrupt, `pipe_line` the pipe's.
    GlazonDisplayRegisters(Clock& clock, Dram& dram, uint64_t base, GlazonRegisterDma::Line line,
                           GlazonScanout::Line pipe_line)
        : clock_(clock),
          engine_(
              dram, base, kSpaceBytes, [this](uint64_t offset, uint32_t value) { store(offset, value); },
              std::move(line)),
          scanout_(
              clock, dram, [this](uint64_t offset) { return word(offset); },
              [this](uint64_t offset, uint32_t value) { scanout_store(offset, value); }, std::move(pipe_line)),
          mcu_(
              clock, [this](uint64_t offset) { return word(offset); },
              [this](uint64_t offset, uint32_t value) { words_[offset] = value; }, nullptr),
          comp_mcus_{make_comp_mcu(GlazonCompMcu::kLtm), make_comp_mcu(GlazonCompMcu::kBlm),
                     make_comp_mcu(GlazonCompMcu::kLed)} {
        mcu_.set_queue([this] { return tsq_time(); },
                       [this](uint32_t address, uint32_t command) {
                           engine_.write(0x4C, address);
                           engine_.write(0x50, 0);
                           engine_.write(0x54, command);
                       });
        mcu_.set_scanning([this] { return scanout_.running(); });
        for (unsigned i = 0; i < 2; ++i)
            comp_mcus_[kBlockIrqs[i].mcu].set_line([this, i](bool) { update_block_line(i); });
        answer(kPipeTimingWord, kPipeTimingReset);
    }
    // The pipe's timing word after reset.
    static constexpr uint64_t kPipeTimingWord = 0x46040;
    static constexpr uint32_t kPipeTimingReset = 0x200020;

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    GlazonRegisterDma& engine() { return engine_; }
    // The timestamp queue's time: started by the write of its low word
    // (0x4402C, after the high word 0x44030), then running with the clock;
    // reads of the two words give it as the queue keeps it (58 bits, the
    // low word's bits 6-31 and the high word).
    static constexpr uint64_t kTsqTimeLow = 0x4402C, kTsqTimeHigh = 0x44030;
    bool tsq_running() const { return tsqRunning_; }
    // The queue's time now (0 before it was started).
    uint64_t tsq_time() const { return tsqRunning_ ? tsqBase_ + (clock_.now() - tsqStart_) : 0; }
    GlazonScanout& scanout() { return scanout_; }
    // The compensation banks' access logs.
    GlazonCompBanks& comp_banks() { return banks_; }
    // The timing microcontroller: its register block, and its memories'
    // mirror (0x800000 + r is r, for reads and writes).
    GlazonTimingMcu& timing_mcu() { return mcu_; }
    // The compensation microcontrollers' mailboxes and shared areas.
    GlazonCompMcu& comp_mcu(GlazonCompBanks::Mcu which) { return comp_mcus_[which]; }
    // The LTM and LED blocks' interrupts: status (write one to clear) and
    // enable, their cores' interrupt line as status bit 9 (LTM) or 10 (LED),
    // and the block's line (status & enable) on the display's interrupt
    // indexes 8 and 12.
    using BlockLine = std::function<void(bool level)>;
    void set_block_line(unsigned which, BlockLine line) { blockLines_[which] = std::move(line); }
    bool block_line_level(unsigned which) const { return blockLevels_[which]; }
    // A word the hardware answers by itself (an identification register):
    // read as `value` until written, and never among words().
    void answer(uint64_t offset, uint32_t value) { fixed_[offset] = value; }
    // Every word written outside the engine's window, by offset.
    const std::map<uint64_t, uint32_t>& words() const { return words_; }
    uint32_t word(uint64_t offset) const;

private:
    void store(uint64_t offset, uint32_t value) {
        if (GlazonTimingMcu::in_block(offset)) {
            mcu_.write(offset, value);
            return;
        }
        for (GlazonCompMcu& m : comp_mcus_) {
            if (m.in_block(offset)) {
                m.write(offset, value);
                return;
            }
            if (m.in_mirror(offset)) offset -= GlazonCompMcu::kMirror;
        }
        if (in_mcu_mirror(offset)) offset -= GlazonTimingMcu::kMirror;
        if (block_irq_store(offset, value)) return;
        mcu_.written(offset);
        words_[offset] = value;
        banks_.written(offset, value);
        scanout_.written(offset, value);
        if (offset == GlazonTimingMcu::kEntryControl) mcu_.entry(value);
    }
    // The scan-out's frame count is written at each frame's end: the
    // microcontroller learns of the frame that ended.
    void scanout_store(uint64_t offset, uint32_t value) {
        words_[offset] = value;
        if (offset != kFrameCountWord) return;
        // The frame began at its latch, the last start (the next one comes
        // after the blanking).
        const auto& starts = scanout_.frame_starts();
        const uint64_t now = clock_.now(), ticks = scanout_.frame_ticks();
        mcu_.frame_ended(!starts.empty() ? starts.back() : now > ticks ? now - ticks : 0);
    }
    static constexpr uint64_t kFrameCountWord = 0x46034;
    static bool in_engine(uint64_t offset) {
        return offset >= kRegisterDmaOffset && offset - kRegisterDmaOffset < GlazonRegisterDma::kWindowBytes;
    }
    bool tsq_read(uint64_t offset, uint32_t* value) const;
    struct BlockIrq {
        uint64_t status, enable;
        uint32_t core_bit;
        GlazonCompBanks::Mcu mcu;
    };
    static constexpr BlockIrq kBlockIrqs[2] = {{0x183F88, 0x183F8C, 1u << 9, GlazonCompBanks::kLtmMcu},
                                               {0x1E1F88, 0x1E1F8C, 1u << 10, GlazonCompBanks::kLedMcu}};
    uint32_t block_status(unsigned which) const {
        const BlockIrq& b = kBlockIrqs[which];
        return word(b.status) | (comp_mcus_[b.mcu].line_level() ? b.core_bit : 0);
    }
    bool block_irq_read(uint64_t offset, uint32_t* value) const {
        for (unsigned i = 0; i < 2; ++i)
            if (offset == kBlockIrqs[i].status) return *value = block_status(i), true;
        return false;
    }
    // Status writes clear the bits written; both registers move the line.
    bool block_irq_store(uint64_t offset, uint32_t value) {
        for (unsigned i = 0; i < 2; ++i) {
            const BlockIrq& b = kBlockIrqs[i];
            if (offset != b.status && offset != b.enable) continue;
            words_[offset] = offset == b.status ? word(offset) & ~value : value;
            banks_.written(offset, value);
            update_block_line(i);
            return true;
        }
        return false;
    }
    void update_block_line(unsigned which) {
        const bool level = (block_status(which) & word(kBlockIrqs[which].enable)) != 0;
        if (level == blockLevels_[which]) return;
        blockLevels_[which] = level;
        if (blockLines_[which]) blockLines_[which](level);
    }
    GlazonCompMcu make_comp_mcu(const GlazonCompMcu::Config& c) {
        return GlazonCompMcu(
            c, [this](uint64_t offset) { return word(offset); },
            [this](uint64_t offset, uint32_t value) { words_[offset] = value; });
    }
    static bool in_mcu_mirror(uint64_t offset) {
        return offset >= GlazonTimingMcu::kMirror &&
               offset - GlazonTimingMcu::kMirror < GlazonTimingMcu::kBlock + GlazonTimingMcu::kBlockBytes;
    }
    Clock& clock_;
    bool tsqRunning_ = false;
    uint64_t tsqBase_ = 0, tsqStart_ = 0;
    GlazonRegisterDma engine_;
    std::map<uint64_t, uint32_t> words_;
    std::map<uint64_t, uint32_t> fixed_;
    GlazonScanout scanout_;
    GlazonCompBanks banks_;
    GlazonTimingMcu mcu_;
    GlazonCompMcu comp_mcus_[GlazonCompBanks::kMcus];
    BlockLine blockLines_[2];
    bool blockLevels_[2] = {};
};

}  // namespace sim
