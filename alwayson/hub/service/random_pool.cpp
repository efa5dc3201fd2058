// The pool of random bytes: refilled 128 bytes at a time, drawn 1 to 4
// bytes at a time, with rejection so that values below a limit are uniform.
#include "alwayson/hub/service/hub_log.h"

uint32_t QelRandomPool::bytes(uint32_t count) {
    if (index_ + count > kBytes) {
        if (refill_(context_, pool_, kBytes) < kBytes) Qel_assert_fail_text(__FILE__, __LINE__, "random pool refill");
        index_ = 0;
        ++refills_;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= uint32_t(pool_[index_ + i]) << (8 * i);
    index_ += count;
    return value;
}

uint32_t QelRandomPool::below(uint32_t limit) {
    if (limit == 0) return bytes(4);
    uint32_t n = limit <= 0xFF ? 1 : limit <= 0xFFFF ? 2 : limit <= 0xFFFFFF ? 3 : 4;
    uint64_t range = uint64_t(1) << (8 * n);
    uint64_t bound = (range / limit) * limit;
    for (;;) {
        uint32_t draw = bytes(n);
        if (draw < bound) return draw % limit;
    }
}
