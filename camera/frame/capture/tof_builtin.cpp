// The time-of-flight built-in sequences made from templates: plain bank
// frames (101-103), spot raster scans and a spot-byte sweep of offset
// frames (201-203) and the spot-table frames (204), the same on the
// banks' own images (301-304), and the timing sweep (305); one sequence of
// the frames added, numbered 10000 on or 20000 on by turns (201-204 and
// 301-304 from their own starts).
#include <string.h>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"

using namespace tof_layout;
using camera_bytes::get16;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

constexpr uint32_t kNoValue = 0xFFFFFFFFu;
constexpr uint32_t kFirstOf[4] = {0, 11264, 50176, 53248};  // 201-204
constexpr size_t kBank650At = 0x650, kBank652At = 0x652, kTableWordsAt = kBankTablesAt;
constexpr uint16_t kTableFull = 4095;

struct sTemplate {
    uint16_t version, mode;
    uint32_t frame, exposure;
    uint8_t pris[10], priCount, modes, intensity, spot0, spot1;
};
constexpr sTemplate kBankTemplate = {6,  256, 86206, 79258, {57, 59, 48, 46, 52, 49, 54, 55, 56, 57},
                                     10, 2,   0xAA,  0,     138};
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
        bank[kBankSpxAt + k] = static_cast<uint8_t>(14 * (k % 12 / 2));
        bank[kBankSpyAt + k] = static_cast<uint8_t>(1 + 9 * (k / 12));
    }
    bank[kBankSpotBytesAt] = t.spot0;
    bank[kBankSpotBytesAt + 1] = t.spot1;
    bank[kBankSpotBytesAt + 2] = bank[kBankSpotBytesAt + 3] = 1;
    put32(bank + kFramePulsesAt, t.frame);
    put32(bank + kExposurePulsesAt, t.exposure);
    uint8_t* global = c + kGlobalAt;
    global[kPriLastAt] = static_cast<uint8_t>(t.priCount - 1);
    for (unsigned k = 0; k < t.priCount; ++k) {
        global[kPriEntriesAt + 4 * k + 1] = t.pris[k];
        put16(global + kPriEntriesAt + 4 * k + 2, 1);
    }
    global[kModesAt] = t.modes;
    global[kIntensityAt] = t.intensity;
}

bool Known(uint32_t type) {
    return (type >= 101 && type <= 103) || (type >= 201 && type <= 204) || (type >= 301 && type <= 305);
}

// 301-303 take the timing of the matching type template: the spots, the
// four tables, the halfword at 0x636 with both pulse counts, the four
// halfwords at 0x646-0x64c, the PRI table and the number of modes.
void TakeTemplateTiming(uint8_t* cfg, const sTemplate& t) {
    uint8_t from[kFrameConfigBytes];
    Fill(from, t);
    put16(cfg + kModeAt, 0);
    const size_t bankRanges[][2] = {
        {kBankSpxAt, kBankSpotBytesAt}, {kBankTablesAt, kBank636At}, {kBank636At, kBank636At + 10}, {0x646, 0x64e}};
    for (const auto& r : bankRanges) memcpy(cfg + kBankAt + r[0], from + kBankAt + r[0], r[1] - r[0]);
    memcpy(cfg + kGlobalAt, from + kGlobalAt, kPriTableBytes);
    cfg[kGlobalAt + kModesAt] = from[kGlobalAt + kModesAt];
}

// The spot-table frames (204, 304): the sensor variant's pulses (204), and
// one bank's four tables full, or on all banks table i of bank i.
void SpotTables(uint8_t* cfg, unsigned k, bool all, bool variantPulses, unsigned long long variant) {
    uint8_t* bk = cfg + kBankAt;
    if (variantPulses) {
        bk[kBankSpotBytesAt] = 0x40;
        bk[kBankSpotBytesAt + 1] = 0x4A;
        const bool early = variant == 1 || variant == 2;
        put32(bk + kFramePulsesAt, early ? 761843 : 900360);
        put32(bk + kExposurePulsesAt, early ? 738757 : 873077);
        bk[kBank650At] = variant == 1 ? 0x21 : variant == 2 ? 0x13 : 0xD1;
        cfg[kGlobalAt + kPriEntriesAt + 1] = early ? 51 : 45;
    }
    for (size_t w = 0; w < kBankTableHalfwords; ++w)
        put16(bk + kTableWordsAt + 2 * w, !all || w / kSpotEntries == k ? kTableFull : 0);
    bk[kBankSpotBytesAt + 2] = bk[kBankSpotBytesAt + 3] = static_cast<uint8_t>(all ? k % 2 + 1 : 3);
}

}  // namespace

