// The statistics pipe's lens shading per frame: the record read from the
// lens-shading buffer only when the payload holds it, the grid scaled by
// the pre-scale and decimation and offset by the crop, and a grid whose
// interval scales to 0 (no division by it).
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/block_drivers.h"
#include "camera/frame/stats/stat_lsc.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

// A recording driver stands in for the lens-shading block, so the test can compare what
// StatLscProgram and StatLscRelease send as one flat list of numbers. lscPayload builds the raw
// bytes, StatLscRecordRead turns them into a record, and the state supplies pre-scale, decimation
// and crop. Values are logged in call order without names, so a reordered driver call changes the
// list as much as a wrong value does. Each run gets a new recorder and thus an empty log.
class RecordedLsc : public CLSCDrv {
public:
    RecordedLsc() : CLSCDrv("LSC", nullptr, nullptr, nullptr, nullptr, nullptr) {}
    void Enable(bool on) override { calls.push_back(on ? 1 : 0); }
    void ConfigFirstPix(uint32_t p) override { calls.push_back(p); }
    void RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void RegionGet(sBTRect*) override {}
    void GridIntervalSet(uint16_t h, uint16_t v, uint32_t r) override { calls.insert(calls.end(), {h, v, r}); }
    void GridAccessSet(uint16_t, uint16_t) override {}
    void GridOffsetSet(uint32_t h, uint32_t v) override { calls.insert(calls.end(), {h, v}); }
    void GridSpacingSet(uint16_t h, uint16_t v) override { calls.insert(calls.end(), {h, v}); }
    void LSCTableSet(uint64_t a, uint32_t n) override { calls.insert(calls.end(), {static_cast<uint32_t>(a), n}); }
    void ConfigPixelFormat(uint32_t f, uint32_t p) override { calls.insert(calls.end(), {f, p}); }
    // The added 100 keeps a bank selection apart from the 0 and 1 that Enable logs.
    void RegisterBankSelect(uint32_t bank) override { calls.push_back(100 + bank); }
    std::vector<uint32_t> calls;
};

// Builds a payload that ends exactly with the record. Within the record the first pixel is at 0,
// six half-words start at 4, the table address is at 24 and its size at 32; the rest stays 0.
std::vector<uint8_t> lscPayload(uint16_t interval) {
    std::vector<uint8_t> b(kLscRecordAt + kLscRecordBytes, 0);
    uint8_t* p = b.data() + kLscRecordAt;
    const uint32_t first = 2, size = 4096;
    const uint16_t v[6] = {interval, interval, 10, 20, 64, 32};
    const uint64_t table = 0x12345000;
    memcpy(p, &first, 4);
    memcpy(p + 4, v, sizeof v);
    memcpy(p + 24, &table, 8);
    memcpy(p + 32, &size, 4);
    return b;
}

TEST(StatLsc, TheRecordProgramsTheGridScaledAndOffsetByTheCrop) {
    Camera c;
    std::vector<uint32_t> calls, zero, released;
    bool shortRead = true;
    c.run([&] {
        static _FE_3A_Stats_Ridez h;
        memset(&h, 0, sizeof h);
        sStatCmdState s;
        StateInit(s, nullptr, &h, 0);
        // 0x10000 is 1.0 in 16.16, so only the decimation scales the grid, and only across.
        s.preScaleX = s.preScaleY = 0x10000;
        s.decimationX = 1;  // half across
        s.crop = {8, 4, 320, 240};
        const std::vector<uint8_t> payload = lscPayload(64);
        sStatLscRecord r;
        // One byte short of the record's end must be refused.
        shortRead = StatLscRecordRead(payload.data(), payload.size() - 1, &r);
        ASSERT_TRUE(StatLscRecordRead(payload.data(), payload.size(), &r));
        RecordedLsc lsc;
        StatLscProgram(lsc, s, r);
        calls = lsc.calls;
        const std::vector<uint8_t> flat = lscPayload(1);  // 1 x 0.5 scales to 0 across
        ASSERT_TRUE(StatLscRecordRead(flat.data(), flat.size(), &r));
        RecordedLsc z;
        StatLscProgram(z, s, r);
        // Entries 0 and 3 are the interval and the offset across, as GridIntervalSet logs three
        // values before GridOffsetSet.
        zero = {z.calls[0], z.calls[3]};
        RecordedLsc rel;
        StatLscRelease(rel);
        released = rel.calls;
    });
    EXPECT_FALSE(shortRead);
    // Across: interval 64 x 0.5 = 32; offset ((((0.5 x 18 x 2) & ~0x1FFFF) / 32) / 2 + 1) / 2 in 16.16.
    const uint32_t offX = static_cast<uint32_t>((((0x8000ull * 18 * 2) & ~0x1FFFFull) / 32 / 2 + 1) / 2);
    // 24 is the record's 20 plus the crop's 4, as 18 above is 10 plus 8. The results are 9216
    // across and 12288 down.
    const uint32_t offY = static_cast<uint32_t>((((0x10000ull * 24 * 2) & ~0x1FFFFull) / 64 / 2 + 1) / 2);
    // Each scaled interval counts one more: 2^32 / (33 x 65) = 2002315.
    const uint32_t recip = static_cast<uint32_t>((1ull << 32) / (33 * 65));
    EXPECT_EQ(calls, (std::vector<uint32_t>{32, 64, recip, offX, offY, 32, 32, 4, 1, 2, 0x12345000, 4096}));
    EXPECT_EQ(zero, (std::vector<uint32_t>{0, 0}));  // interval 0 across, offset 0
    // Bank 1 is released first and bank 0 second with the same values, which leaves bank 0
    // selected.
    EXPECT_EQ(released, (std::vector<uint32_t>{101, 0x0, 128, 0, 100, 0x0, 128, 0}));
}

}  // namespace
}  // namespace camtest
