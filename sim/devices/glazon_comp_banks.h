// The panel compensation banks of the display register space (PCC2D,
// LTM, BLM, LED, BRC, PDC, WPC) as register files with access logs: every
// word the firmware or the register-DMA engine writes in a bank's ranges,
// and every word it reads there, in order. The words themselves stay in
// the display register file; the stages other than the white point are
// recorded here, not rendered.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class GlazonCompBanks {
public:
    enum Bank : unsigned { kPCC2D, kLTM, kBLM, kLED, kBRC, kPDC, kWPC, kBanks };
    // The LTM, BLM and LED microcontrollers: run control (control block +
    // 0x08: 3 held in reset, 1 running, else off) and the words loaded into
    // their instruction and data memories. A start records what was loaded
    // since the core was last held; instruction words written while it runs
    // fail the program-load check.
    enum Mcu : unsigned { kLtmMcu, kBlmMcu, kLedMcu, kMcus };
    struct Start {
        uint32_t imem_words, dmem_words;
    };
    struct McuState {
        uint32_t run_control = 0;
        uint32_t imem_words = 0, dmem_words = 0;
        uint32_t imem_while_running = 0;
        std::vector<Start> starts;
        bool running() const { return run_control == 1; }
    };
    const McuState& mcu(Mcu which) const { return mcus_[which]; }
    struct Access {
        bool write;
        uint64_t offset;
        uint32_t value;
    };

    static const char* name(Bank bank);
    // Whether the bank's ranges cover `offset` (banks may share a range).
    static bool covers(Bank bank, uint64_t offset);

    void written(uint64_t offset, uint32_t value) { record(true, offset, value); }
    // A word the banks answer themselves: the LTM's soft reset (0x180030)
    // reads 1 for `reset_reads` reads after it is started, then 0 (at once
    // by default). False leaves the read to the file.
    bool answer(uint64_t offset, uint32_t* value);
    void set_ltm_reset_reads(uint32_t reads) { reset_reads_ = reads; }
    void read(uint64_t offset, uint32_t value) { record(false, offset, value); }

    const std::vector<Access>& log(Bank bank) const { return logs_[bank]; }
    size_t writes(Bank bank) const;
    // The last value written at `offset` in the bank, or `missing`.
    uint32_t last_write(Bank bank, uint64_t offset, uint32_t missing = 0xDEADBEEF) const;
    void clear();

private:
    void record(bool write, uint64_t offset, uint32_t value);
    void mcu_written(uint64_t offset, uint32_t value);
    McuState mcus_[kMcus];
    std::vector<Access> logs_[kBanks];
    uint32_t reset_reads_ = 0, reset_left_ = 0;
};

}  // namespace sim
