// The IMX590's DNL self-test: bit-field settings sent in runs of
// consecutive registers, the configuration index's patches into the five
// frame tables, and the frame images the capture hands to the depth unit.
// The frame tables and the self-test's bit-field settings are the maker's;
// these are this system's, of the stated lengths: each frame table sets
// the registers the frame image is built from (the frame number in
// 0x0300/0x0301, the offset words, the 0x0950 fields of configuration row
// 0) and fills its remaining entries with the frame's self-test registers
// at 0x4900 onward.
#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

using S = CImageSensorIMX590;
using Field = S::sBitField;
constexpr uint32_t kEventBist = 5;
// 0x0950 carries two 4-bit fields and so appears twice in a frame table. 0x0951 is in no table;
// DnlFrameValueStore reads it from the sensor.
constexpr uint16_t kDnlField = 0x0950, kDnlFrameValue = 0x0951;

// The array is wrapped in a struct so that frameTable can return it by value.
struct Table {
    Field e[S::kDnlTableEntries];
};

// Builds frame k's table. The first 25 entries are added without a bounds check, so
// kDnlTableEntries must be at least 25. Entry order matters, because sendSensorBistConfig joins
// neighbours with consecutive registers into one write.
constexpr Table frameTable(uint16_t k) {
    Table t{};
    uint32_t n = 0;
    auto add = [&](uint16_t reg, uint16_t width, uint16_t offset, uint16_t value) {
        t.e[n++] = {reg, width, offset, value};
    };
    add(0x0064, 8, 0, static_cast<uint16_t>(0x10 + k));
    add(0x0065, 8, 0, 0x20);
    add(0x0131, 8, 0, static_cast<uint16_t>(k + 1));
    add(0x0300, 8, 0, 0x00);
    add(0x0301, 8, 0, static_cast<uint16_t>(8 + k));
    for (uint16_t i = 0; i < 3; ++i)
        add(static_cast<uint16_t>(0x0939 + i), 8, 0, static_cast<uint16_t>(0x30 + 3 * k + i));
    for (uint16_t i = 0; i < 3; ++i)
        add(static_cast<uint16_t>(0x093D + i), 8, 0, static_cast<uint16_t>(0x40 + 3 * k + i));
    add(0x094E, 8, 0, 0x01);
    add(0x094F, 8, 0, static_cast<uint16_t>(0x80 + k));
    add(kDnlField, 4, 4, 13);
    add(kDnlField, 4, 0, 1);
    add(0x0952, 8, 0, static_cast<uint16_t>(0x50 + k));
    add(0x0953, 8, 0, static_cast<uint16_t>(0x60 + k));
    for (uint16_t i = 0; i < 8; ++i)
        add(static_cast<uint16_t>(0xD2A8 + i), 8, 0, static_cast<uint16_t>(0x70 + 8 * k + i));
    // i ^ k makes the filler differ between frames: entry 3 is 3 in frame 0 and 2 in frame 1.
    for (uint16_t i = 0; n < S::kDnlTableEntries; ++i)
        add(static_cast<uint16_t>(0x4900 + i), 8, 0, static_cast<uint16_t>(i ^ k));
    return t;
}

// Patched in place, as the capture's index choices accumulate.
Table gFrames[S::kDnlFrames] = {frameTable(0), frameTable(1), frameTable(2), frameTable(3), frameTable(4)};
// Filled by DnlBistPrepare and all zero before its first call; byte 0x655 is added by
// DnlFrameValueStore.
uint8_t gImages[S::kDnlFrames][S::kDnlFrameBytes];

// Configuration rows: the two 0x0950 fields (offset 4, then offset 0).
constexpr uint16_t kPatchValues[3][2] = {{13, 1}, {2, 1}, {1, 3}};

// A repeated register starts a new write, so 0x30EB really receives 0x05 and then 0x0C. The last
// two entries are partial fields, merged into what 0x300A and 0x300B hold after the full bytes
// were sent.
const Field kBistSetup[6] = {{0x30EB, 8, 0, 0x05}, {0x30EB, 8, 0, 0x0C}, {0x300A, 8, 0, 0x6C},
                             {0x300B, 8, 0, 0x5F}, {0x300A, 2, 6, 0x01}, {0x300B, 3, 0, 0x07}};
// Init index 7's settings after its streams: 6, 2 and 13 fields.
const Field kRunFieldsA[6] = {{0x30EB, 8, 0, 0x05}, {0x30EB, 8, 0, 0x0C}, {0x300A, 8, 0, 0x6C},
                              {0x300B, 8, 0, 0x5F}, {0x4004, 1, 0, 0x00}, {0x4005, 1, 0, 0x00}};
