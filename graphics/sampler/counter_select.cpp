/*
 * Turns the host's mask of wanted counters into 10-bit fields spread over nine selection
 * registers, looking up each counter's place in a layout table.
 */
#include "graphics/sampler/counter_select.h"

#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"

namespace {

constexpr uint32_t kValues = 35412, kSelectE = 35452, kSelectC = 35460;
constexpr int8_t kNone = -1;
// Counter number in each register's four 10-bit fields (bits 0, 16, 32, 48).
constexpr int8_t kLayout[9][4] = {
    {12, 4, 6, 7},    {13, 1, 2, 0},          {16, 15, 5, 14}, {19, 18, 17, 8},     {22, 21, 3, 20},
    {26, 25, 24, 23}, {34, 33, kNone, kNone}, {32, 9, 10, 27}, {29, 28, 11, kNone},
};

}  // namespace

// Counter 5 is in row 2, field 2, which gives register 0x17150 and shift 32. On false the outputs
// are not written.
bool vrezCounterSelectField(uint32_t n, uint32_t* reg, uint32_t* shift) {
    for (uint32_t r = 0; r < 9; ++r)
        for (uint32_t f = 0; f < 4; ++f)
            if (kLayout[r][f] == int8_t(n)) {
                *reg = 0x17140 + 8 * r;
                *shift = 16 * f;
                return true;
            }
    return false;
}

void vrezCounterSelectSetup() {
    if (!vrez_host.second) return;
    uint64_t m = vrezSecondGet<uint64_t>(kVrezCounterSelectMask), e = vrezSecondGet<uint64_t>(kSelectE),
             c = vrezSecondGet<uint64_t>(kSelectC);
    for (uint32_t n = 0; n <= 34; ++n) {
        uint32_t reg, shift;
        // Counters 30 and 31 are not in the table, so their mask bits have no effect.
        if (!(m >> n & 1) || !vrezCounterSelectField(n, &reg, &shift)) continue;
        uint64_t value = *vrezSecondField<uint8_t>(kValues + n) | (c >> n & 1) << 8 | (e >> n & 1) << 9;
        // Read back first, since up to four counters share the register.
        vrezGpuWrite64(reg, (vrezGpuRead64(reg) & ~(0x3FFull << shift)) | value << shift);
    }
}
