// The host's counter selection lands in each counter's 10-bit field.
#include "graphics/sampler/counter_select.h"

#include "grafel_fixture.h"

namespace {

using namespace grafel_test;

class CounterSelect : public PartFixture {};

TEST_F(CounterSelect, SelectedCountersGetValueAndBothFlagBits) {
    board.gpu().set64(0x17148, ~0ull);
    run_fw([] {
        vrezSecondSet<uint64_t>(kVrezCounterSelectMask, 1ull << 0 | 1ull << 12 | 1ull << 30);
        *vrezSecondField<uint8_t>(35412 + 0) = 0x5A;
        *vrezSecondField<uint8_t>(35412 + 12) = 0x33;
        vrezSecondSet<uint64_t>(35452, 1ull << 0);   // E
        vrezSecondSet<uint64_t>(35460, 1ull << 12);  // C
        vrezCounterSelectSetup();
    });
    // Counter 0: 0x17148 bits 48-57; counter 12: 0x17140 bits 0-9.
    EXPECT_EQ(board.gpu().get64(0x17148), (~0ull & ~(0x3FFull << 48)) | uint64_t(0x5A | 1 << 9) << 48);
    EXPECT_EQ(board.gpu().get64(0x17140), uint64_t(0x33 | 1 << 8));
}

}  // namespace