const Field kRunFieldsB[2] = {{0x0950, 4, 4, 13}, {0x0950, 4, 0, 1}};
// Thirteen consecutive registers, so the runs are split only by kBistGroup. The narrow fields keep
// their register's other bits: 0x4925 changes bits 2-3 alone and 0x4929 bit 7.
const Field kRunFieldsC[13] = {{0x4920, 8, 0, 0x10}, {0x4921, 8, 0, 0x00}, {0x4922, 4, 0, 0x03}, {0x4923, 8, 0, 0x08},
                               {0x4924, 8, 0, 0x01}, {0x4925, 2, 2, 0x02}, {0x4926, 8, 0, 0x40}, {0x4927, 8, 0, 0x00},
                               {0x4928, 8, 0, 0x20}, {0x4929, 1, 7, 0x01}, {0x492A, 8, 0, 0x04}, {0x492B, 8, 0, 0x00},
                               {0x492C, 8, 0, 0x06}};
constexpr uint16_t kPrepare[2][2] = {{0x5EC3, 0x00}, {0x0103, 0x01}};

// Maps a configuration index to its frame table. The frames are not contiguous: 12 and 13 give -1
// like other unlisted values.
int frameOfIndex(uint32_t index) {
    switch (index) {
        case 8: return 0;
        case 9: return 1;
        case 10: return 2;
        case 11: return 3;
        case 14: return 4;
        default: return -1;
    }
}

// Returns the first entry that matches both register and offset; the offset tells the two 0x0950
// fields apart. A register missing from the table reads as 0.
uint8_t valueOf(const Table& t, uint16_t reg, uint16_t offset = 0) {
    for (const Field& f : t.e)
        if (f.reg == reg && f.offset == offset) return static_cast<uint8_t>(f.value);
    return 0;
}

// Writes byte by byte, low byte first, so the target needs no alignment; buildImage uses the odd
// offset 0x6FF.
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The lower register holds the high byte, the reverse of the image's order: frame 2 has 0x00 and
// 0x0A in 0x0300/0x0301, giving 0x000A, stored as 0A 00.
uint16_t pair(const Table& t, uint16_t hi) {
    return static_cast<uint16_t>(valueOf(t, hi) << 8 | valueOf(t, static_cast<uint16_t>(hi + 1)));
}
// Frame 1 holds 0x33, 0x34 and 0x35 from 0x0939 on, which gives 0x333435.
uint32_t triple(const Table& t, uint16_t first) {
    return uint32_t{valueOf(t, first)} << 16 | uint32_t{valueOf(t, static_cast<uint16_t>(first + 1))} << 8 |
           valueOf(t, static_cast<uint16_t>(first + 2));
}

// Reads the table rather than the sensor, so it must run after the table is patched. It clears the
// whole image, including a byte 0x655 stored earlier.
void buildImage(const Table& t, uint8_t* image) {
    memset(image, 0, S::kDnlFrameBytes);
    put16(image + 4, pair(t, 0x0300));
    // Each word is repeated for every spot in its own block of 0x120 bytes. A block has room for
    // 144 values, so a larger kSpots would run into the next one.
    const uint16_t words[4] = {pair(t, 0xD2A8), pair(t, 0xD2AA), pair(t, 0xD2AC), pair(t, 0xD2AE)};
    for (uint32_t w = 0; w < 4; ++w)
        for (uint32_t i = 0; i < S::kSpots; ++i) put16(image + 0x1BA + 0x120 * w + 2 * i, words[w]);
    put32(image + 0x63C, triple(t, 0x0939));
    put32(image + 0x640, triple(t, 0x093D));
    put16(image + 0x652, pair(t, 0x094E));
    // Packs the two fields as they sit in the register: 13 at offset 4 and 1 at offset 0 give
    // 0xD1.
    image[0x654] = static_cast<uint8_t>((valueOf(t, kDnlField, 0) & 0xF) | (valueOf(t, kDnlField, 4) << 4));
    image[0x656] = valueOf(t, 0x0952);
    image[0x657] = valueOf(t, 0x0953);
    image[0x66A] = valueOf(t, 0x0131);
    put16(image + 0x6FF, pair(t, 0x0064));
}

}  // namespace