uint32_t CTofFrameSequencer::TofConfigureBuiltinSequence(uint32_t type, uint32_t index, uint32_t b, uint32_t c,
                                                         uint32_t bank) {
    if (!Known(type) || (type == 103 && index > 3)) {
        Error("TofConfigureBuiltinSequence: no built-in type %u (index %u)\n", type, index);
        return 1;
    }
    // 305 always runs on the four banks, its bank argument the timing
    // offset (3 when none).
    const uint32_t offset = type == 305 ? (bank == kNoValue ? 3 : bank) : 0;
    const bool all = bank > 3 || type == 305;
    const unsigned kind = type % 100;  // 1-5 of 2xx and 3xx
    const uint32_t first = type >= 201 && type != 305 ? kFirstOf[kind - 1] : mBuiltinSecond ? 20000 : 10000;
    CTOFSensor* sensor = mHost.TofDevice();
    const unsigned long long variant = type == 204 && sensor ? sensor->SpecialFn(11, 0, 0, 0) : 0;
    // The four built-in configurations, one per bank.
    for (unsigned k = 0; k < kBanks; ++k) {
        uint8_t* cfg = mBuiltin[k];
        uint8_t* bk = cfg + kBankAt;
        if (type <= 103) {
            Fill(cfg, kBankTemplate);
            if ((type == 103 ? index : k) == 2) bk[kBankSpotBytesAt + 1] = 139;
        } else if (type <= 204) {
            Fill(cfg, kTypeTemplate[kind - 1]);
        } else {
            // The bank's preload frame, else its bank image.
            memcpy(cfg, (mPreloadMask >> k & 1u) ? mPreload[k].hostOrder : mBankImage[k].config, kFrameConfigBytes);
            if (type <= 303) TakeTemplateTiming(cfg, kTypeTemplate[kind - 1]);
            if (type == 305) {
                const uint8_t g = cfg[kGlobalAt + 0x43];
                put16(bk + 0x64e, static_cast<uint16_t>(8 - g));
                put16(bk + kBank650At, static_cast<uint16_t>((get16(bk + kBank650At) & 0x0F00) | 0xD091));
                cfg[kGlobalAt + kGlobal97At] = static_cast<uint8_t>(4 - g);
            }
        }
        if (kind == 4) SpotTables(cfg, k, all, type == 204, variant);
        const bool sweeps = kind <= 3 && type >= 201;
        if (sweeps && index != kNoValue) cfg[kGlobalAt + kIntensityAt] = static_cast<uint8_t>(index);
        if (sweeps || type == 305) {
            if (b != kNoValue) bk[kBank652At] = static_cast<uint8_t>(b);
            if (c != kNoValue) bk[kBank652At + 1] = static_cast<uint8_t>(c);
        }
    }
    uint32_t n = first;
    uint8_t cmd[kBankCommandBytes];
    auto command = [&cmd](unsigned k) {
        memset(cmd, 0, kBankCommandBytes);
        cmd[0] = cmd[1] = static_cast<uint8_t>(k);
        return cmd;
    };
    const unsigned from = all ? 0 : bank, to = all ? kBanks - 1 : bank;
    if (type >= 201 && kind != 4)
        for (unsigned k = from; k <= to; ++k) TofPreloadFrame(command(k), mBuiltin[k], false);
    // An offset frame on each selected bank, in bank order; a number is
    // used up whether the pool had room or not.
    auto step = [&](int8_t dx, int8_t dy, uint32_t flags, const uint8_t* spots) {
        for (unsigned k = from; k <= to; ++k) {
            const int8_t xy[2] = {dx, dy};
            TofFrameSeqAddOffsetFrame(command(k), reinterpret_cast<const uint8_t*>(xy), spots, mBuiltin[k] + kGlobalAt,
                                      n++, flags, nullptr);
        }
    };
    if (kind == 1 || kind == 2) {
        if (type >= 201 && type != 305) {
            const int rows = kind == 1 ? 5 : 10, steps = kind == 1 ? 8 : 17, dx = kind == 1 ? 2 : 1;
            for (int r = 0; r < rows; ++r) {
                for (int s = 0; s < steps; ++s) step(static_cast<int8_t>(dx), 0, 1, nullptr);
                step(static_cast<int8_t>(-dx * steps), static_cast<int8_t>(r == rows - 1 ? -(rows - 1) * dx : dx), 1,
                     nullptr);
            }
        }
    }
    if (kind == 3 && type >= 201) {
        for (uint8_t i = 0; i < 70; ++i) {
            const uint8_t spots[2] = {i, static_cast<uint8_t>(i + 70)};
            step(0, 0, 3, spots);
        }
    } else if (type == 305) {
        TimingSweep(index == kNoValue ? 20 : 4 * static_cast<int32_t>(index), static_cast<int32_t>(offset), &n);
    } else if (type == 103) {
        for (unsigned i = 0; i < kBanks; ++i) TofFrameSeqAddFrame(command(index), mBuiltin[index], n++, false);
    } else if (type <= 103 || kind == 4) {
        for (unsigned k = from; k <= to; ++k) TofFrameSeqAddFrame(command(k), mBuiltin[k], n++, false);
    }
    uint8_t description[kSequencesBytes] = {};
    description[0] = 1;
    description[1] = 4;
    const uint16_t entry[3] = {static_cast<uint16_t>(first), static_cast<uint16_t>(n - 1), 1};
    for (unsigned w = 0; w < 3; ++w) put16(description + 2 + 2 * w, entry[w]);
    if (sensor != nullptr) {
        if (mHost.TofSensorStreaming()) {
            memcpy(mPendingSequences, description, sizeof description);
            mPendingState = 1;
            mPendingBuiltin = true;
            mPendingCompliance = false;
        } else if (TofFrameSeqConfigureSequence(description) != 0) {
            ReleaseRefusedBuiltin(description);
        }
        sensor->SetSyncMode(TofSetInternalFSync(type == 102 ? 0 : 1));
    }
    mBuiltinSecond = !mBuiltinSecond;
    return 0;
}

