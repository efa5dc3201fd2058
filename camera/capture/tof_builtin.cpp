// The time-of-flight built-in sequences made from templates: plain bank
// frames (101-103), spot raster scans and a spot-byte sweep of offset
// frames (201-203) and the spot-table frames (204); one sequence of the
// frames added, numbered 10000 on or 20000 on by turns (201-204 from their
// own starts). The timing sweeps on the banks' own images (301-305) are
// not built.
#include <string.h>

#include "camera/capture/tof_sequence.h"
#include "camera/device/image_sensor.h"
#include "camera/device/le_bytes.h"

using namespace tof_layout;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

constexpr uint32_t kNoValue = 0xFFFFFFFFu;
// With all four banks, 201 takes 180 numbers, 202 takes 720, 203 takes 280 and 204 takes 4, so the
// ranges do not overlap, and the last number, 53251, still fits the 16-bit sequence entry.
constexpr uint32_t kFirstOf[4] = {0, 11264, 50176, 53248};  // 201-204
constexpr size_t kBank650At = 0x650, kBank652At = 0x652, kTableWordsAt = kBankTablesAt;
constexpr uint16_t kTableFull = 4095;

// priCount tells how many of pris are used. It must be 1 to 10, because Fill stores priCount - 1
// in a byte and 0 would wrap to 255.
struct sTemplate {
    uint16_t version, mode;
    uint32_t frame, exposure;
    uint8_t pris[10], priCount, modes, intensity, spot0, spot1;
};
constexpr sTemplate kBankTemplate = {6, 256, 86206, 79258, {57, 59, 48, 46, 52, 49, 54, 55, 56, 57}, 10, 2, 0xAA, 0, 138};
constexpr sTemplate kTypeTemplate[4] = {{6, 0, 187500, 175000, {51}, 1, 0, 0x34, 0, 138},
                                        {6, 0, 187500, 175000, {51}, 1, 0, 0xAA, 0, 138},
                                        {5, 0, 187500, 175000, {51}, 1, 0, 0xAA, 0, 70},
                                        {5, 0, 761843, 738757, {52}, 1, 0, 0, 46, 93}};

// A template's listed fields; its spots at the sensor's least positions
// (columns 14 apart by pairs, rows 9 apart from 1), which its bank checks
// take, and 1, 1 at 0x1b4-0x1b5.
void Fill(uint8_t* c, const sTemplate& t) {
    memset(c, 0, kFrameConfigBytes);
    put16(c + kVersionAt, t.version);
    put16(c + kModeAt, t.mode);
    uint8_t* bank = c + kBankAt;
    for (size_t k = 0; k < kSpotEntries; ++k) {
        // Entries 0 and 1 share column 0, 2 and 3 column 14, up to 10 and 11 at column 70; then
        // the next row starts. Entry 25 lands at column 0, row 19.
        bank[kBankSpxAt + k] = static_cast<uint8_t>(14 * (k % 12 / 2));
        bank[kBankSpyAt + k] = static_cast<uint8_t>(1 + 9 * (k / 12));
    }
    bank[kBankSpotBytesAt] = t.spot0;
    bank[kBankSpotBytesAt + 1] = t.spot1;
    bank[kBankSpotBytesAt + 2] = bank[kBankSpotBytesAt + 3] = 1;
    put32(bank + kFramePulsesAt, t.frame);
    put32(bank + kExposurePulsesAt, t.exposure);
    uint8_t* global = c + kGlobalAt;
    // Holds the index of the last entry, not the count: ten entries give 9.
    global[kPriLastAt] = static_cast<uint8_t>(t.priCount - 1);
    for (unsigned k = 0; k < t.priCount; ++k) {
        global[kPriEntriesAt + 4 * k + 1] = t.pris[k];
        put16(global + kPriEntriesAt + 4 * k + 2, 1);
    }
    global[kModesAt] = t.modes;
    global[kIntensityAt] = t.intensity;
}