// The pointer refers to static storage that the next DnlBistPrepare rebuilds in place.
const uint8_t* CImageSensorIMX590::DnlFrameImage(uint32_t frame) {
    return frame < kDnlFrames ? gImages[frame] : nullptr;
}
const CImageSensorIMX590::sBitField* CImageSensorIMX590::DnlFrameTable(uint32_t frame) {
    return frame < kDnlFrames ? gFrames[frame].e : nullptr;
}

// Call it after DnlBistPrepare, since rebuilding the images resets this byte to 0.
const uint8_t* CImageSensorIMX590::DnlFrameValueStore(uint64_t frame) {
    if (frame >= kDnlFrames) return nullptr;
    uint8_t v = 0;
    ReadBytes(kDnlFrameValue, &v, 1);
    gImages[frame][0x655] = v;
    return gImages[frame];
}

// Sends the entries in order as bursts of consecutive registers, at most kBistGroup bytes each.
// The first failing write ends the call; earlier bursts have already gone out.
uint32_t CImageSensorIMX590::sendSensorBistConfig(size_t count, const sBitField* entries) {
    if (!entries || !mBus) return 1;
    uint8_t data[kBistGroup];
    for (size_t i = 0; i < count;) {
        const uint16_t first = entries[i].reg;
        size_t n = 0;
        // A second field of the same register ends the run. It is therefore read back after the
        // first field was written, and the two combine instead of one overwriting the other.
        while (i + n < count && n < kBistGroup && entries[i + n].reg == first + n) {
            const sBitField& f = entries[i + n];
            if (f.width >= 8) {
                data[n] = static_cast<uint8_t>(f.value);
            } else {
                uint8_t current = 0;
                ReadBytes(f.reg, &current, 1);
                // Width 2 at offset 6 gives mask 0xC0; a current 0x2C with value 1 becomes 0x6C.
                // Value bits beyond the width are cut off by the mask.
                const uint8_t mask = static_cast<uint8_t>(((1u << f.width) - 1u) << (f.offset & 7));
                data[n] = static_cast<uint8_t>((current & ~mask) | ((f.value << (f.offset & 7)) & mask));
            }
            ++n;
        }
        const uint8_t sub[2] = {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first)};
        EventLog(kEventBist, first, 0, n, 0);
        if (uint32_t err = mBus->Write(mAddress, sub, 2, data, n, kSMBDefaultTimeout)) return err;
        i += n;
    }
    return 0;
}

void CImageSensorIMX590::BistFieldsSend() {
    sendSensorBistConfig(sizeof kRunFieldsA / sizeof kRunFieldsA[0], kRunFieldsA);
    ZIV_scheduler_pause(2000);
    sendSensorBistConfig(sizeof kRunFieldsB / sizeof kRunFieldsB[0], kRunFieldsB);
    ZIV_scheduler_pause(2000);
    sendSensorBistConfig(sizeof kRunFieldsC / sizeof kRunFieldsC[0], kRunFieldsC);
}

uint32_t CImageSensorIMX590::DnlFrameSend(uint32_t index) {
    const int k = frameOfIndex(index);
    return k < 0 ? 1 : sendSensorBistConfig(kDnlTableEntries, gFrames[k].e);
}

// Patches the tables, rebuilds the images from them, then programs the sensor, so the images match
// the values that DnlFrameSend will send. An index without a frame still gets the setup and
// returns 0.
uint32_t CImageSensorIMX590::DnlBistPrepare(uint32_t index) {
    const uint16_t* row = kPatchValues[mDnlIndex < 3 ? mDnlIndex : 0];
    // All five tables are patched, not just the one for index. With mDnlIndex 1 the fields become
    // 2 and 1, so image byte 0x654 is 0x21; an mDnlIndex of 3 or more uses row 0.
    for (Table& t : gFrames)
        for (Field& f : t.e)
            if (f.reg == kDnlField && f.width == 4) f.value = f.offset == 4 ? row[0] : f.offset == 0 ? row[1] : f.value;
    for (uint32_t k = 0; k < kDnlFrames; ++k) buildImage(gFrames[k], gImages[k]);
    for (const auto& r : kPrepare) WriteByte(r[0], static_cast<uint8_t>(r[1]));
    ZIV_scheduler_pause(4000);
    sendSensorBistConfig(sizeof kBistSetup / sizeof kBistSetup[0], kBistSetup);
    ZIV_scheduler_pause(2000);
    if (frameOfIndex(index) >= 0) DnlFrameSend(index);
    mDnlBist = true;
    return 0;
}
