// A block of 32-bit registers as the audio drivers reach it, and the
// shared-enable counter that switches hardware only on the first and last
// user.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {

constexpr uint32_t kTimeout = 0xE00002D6;
constexpr uint32_t kCountUnderflow = 0xE00002E7;

class RegisterBlock {
public:
    virtual ~RegisterBlock() = default;
    virtual uint32_t read(uint32_t offset, uint32_t& value) = 0;
    virtual uint32_t write(uint32_t offset, uint32_t value) = 0;

    // Read-modify-write: the bits under `mask` are cleared and `value` is
    // ORed in whole, so bits of `value` outside the mask are written too.
    uint32_t changeBits(uint32_t offset, uint32_t mask, uint32_t value);
    // Reads until the bits under `mask` equal `value`: at most 100 reads, a
    // read error ending the poll as a time-out does (0xE00002D6). The poll's
    // outcome is then reported; `last` takes the last value read.
    uint32_t pollForValue(uint32_t offset, uint32_t mask, uint32_t value, uint32_t* last = nullptr);

protected:
    // The report of a finished poll (`ok` when it matched); a failing report
    // is the poll's result.
    virtual uint32_t reportPoll(uint32_t /*offset*/, uint32_t /*mask*/, uint32_t /*value*/, uint32_t /*lastRead*/,
                                bool /*ok*/) {
        return kOk;
    }
};

// Hardware switch behind a shared enable: called with the new state.
using EnableFn = uint32_t (*)(void* owner, bool enable);

class RefCounter {
public:
    // Counts the enable; calls `fn` only on 0 -> 1 and 1 -> 0 and rolls the
    // count back when it fails. `changed` tells whether `fn` ran.
    uint32_t modify(bool enable, EnableFn fn, void* owner, bool* changed = nullptr);
    uint32_t count() const { return count_; }

private:
    uint32_t count_ = 0;
};

}  // namespace af