bool Known(uint32_t type) { return (type >= 101 && type <= 103) || (type >= 201 && type <= 204); }

}  // namespace

// The meaning of index depends on the type: for 103 it is the bank to repeat, for 201-203 the
// intensity byte, and 101, 102 and 204 do not use it. A bank above 3 selects all four. A refused
// type returns 1 before any state is changed.
uint32_t CTofFrameSequencer::TofConfigureBuiltinSequence(uint32_t type, uint32_t index, uint32_t b, uint32_t c,
                                                         uint32_t bank) {
    if (!Known(type) || (type == 103 && index > 3)) {
        if (type >= 301 && type <= 305)
            Error("TofConfigureBuiltinSequence: type %u not built\n", type);
        else
            Error("TofConfigureBuiltinSequence: no built-in type %u (index %u)\n", type, index);
        return 1;
    }
    const bool all = bank > 3;
    const uint32_t first = type >= 201 ? kFirstOf[type - 201] : mBuiltinSecond ? 20000 : 10000;
    // The four built-in configurations, one per bank.
    for (unsigned k = 0; k < kBanks; ++k) {
        uint8_t* cfg = mBuiltin[k];
        if (type <= 103) {
            Fill(cfg, kBankTemplate);
            // For 103 the test is on index, so either all four configurations get 139 or none
            // does. For 101 and 102 only bank 2 differs from the template's 138.
            if ((type == 103 ? index : k) == 2) cfg[kBankAt + kBankSpotBytesAt + 1] = 139;
        } else {
            Fill(cfg, kTypeTemplate[type - 201]);
        }
        uint8_t* bk = cfg + kBankAt;
        if (type == 204) {
            bk[kBankSpotBytesAt] = 0x40;
            bk[kBankSpotBytesAt + 1] = 0x4A;
            CTOFSensor* s = mHost.TofDevice();
            // Without a device the variant is 0, which selects the same longer timing as any
            // variant other than 1 and 2.
            const unsigned long long variant = s ? s->SpecialFn(11, 0, 0, 0) : 0;
            const bool early = variant == 1 || variant == 2;
            put32(bk + kFramePulsesAt, early ? 761843 : 900360);
            put32(bk + kExposurePulsesAt, early ? 738757 : 873077);
            bk[kBank650At] = variant == 1 ? 0x21 : variant == 2 ? 0x13 : 0xD1;
            cfg[kGlobalAt + kPriEntriesAt + 1] = early ? 51 : 45;
            // The spot tables: one bank all of them, or bank i table i.
            for (size_t w = 0; w < kBankTableHalfwords; ++w) {
                // With all banks selected, bank 1 gets 4095 only in halfwords kSpotEntries to 2 *
                // kSpotEntries - 1 and zeros elsewhere. With a single bank every halfword is full.
                const bool on = all ? w / kSpotEntries == k : true;
                put16(bk + kTableWordsAt + 2 * w, on ? kTableFull : 0);
            }
            bk[kBankSpotBytesAt + 2] = bk[kBankSpotBytesAt + 3] = static_cast<uint8_t>(all ? k % 2 + 1 : 3);
        }
        // kNoValue keeps the template's intensity, 0x34 for 201 and 0xAA for 202 and 203.
        // Otherwise only the low byte of index is used.
        if (type >= 201 && type <= 203 && index != kNoValue) cfg[kGlobalAt + kIntensityAt] = static_cast<uint8_t>(index);
        if (type >= 201 && type <= 203) {
            if (b != kNoValue) bk[kBank652At] = static_cast<uint8_t>(b);
            if (c != kNoValue) bk[kBank652At + 1] = static_cast<uint8_t>(c);
        }
    }
    uint32_t n = first;
    auto command = [](unsigned k, uint8_t* out) {
        memset(out, 0, kBankCommandBytes);
        out[0] = out[1] = static_cast<uint8_t>(k);
    };
    uint8_t cmd[kBankCommandBytes];
    const unsigned from = all ? 0 : bank, to = all ? kBanks - 1 : bank;
    // The offset frames below are given only the global section of a configuration, so the whole
    // configuration goes to each selected bank first.
    if (type >= 201 && type <= 203)
        for (unsigned k = from; k <= to; ++k) {
            command(k, cmd);
            TofPreloadFrame(cmd, mBuiltin[k], false);
        }
    // An offset frame on each selected bank, in bank order.
    auto step = [&](int8_t dx, int8_t dy, uint32_t flags, const uint8_t* spots) {
        // One step uses one frame number per selected bank, so with all banks four consecutive
        // numbers share the same offset.
        for (unsigned k = from; k <= to; ++k) {
            command(k, cmd);
            const int8_t xy[2] = {dx, dy};
            TofFrameSeqAddOffsetFrame(cmd, reinterpret_cast<const uint8_t*>(xy), spots, mBuiltin[k] + kGlobalAt, n++,
                                      flags, nullptr);
        }
    };
    if (type == 201 || type == 202) {
        const int rows = type == 201 ? 5 : 10, steps = type == 201 ? 8 : 17, dx = type == 201 ? 2 : 1;
        for (int r = 0; r < rows; ++r) {
            for (int s = 0; s < steps; ++s) step(static_cast<int8_t>(dx), 0, 1, nullptr);
            const bool last = r == rows - 1;
            // Each row ends by undoing its own steps: 201 moves 8 times by 2, then back by 16 and
            // on by 2 to the next row. The last row goes back by 8 instead, so the offsets sum to
            // zero on both axes.
            step(static_cast<int8_t>(-dx * steps), static_cast<int8_t>(last ? -(rows - 1) * (type == 201 ? 2 : 1) : dx),
                 1, nullptr);
        }
    } else if (type == 203) {
        // The spots run in pairs 70 apart, from 0 and 70 to 69 and 139, with no movement.
        for (uint8_t i = 0; i < 70; ++i) {
            const uint8_t spots[2] = {i, static_cast<uint8_t>(i + 70)};
            step(0, 0, 3, spots);
        }
    } else if (type == 103) {
        // The chosen bank is repeated kBanks times under rising frame numbers; the bank argument
        // plays no part here.
        for (unsigned i = 0; i < kBanks; ++i) {
            command(index, cmd);
            TofFrameSeqAddFrame(cmd, mBuiltin[index], n++, false);
        }
    } else {
        for (unsigned k = from; k <= to; ++k) {
            command(k, cmd);
            TofFrameSeqAddFrame(cmd, mBuiltin[k], n++, false);
        }
    }
    uint8_t description[kSequencesBytes] = {};
    description[0] = 1;
    description[1] = 4;
    // The range is inclusive, hence n - 1; each branch above has added at least one frame. Type
    // 203 on all banks gives 50176 to 50455.
    const uint16_t entry[3] = {static_cast<uint16_t>(first), static_cast<uint16_t>(n - 1), 1};
    for (unsigned w = 0; w < 3; ++w) put16(description + 2 + 2 * w, entry[w]);
    CTOFSensor* s = mHost.TofDevice();
    if (s != nullptr) {
        // While the sensor streams, the description is only stored and marked pending; otherwise
        // it is applied at once. Without a device neither happens, though the frames have been
        // added and the call still returns 0.
        if (mHost.TofSensorStreaming()) {
            memcpy(mPendingSequences, description, sizeof description);
            mPendingState = 1;
        } else {
            TofFrameSeqConfigureSequence(description);
        }
        s->SetSyncMode(TofSetInternalFSync(type == 102 ? 0 : 1));
    }
    // Flips on every successful call, 201-204 included, so two 101 calls in a row start at
    // different numbers, but with one 201 call between them they start at the same one.
    mBuiltinSecond = !mBuiltinSecond;
    return 0;
}