// The records of a built-in sequence its own description could not take
// (a sweep the pool could not hold) serve nothing: they go back to their
// pools at once, not at the stream's stop, so later sequences find room.
void CTofFrameSequencer::ReleaseRefusedBuiltin(const uint8_t* description) {
    const uint16_t first = get16(description + 2), last = get16(description + 4);
    sHeader* kept = nullptr;
    sHeader** tail = &kept;
    unsigned released = 0;
    for (sHeader* r = mNewFrames; r != nullptr;) {
        sHeader* next = r->next;
        if (r->number >= first && r->number <= last) {
            Release(r);
            ++released;
        } else {
            *tail = r;
            tail = &r->next;
        }
        r = next;
    }
    *tail = nullptr;
    mNewFrames = kept;
    Error("TofConfigureBuiltinSequence: sequence [%u,%u] refused, its %u records given back\n", first, last, released);
}

// 305: for each sweep value -w, -w + 4 .. w, five rounds of one offset
// frame a bank, their global 0x43, 0x86 and 0x97 and the halfword at bank
// 0x644 from the bank's own (k the timing offset).
void CTofFrameSequencer::TimingSweep(int32_t w, int32_t k, uint32_t* n) {
    constexpr uint32_t kSweepFlags = 0x50;
    for (int32_t v = -w; v <= w; v += 4)
        for (unsigned round = 0; round < 5; ++round)
            for (unsigned bank = 0; bank < kBanks; ++bank) {
                const uint8_t* cfg = mBuiltin[bank];
                const int32_t base = get16(cfg + kBankAt + kBank644At), g43 = cfg[kGlobalAt + 0x43],
                              g86 = cfg[kGlobalAt + kSingleBytesAt];
                const int32_t r = ((g43 + 256 - v) % 4 + 4) % 4;
                const int32_t a = (v - g43 + 4 * (g86 - k - base) + r) / 4;
                uint8_t global[kGlobalBytes];
                memcpy(global, cfg + kGlobalAt, sizeof global);
                global[0x43] = static_cast<uint8_t>(r);
                global[kSingleBytesAt] = static_cast<uint8_t>(a + base > 0 ? a + base : 0);
                global[kGlobal97At] = static_cast<uint8_t>(4 - r);
                uint8_t cmd[kBankCommandBytes] = {static_cast<uint8_t>(bank), static_cast<uint8_t>(bank), 0, 0, 0, 0};
                sOffsetFrame* o = nullptr;
                if (TofFrameSeqAddOffsetFrame(cmd, nullptr, nullptr, global, (*n)++, kSweepFlags, &o) != 0 || !o)
                    continue;
                const uint16_t h = static_cast<uint16_t>(a + base >= 0 ? base : -a);
                o->validity = 2u;
                o->bank644 = static_cast<uint16_t>(h >> 8 | h << 8);  // sensor order
            }
}
