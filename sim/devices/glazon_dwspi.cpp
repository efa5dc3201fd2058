/*
 * Models a memory-mapped SPI controller and the register chip behind it. Bytes written to the
 * transmit register queue in tx_ until a rising run bit hands the whole queue to transact(), and
 * the answer then waits in rx_ to be read one byte at a time. The transaction finishes inside the
 * control write itself; only the chip's power state changes later, through a clock event.
 */
#include "sim/devices/glazon_dwspi.h"

namespace sim {

namespace {
constexpr uint64_t kControl = 0x000, kTxData = 0x010, kRxData = 0x020, kRxCount = 0x034, kBootA = 0x130,
                   kStatus0 = 0x134, kFifoStatus = 0x13C;
constexpr uint32_t kRun = 1u << 0, kTxFlush = 1u << 2, kRxFlush = 1u << 3, kDone = 1u << 1;
constexpr uint32_t kTxRoom = 1u << 5, kRxReady = 1u << 4;
constexpr uint8_t kWrite = 0x2D, kRead = 0x1E;
constexpr uint16_t kIdReg = 0x0000, kPowerRequest = 0x0002, kState = 0x00F5;
}  // namespace

GlazonKelvra::GlazonKelvra(Clock& clock) : clock_(clock), regs_(0x10000, 0) { regs_[kIdReg] = kChipId; }

uint8_t GlazonKelvra::read_reg(uint16_t r) {
    // Counts id reads only: after answer_id_after(2) the first two return 0 and the third returns
    // 0x39.
    if (r == kIdReg && id_reads_++ < id_after_) return 0;
    return regs_[r];
}

void GlazonKelvra::write_reg(uint16_t r, uint8_t v) {
    writes_.push_back({clock_.ticks_to_us(clock_.now()), r, v});
    if (r == kIdReg) return;  // read-only
    regs_[r] = v;
    if (r != kPowerRequest) return;
    // Any other request value is stored and logged but starts no state change.
    uint8_t state = v == 0x02 ? 4 : v == 0x06 ? 8 : 0;
    if (!state) return;
    clock_.schedule_after(clock_.us_to_ticks(settle_us_),
                          [this, state] { regs_[kState] = uint8_t((regs_[kState] & ~0x1F) | state); });
}

std::vector<uint8_t> GlazonKelvra::transact(const std::vector<uint8_t>& sent, uint32_t receive) {
    ++transactions_;
    std::vector<uint8_t> answer;
    if (sent.size() < 3) return answer;
    uint16_t reg = uint16_t(sent[1] << 8 | sent[2]);
    if (sent[0] == kWrite) {
        // The address wraps at 16 bits, so a burst starting at 0xFFFF continues at 0x0000 and
        // stays inside the 64 KiB array.
        for (size_t i = 3; i < sent.size(); ++i) write_reg(uint16_t(reg + i - 3), sent[i]);
    } else if (sent[0] == kRead) {
        for (uint32_t i = 0; i < receive; ++i) answer.push_back(read_reg(uint16_t(reg + i)));
    }
    return answer;
}

uint32_t GlazonDwSpi::reg(uint64_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

uint64_t GlazonDwSpi::read(uint64_t offset, unsigned) {
    switch (offset) {
        case kControl: return reg(kControl) & ~(kTxFlush | kRxFlush);
        case kRxData: {
            if (rx_.empty()) return 0;
            uint8_t b = rx_.front();
            rx_.pop_front();
            return b;
        }
        case kStatus0: return done_ ? kDone : 0;
        case kFifoStatus: return (tx_.size() < kFifoBytes ? kTxRoom : 0) | (rx_.empty() ? 0 : kRxReady);
        default: return reg(offset);
    }
}

void GlazonDwSpi::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t word = uint32_t(value);
    switch (offset) {
        case kControl: {
            // The edge is judged against the old control word, so this must precede the store
            // below. Flushes also come before the run: a word with both run and transmit flush
            // sends an empty frame, which the chip ignores, yet done is still set.
            bool rising = (word & kRun) && !(reg(kControl) & kRun);
            if (word & kTxFlush) tx_.clear();
            if (word & kRxFlush) rx_.clear();
            regs_[kControl] = word & ~(kTxFlush | kRxFlush);
            if (rising) run();
            return;
        }
        case kTxData:
            if (tx_.size() < kFifoBytes) tx_.push_back(uint8_t(word));
            return;
        case kStatus0:
            if (word & kDone) done_ = false;
            return;
        case kFifoStatus: return;  // acknowledgements: the bits follow the FIFOs
        default: regs_[offset] = word;
    }
}

void GlazonDwSpi::run() {
    if (!(reg(kBootA) & 1)) return;  // not set up: the transaction never ends
    std::vector<uint8_t> answer = chip_.transact(tx_, reg(kRxCount));
    tx_.clear();
    for (uint8_t b : answer) rx_.push_back(b);
    done_ = true;
}

}  // namespace sim
