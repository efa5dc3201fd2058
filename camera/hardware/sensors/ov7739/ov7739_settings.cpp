// The OV7739's init streams. Their values are the sensor's documentation's;
// these are this system's, with the stated lengths, first and last rows,
// line and frame lengths and the window registers that tell them apart.
#include <stddef.h>

#include "camera/foundation/device/image_sensor.h"

namespace ov7739 {
namespace {

template <size_t N>
struct Stream {
    sSensorRegister r[N];
};

// Index 0 (91 pairs): line length 0x0314, frame length 0x021F; indexes 1
// and 2 (92): 0x07FE and 0x0B99, index 2 with the smaller window. Each
// sets the pixel clock's divisor of the PLL (0x3011) its mode's row
// names: 0x12 for index 0's 12.825 MHz, 0x13 for the others' 12.149 MHz.
template <size_t N>
constexpr Stream<N> stream(uint16_t lineLength, uint16_t frameLength, const uint8_t window[4], uint8_t divisor) {
    Stream<N> s{};
    size_t i = 0;
    s.r[i++] = {0x300E, 0x04};
    s.r[i++] = {0x302E, 0x08};
    s.r[i++] = {0x3011, divisor};
    s.r[i++] = {0x380C, static_cast<uint16_t>(lineLength >> 8)};
    s.r[i++] = {0x380D, static_cast<uint16_t>(lineLength & 0xFF)};
    s.r[i++] = {0x380E, static_cast<uint16_t>(frameLength >> 8)};
    s.r[i++] = {0x380F, static_cast<uint16_t>(frameLength & 0xFF)};
    s.r[i++] = {0x3801, window[0]};
    s.r[i++] = {0x3803, window[1]};
    s.r[i++] = {0x3807, window[2]};
    s.r[i++] = {0x380B, window[3]};
    for (uint16_t k = 0; i < N - 2; ++i, ++k)
        s.r[i] = {static_cast<uint16_t>(0x3600 + k), static_cast<uint16_t>(k & 0x7F)};
    s.r[N - 2] = {0x3000, 0x23};
    s.r[N - 1] = {0x3008, 0x02};
    return s;
}

constexpr uint8_t kWindow0[4] = {0x6A, 0x0A, 0xE8, 0xE8}, kWindow0P8[4] = {0x64, 0x0A, 0xE8, 0xE8},
                  kWindow2[4] = {0x08, 0x08, 0x70, 0x70};
constexpr auto kStream0 = stream<91>(0x0314, 0x021F, kWindow0, 0x12);
constexpr auto kStream0P8 = stream<91>(0x0314, 0x021F, kWindow0P8, 0x12);
constexpr auto kStream1 = stream<92>(0x07FE, 0x0B99, kWindow0, 0x13);
constexpr auto kStream2 = stream<92>(0x07FE, 0x0B99, kWindow2, 0x13);

}  // namespace

extern const sSensorRegister* const kInit0 = kStream0.r;
extern const sSensorRegister* const kInit0Platform8 = kStream0P8.r;
extern const sSensorRegister* const kInit1 = kStream1.r;
extern const sSensorRegister* const kInit2 = kStream2.r;
extern const uint32_t kInit0Count = 91, kInit1Count = 92, kInit2Count = 92;

}  // namespace ov7739
