#include "sim/core/cpu.h"

#include "sim/soc.h"

namespace sim {

namespace {
constexpr uint64_t kCtlEnable = 1, kCtlImask = 2, kCtlIstatus = 4;
}

Cpu::Cpu(Soc& soc, unsigned index, const CpuConfig& config) : soc_(soc), config_(config), index_(index) {
    el = config.start_el;
    reset_registers();
}

void Cpu::reset_registers() {
    regs_ = SysregFile{};
    regs_.set(reg::MIDR_EL1, config_.midr);
    regs_.set(reg::MPIDR_EL1, 0x80000000ull | index_);
    regs_.set(reg::AIDR_EL1, config_.aidr);
    regs_.set(reg::ID_AA64MMFR0_EL1, config_.id_aa64mmfr0);
    regs_.set(reg::CNTFRQ_EL0, soc_.clock().frequency_hz());
    regs_.set(reg::SCTLR_EL1, 0x30D00800);  // architectural reset: MMU and caches off
    // Two cache levels: 64 KiB L1 data (4 ways, 64-byte lines), 4 MiB L2.
    regs_.set(reg::CLIDR_EL1, (2ull << 24) | (4ull << 3) | 3ull);
    regs_.set(reg::CTR_EL0, 0x84448004ull);
}

void Cpu::reset_state() {
    daif = kDaifAll;
    el = config_.start_el;
    spsel = 1;
    pan = 0;
    sp = fp = 0;
    event_register = false;
    in_wfe = false;
    exception_depth = 0;
    reset_registers();
    cntp_ctl_ = 0;
    cntp_cval_ = 0;
    update_timer();  // the compare is gone: the timer output drops
}

bool Cpu::timer_asserted() const { return timer_level_; }

void Cpu::set_line(uint8_t line, bool level) {
    // Most calls restate the level (an interrupt controller updates its
    // outputs at every access): those need no locked operation. Every writer
    // holds the baton or the machine lock, so the plain load sees the last
    // level written.
    if (((lines_.load(std::memory_order_relaxed) & line) != 0) == level) return;
    uint8_t was = level ? lines_.fetch_or(line, std::memory_order_acq_rel)
                        : lines_.fetch_and(static_cast<uint8_t>(~line), std::memory_order_acq_rel);
    if (level && !(was & line)) soc_.line_raised(*this);
}

uint64_t Cpu::read_sysreg(uint32_t r) {
    uint64_t v;
    uint64_t now = soc_.clock().now();
    switch (r) {
        case reg::CNTPCT_EL0: v = now; break;
        case reg::CNTP_CVAL_EL0: v = cntp_cval_; break;
        case reg::CNTP_TVAL_EL0: v = static_cast<uint32_t>(cntp_cval_ - now); break;
        case reg::CNTP_CTL_EL0:
            v = cntp_ctl_ | ((cntp_ctl_ & kCtlEnable) && now >= cntp_cval_ ? kCtlIstatus : 0);
            break;
        case reg::CCSIDR_EL1: {
            // CSSELR selects the level: L1 data 256 sets x 4 ways, L2 4096 sets x 16 ways; 64-byte lines.
            uint64_t level = (regs_.get(reg::CSSELR_EL1) >> 1) & 7;
            uint64_t sets = level == 0 ? 256 : 4096, ways = level == 0 ? 4 : 16;
            v = ((sets - 1) << 13) | ((ways - 1) << 3) | 2;
            break;
        }
        default: v = regs_.get(r); break;
    }
    regs_.log(r, false, v);
    return v;
}

void Cpu::write_sysreg(uint32_t r, uint64_t v) {
    regs_.log(r, true, v);
    uint64_t now = soc_.clock().now();
    switch (r) {
        case reg::CNTP_CVAL_EL0:
            cntp_cval_ = v;
            update_timer();
            return;
        case reg::CNTP_TVAL_EL0:
            cntp_cval_ = now + static_cast<int64_t>(static_cast<int32_t>(v));
            update_timer();
            return;
        case reg::CNTP_CTL_EL0:
            cntp_ctl_ = v & (kCtlEnable | kCtlImask);
            update_timer();
            return;
        case reg::MIDR_EL1:
        case reg::MPIDR_EL1:
        case reg::CNTPCT_EL0: return;  // read-only
        default: regs_.set(r, v); return;
    }
}

void Cpu::update_timer() {
    Clock& clock = soc_.clock();
    if (timer_event_) clock.cancel(timer_event_);
    timer_event_ = 0;
    bool enabled = (cntp_ctl_ & kCtlEnable) && !(cntp_ctl_ & kCtlImask);
    bool level = enabled && clock.now() >= cntp_cval_;
    if (enabled && !level) {
        timer_event_ = clock.schedule_at(cntp_cval_, [this] {
            timer_event_ = 0;
            update_timer();
        });
    }
    if (level != timer_level_) {
        timer_level_ = level;
        if (timer_output) timer_output(level);
    }
}

}  // namespace sim
