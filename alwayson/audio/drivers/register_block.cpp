#include "alwayson/audio/drivers/register_block.h"

namespace af {

uint32_t RegisterBlock::changeBits(uint32_t offset, uint32_t mask, uint32_t value) {
    uint32_t word = 0;
    if (uint32_t status = read(offset, word)) return status;
    return write(offset, (word & ~mask) | (value & mask));
}

uint32_t RegisterBlock::pollForValue(uint32_t offset, uint32_t mask, uint32_t value) {
    for (int i = 0; i < 100; ++i) {
        uint32_t word = 0;
        if (uint32_t status = read(offset, word)) return status;
        if ((word & mask) == (value & mask)) return kOk;
    }
    return AF_COND_FAIL(poll timed out, kTimeout);
}

uint32_t RefCounter::modify(bool enable, EnableFn fn, void* owner, bool* changed) {
    if (changed) *changed = false;
    if (enable) {
        if (count_ >= 0xFFFFFFFE) return AF_COND_FAIL(count_ >= 0xFFFFFFFE, kOverrun);
        if (count_++ != 0) return kOk;
    } else {
        if (count_ == 0) return AF_COND_FAIL(count_ == 0, kCountUnderflow);
        if (--count_ != 0) return kOk;
    }
    uint32_t status = fn(owner, enable);
    if (status) {
        count_ = enable ? count_ - 1 : count_ + 1;
        return status;
    }
    if (changed) *changed = true;
    return kOk;
}

}  // namespace af
