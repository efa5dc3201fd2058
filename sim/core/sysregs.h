// The system-register file of one simulated core: reset values, plain storage
// for everything else, and an access log that tests read.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sim {

constexpr uint32_t sysreg(uint32_t op0, uint32_t op1, uint32_t crn, uint32_t crm, uint32_t op2) {
    return (op0 << 16) | (op1 << 12) | (crn << 8) | (crm << 4) | op2;
}

namespace reg {
constexpr uint32_t MIDR_EL1 = sysreg(3, 0, 0, 0, 0);
constexpr uint32_t MPIDR_EL1 = sysreg(3, 0, 0, 0, 5);
constexpr uint32_t ID_AA64MMFR0_EL1 = sysreg(3, 0, 0, 7, 0);
constexpr uint32_t SCTLR_EL1 = sysreg(3, 0, 1, 0, 0);
constexpr uint32_t CPACR_EL1 = sysreg(3, 0, 1, 0, 2);
constexpr uint32_t TTBR0_EL1 = sysreg(3, 0, 2, 0, 0);
constexpr uint32_t TTBR1_EL1 = sysreg(3, 0, 2, 0, 1);
constexpr uint32_t TCR_EL1 = sysreg(3, 0, 2, 0, 2);
constexpr uint32_t ESR_EL1 = sysreg(3, 0, 5, 2, 0);
constexpr uint32_t FAR_EL1 = sysreg(3, 0, 6, 0, 0);
constexpr uint32_t SPSR_EL1 = sysreg(3, 0, 4, 0, 0);
constexpr uint32_t ELR_EL1 = sysreg(3, 0, 4, 0, 1);
constexpr uint32_t MAIR_EL1 = sysreg(3, 0, 10, 2, 0);
constexpr uint32_t VBAR_EL1 = sysreg(3, 0, 12, 0, 0);
constexpr uint32_t CLIDR_EL1 = sysreg(3, 1, 0, 0, 1);
constexpr uint32_t CCSIDR_EL1 = sysreg(3, 1, 0, 0, 0);
constexpr uint32_t AIDR_EL1 = sysreg(3, 1, 0, 0, 7);
constexpr uint32_t CSSELR_EL1 = sysreg(3, 2, 0, 0, 0);
constexpr uint32_t CTR_EL0 = sysreg(3, 3, 0, 0, 1);
constexpr uint32_t TPIDRRO_EL0 = sysreg(3, 3, 13, 0, 3);
constexpr uint32_t CNTFRQ_EL0 = sysreg(3, 3, 14, 0, 0);
constexpr uint32_t CNTPCT_EL0 = sysreg(3, 3, 14, 0, 1);
constexpr uint32_t CNTP_TVAL_EL0 = sysreg(3, 3, 14, 2, 0);
constexpr uint32_t CNTP_CTL_EL0 = sysreg(3, 3, 14, 2, 1);
constexpr uint32_t CNTP_CVAL_EL0 = sysreg(3, 3, 14, 2, 2);
}  // namespace reg

struct SysregAccess {
    uint32_t reg;
    bool write;
    uint64_t value;
};

class SysregFile {
public:
    uint64_t get(uint32_t r) const {
        int h = hot_index(r);
        if (h >= 0) return hot_[h];
        auto it = values_.find(r);
        return it == values_.end() ? 0 : it->second;
    }
    void set(uint32_t r, uint64_t v) {
        int h = hot_index(r);
        if (h >= 0) {
            hot_[h] = v;
            return;
        }
        values_[r] = v;
    }
    // The log keeps the first accesses (start-up's are what tests read) and
    // stops growing after kLogLimit, so long runs stay small.
    static constexpr size_t kLogLimit = 65536;
    void log(uint32_t r, bool write, uint64_t v) {
        if (logging_ && log_.size() < kLogLimit) log_.push_back({r, write, v});
    }
    const std::vector<SysregAccess>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // A long image run whose host reads no log turns it off once started.
    void keep_log(bool on) {
        logging_ = on;
        if (!on) log_ = {};
    }

private:
    // The registers exception entries, switches, power-down and the MMU
    // model's walks touch live in plain slots; the rest in the map.
    static int hot_index(uint32_t r) {
        switch (r) {
            case reg::TPIDRRO_EL0: return 0;
            case reg::VBAR_EL1: return 1;
            case reg::ESR_EL1: return 2;
            case reg::FAR_EL1: return 3;
            case reg::SPSR_EL1: return 4;
            case reg::ELR_EL1: return 5;
            case kSpEl0: return 6;
            case kSpEl1: return 7;
            case reg::CPACR_EL1: return 8;
            case reg::TTBR0_EL1: return 9;
            case reg::TTBR1_EL1: return 10;
            case reg::TCR_EL1: return 11;
            case reg::MAIR_EL1: return 12;
            case reg::SCTLR_EL1: return 13;
            case reg::CNTFRQ_EL0: return 14;
            default: return -1;
        }
    }
    static constexpr uint32_t kSpEl0 = sysreg(3, 0, 4, 1, 0), kSpEl1 = sysreg(3, 4, 4, 1, 0);
    uint64_t hot_[15] = {};
    std::unordered_map<uint32_t, uint64_t> values_;
    std::vector<SysregAccess> log_;
    bool logging_ = true;
};

}  // namespace sim
