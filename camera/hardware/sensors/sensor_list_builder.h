// What drivers whose makers' tuning data is not published share to build
// their register lists at compile time: filler writes spread evenly over a
// register range (this system's own values) and the joining of list parts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>

#include "camera/foundation/device/image_sensor.h"

template <size_t N>
constexpr std::array<sSensorRegister, N> SensorListFiller(uint16_t first, uint16_t last, uint32_t seed) {
    std::array<sSensorRegister, N> list{};
    for (size_t k = 0; k < N; ++k) {
        const uint32_t reg = N > 1 ? first + static_cast<uint32_t>((uint32_t{last} - first) * k / (N - 1)) : first;
        list[k] = {static_cast<uint16_t>(reg), static_cast<uint16_t>((seed * (k + 3) + 7) & 0xFF)};
    }
    return list;
}

template <size_t A, size_t B>
constexpr std::array<sSensorRegister, A + B> SensorListJoin(const std::array<sSensorRegister, A>& a,
                                                            const std::array<sSensorRegister, B>& b) {
    std::array<sSensorRegister, A + B> out{};
    for (size_t i = 0; i < A; ++i) out[i] = a[i];
    for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}
