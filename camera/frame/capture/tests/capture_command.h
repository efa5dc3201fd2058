// A capture command's payload as the controller posts it: the channel at
// 0, the flag clear, the arguments from 16; answers come back in place.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace camtest {

template <uint8_t kChannel>
struct CaptureCommandOn {
    uint8_t bytes[160] = {kChannel};
    template <typename T>
    CaptureCommandOn& At(size_t at, T v) {
        memcpy(bytes + 16 + at, &v, sizeof v);
        return *this;
    }
    template <typename T>
    T Get(size_t at) const {
        T v;
        memcpy(&v, bytes + 16 + at, sizeof v);
        return v;
    }
};

}  // namespace camtest
