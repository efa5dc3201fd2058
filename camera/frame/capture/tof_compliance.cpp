// The time-of-flight compliance mode: four fixed frames (100-103) on one
// bank whose pulse counts and laser intensity the compliance type picks,
// run as one sequence on the internal, firmware-timed sync; a one-shot run
// puts the laser in standby after its end frame.
#include <string.h>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"

using namespace tof_layout;
using camera_bytes::put16;
using camera_bytes::put32;

namespace {

constexpr uint32_t kTypes = 40, kFirstFrame = 100, kFrames = 4;
// One pulse at PRI 47, in ms.
constexpr double kPulseMs = 47.0 / 1.2e6;

// The template's listed fields; the spots stand at the sensor's least
// positions (columns 14 apart by pairs, rows 9 apart from 1), which its
// bank checks take.
void ComplianceTemplate(uint8_t* c) {
    memset(c, 0, kFrameConfigBytes);
    put16(c + kVersionAt, 1);
    put16(c + kModeAt, 123);
    uint8_t* bank = c + kBankAt;
    for (size_t k = 0; k < kSpotEntries; ++k) {
        bank[kBankSpxAt + k] = static_cast<uint8_t>(14 * (k % 12 / 2));
        bank[kBankSpyAt + k] = static_cast<uint8_t>(1 + 9 * (k / 12));
    }
    bank[kBankSpotBytesAt] = 0;
    bank[kBankSpotBytesAt + 1] = 138;
    bank[kBankSpotBytesAt + 2] = 3;
    bank[kBankSpotBytesAt + 3] = 3;
    put32(bank + kFramePulsesAt, 200000);
    put32(bank + kExposurePulsesAt, 187500);
    uint8_t* global = c + kGlobalAt;
    global[kPriLastAt] = 0;
    global[kPriEntriesAt + 1] = 48;
    put16(global + kPriEntriesAt + 2, 1);
    global[kIntensityAt] = 0x8D;
    global[kModesAt] = 0;
}

struct sComplianceFrame {
    uint32_t frame, exposure;
    int intensity;  // -1: the template's
    uint8_t pri;    // 0: the template's
};

// Frame i (0-3) of compliance type `type`, and the one-shot end frame.
sComplianceFrame ComplianceFrame(uint32_t type, unsigned i, uint32_t* end) {
    const bool even = i % 2 == 0;
    if (type < 12) {
        static constexpr uint32_t kE0[3] = {25000, 250000, 1250000};
        const uint32_t e0 = kE0[type % 3];
        *end = kFirstFrame + 1;
        return even ? sComplianceFrame{150000, 25000, -1, 0} : sComplianceFrame{e0 + 125000, e0, -1, 0};
    }
    *end = kFirstFrame;
    if (type < 24) {
        if (type % 3 == 2)
            return even ? sComplianceFrame{3000000, 2500000, 141, 0} : sComplianceFrame{2000000, 1750000, 0, 0};
        const uint32_t d = type % 3 == 0 ? 25000 : 250000;
        return {2500000 + d, d, -1, 0};
    }
    static constexpr uint32_t kD[3] = {25000, 250000, 2500000};
    const uint32_t d = type < 36 ? kD[type % 3] : 175000;
    return {static_cast<uint32_t>((d + 250000) / 25000 / kPulseMs), static_cast<uint32_t>(d / 25000 / kPulseMs), 170,
            47};
}

}  // namespace

uint32_t CTofFrameSequencer::TofStartComplianceMode(uint32_t type, bool oneShot) {
    const uint8_t bank = static_cast<uint8_t>(type < 36 ? (type / 3) % 4 : type < kTypes ? type % 4 : 4);
    ComplianceTemplate(mComplianceConfig);
    uint32_t end = kFirstFrame;
    if (type < kTypes) {
        const uint8_t command[kBankCommandBytes] = {bank, bank, 0, 0, 0, 0};
        for (unsigned i = 0; i < kFrames; ++i) {
            const sComplianceFrame f = ComplianceFrame(type, i, &end);
            uint8_t config[kFrameConfigBytes];
            memcpy(config, mComplianceConfig, sizeof config);
            put32(config + kBankAt + kFramePulsesAt, f.frame);
            put32(config + kBankAt + kExposurePulsesAt, f.exposure);
            if (f.intensity >= 0) config[kGlobalAt + kIntensityAt] = static_cast<uint8_t>(f.intensity);
            if (f.pri) config[kGlobalAt + kPriEntriesAt + 1] = f.pri;
            TofFrameSeqAddFrame(command, config, kFirstFrame + i, false);
        }
    }
    uint8_t description[kSequencesBytes] = {};
    description[0] = 1;
    description[1] = kFrames;
    const uint16_t entry[3] = {kFirstFrame, kFirstFrame + kFrames - 1, 1};
    for (unsigned w = 0; w < 3; ++w) put16(description + 2 + 2 * w, entry[w]);
    CTOFSensor* s = mHost.TofDevice();
    if (s != nullptr && mHost.TofSensorStreaming()) {
        memcpy(mPendingSequences, description, sizeof description);
        mPendingState = 1;
        mPendingBuiltin = false;
        mPendingCompliance = true;
    } else {
        TofFrameSeqConfigureSequence(description);
    }
    // Set after the configuration, whose reset turns compliance off.
    mCompliance = true;
    mComplianceType = static_cast<int32_t>(type);
    mComplianceOneShot = oneShot;
    mComplianceEnd = end;
    const uint32_t sync = TofSetInternalFSync(1);
    if (s != nullptr) s->SetSyncMode(sync);
    return 0;
}
