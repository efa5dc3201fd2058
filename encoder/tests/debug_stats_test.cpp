// A picture's statistics dump: the header's counts, sums and QPs, then the
// slice sizes up to the first empty record and never past the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "encoder/codec/debug_init.h"
#include "encoder/flow/orvo_commands.h"
#include "rig.h"

namespace {

constexpr size_t kHdrBytes = 137464, kFirstSlice = 184, kSliceStride = 536, kSlots = 256;

std::string dumpOf(const std::vector<uint8_t>& hdr) {
    fwtest::Rig rig;
    std::string printed;
    rig.run([&] {
        OrvoDebugStatsHevc(hdr.data());
        printed = fwtest::gPrinted;
    });
    return printed;
}

TEST(DebugStats, TheHeadersFieldsAndSlicesInOrder) {
    std::vector<uint8_t> hdr(kHdrBytes);
    const uint32_t at[] = {0, 4, 12, 20, 24, 28, 32, 36, 56, 60};
    for (uint32_t i = 0; i < 10; ++i) orvoPut32(hdr.data(), at[i], 100 + i);
    orvoPut32(hdr.data(), 8, 7);  // between the fields: not printed
    orvoPut32(hdr.data(), kFirstSlice, 1500);
    orvoPut32(hdr.data(), kFirstSlice + kSliceStride, 20);
    orvoPut32(hdr.data(), kFirstSlice + 3 * kSliceStride, 99);  // past the empty third
    EXPECT_EQ(dumpOf(hdr),
              "ui16_I_MbCnt is 100\nui16_Inter_MbCnt is 101\nui16_Skipped_MbCnt is 102\n"
              "ui32_BestInterSumSatd is 103\nui32_BestIntraSumSatd is 104\nui32_InterNonSkippedSumSatd is 105\n"
              "ui32_InterSumSatd is 106\nui32_IntraSumSatd is 107\nui32_QpyInter is 108\nui32_QpyIntra is 109\n"
              "SlicesSize[0] is 1500\nSlicesSize[1] is 20\nslices_per_frame is 2\n");
}

TEST(DebugStats, AnEmptyAndAFullSliceTable) {
    std::vector<uint8_t> hdr(kHdrBytes);
    EXPECT_NE(dumpOf(hdr).find("ui32_QpyIntra is 0\nslices_per_frame is 0\n"), std::string::npos);
    // Every record holds a size, and the words after the table too.
    for (size_t k = 0; k < kSlots + 1 && kFirstSlice + kSliceStride * k + 4 <= kHdrBytes; ++k)
        orvoPut32(hdr.data(), kFirstSlice + kSliceStride * k, 1);
    for (size_t o = kFirstSlice + kSliceStride * kSlots; o + 4 <= kHdrBytes; o += 4) orvoPut32(hdr.data(), o, 5);
    const std::string out = dumpOf(hdr);
    EXPECT_NE(out.find("SlicesSize[255] is 1\nslices_per_frame is 256\n"), std::string::npos);
    EXPECT_EQ(out.find("SlicesSize[256]"), std::string::npos);
}

}  // namespace
