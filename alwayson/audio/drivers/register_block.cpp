/*
 * Builds masked updates and bounded polls on the virtual read and write that a register block
 * supplies, and counts the users of a shared hardware switch. A masked update ends at its first
 * failing access, while a poll folds read errors into a time-out.
 */
#include "alwayson/audio/drivers/register_block.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {
constexpr int kPollReads = 100;
}

uint32_t RegisterBlock::changeBits(uint32_t offset, uint32_t mask, uint32_t value) {
    uint32_t word = 0;
    if (uint32_t status = read(offset, word))
        return DRV_EXPR("(readReg<dataType>(offset, regVal, kRegOpLogNone, failLevel))", status);
    // A failed read has already returned, so a word that was never fetched is not written back.
    // Word 0x1234 with mask 0xF0 and value 0x50 becomes 0x1204 | 0x50 = 0x1254.
    if (uint32_t status = write(offset, (word & ~mask) | value))
        return DRV_EXPR("(writeReg<dataType>(offset, regVal, successLevel, failLevel))", status);
    return kOk;
}

uint32_t RegisterBlock::pollForValue(uint32_t offset, uint32_t mask, uint32_t value, uint32_t* last) {
    uint32_t word = 0;
    bool matched = false;
    for (int i = 0; i < kPollReads && !matched; ++i) {
        if (read(offset, word) != kOk) break;
        matched = ((word ^ value) & mask) == 0;
    }
    uint32_t result = matched ? kOk : DRV_COND("poll timed out", kTimeout);
    if (uint32_t status = reportPoll(offset, mask, value, word, matched)) {
        result = DRV_EXPR("_transferData(config, offset, sizeof(PollData), &pollData, 1)", status);
    }
    if (last) *last = word;
    return result;
}

uint32_t RefCounter::modify(bool enable, EnableFn fn, void* owner, bool* changed) {
    if (changed) *changed = false;
    if (enable) {
        // Stopping at 0xFFFFFFFE keeps the count from wrapping to 0 while users remain.
        if (count_ >= 0xFFFFFFFE) return AF_COND_FAIL(count_ >= 0xFFFFFFFE, kOverrun);
        if (count_++ != 0) return kOk;
    } else {
        if (count_ == 0) return AF_COND_FAIL(count_ == 0, kCountUnderflow);
        if (--count_ != 0) return kOk;
    }
    uint32_t status = fn(owner, enable);
    if (status) {
        // The count moved before the call; undoing it lets the next attempt reach `fn` again.
        count_ = enable ? count_ - 1 : count_ + 1;
        return status;
    }
    if (changed) *changed = true;
    return kOk;
}

}  // namespace af
