// The IMX303's serial link: AUX requests through the sensor's bridge onto
// the receiver's configuration data, the training the sensor runs itself
// (two payloads in the SIFR mode), the receiver channel a module uses,
// the rate (with the agile change over two frames on revision 1), the
// output swing and the test patterns.
#include <initializer_list>

#include "camera/foundation/device/dpcd_registers.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kBridgeEnable = 0xB000, kAuxAddress = 0xB180, kAuxRequest = 0xB183, kAuxStatus = 0xB184,
                   kAuxReady = 0xB188, kAuxData = 0xB190;
constexpr uint16_t kLinkCodes[CImageSensorIMX303::kLinkRates] = {25750, 25790, 26165, 26350,
                                                                 26575, 26960, 26830, 25825};
// The bridge's ready flag is polled this many times at most (the bus
// transfer paces the polls).
constexpr int kAuxPolls = 1002, kTrainingPolls = 102;
constexpr uint32_t kLaneStatus = dpcd::kLaneStatus, kTrained = 0x77;

}  // namespace

uint16_t CImageSensorIMX303::LinkCode(uint32_t index) { return kLinkCodes[index < kLinkRates ? index : 0]; }

// ---- AUX requests

bool CImageSensorIMX303::AuxReady(bool bounded) {
    for (int i = 0; i < kAuxPolls; ++i) {
        uint8_t ready = 0;
        if (ReadBytes(kAuxReady, &ready, 1) == 0 && ready) return true;
    }
    if (bounded && mDbgLevel >= kDbgLevelError) CLogger::Print("LPDP:AUX ready status stuck! \n");
    return false;
}

int32_t CImageSensorIMX303::LPDPAuxWrite(uint32_t dpcd, uint8_t length, const uint8_t* data) {
    if (!data || length < 1 || length > 15) return -1;
    uint8_t ready = 0;
    if (ReadBytes(kAuxReady, &ready, 1) != 0 || !ready) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("LPDP:AUX channel is not ready for aux write! \n");
        return -1;
    }
    WriteByte(kAuxAddress, static_cast<uint8_t>((dpcd >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(dpcd >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(dpcd));
    WriteByte(kAuxRequest, static_cast<uint8_t>(0x40 | (length - 1)));
    for (uint8_t i = 0; i < length; ++i) WriteByte(static_cast<uint16_t>(kAuxData + i), data[i]);
    WriteByte(kAuxRequest, static_cast<uint8_t>(0xC0 | (length - 1)));
    // Bounded as the read's wait is: a bridge that never finishes fails the write.
    if (!AuxReady(true)) return -1;
    uint8_t status[3] = {};
    ReadBytes(kAuxStatus, status, 3);
    if (status[0] == 1) return 0;
    CLogger::Print(
        "CImageSensorIMX303::LPDPAuxWrite: AUX read starting at dpcd address 0x%05x failed,  status "
        "(0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
        static_cast<unsigned>(dpcd), status[0], status[1], status[2]);
    return -1;
}

int32_t CImageSensorIMX303::LPDPAuxRead(uint32_t dpcd, uint8_t length, uint8_t* data) {
    if (!data || length < 1 || length > 15) return -1;
    uint8_t ready = 0;
    if (ReadBytes(kAuxReady, &ready, 1) != 0 || !ready) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("LPDP:AUX channel is not ready for aux read! \n");
        return -1;
    }
    WriteByte(kAuxAddress, static_cast<uint8_t>((dpcd >> 16) & 0x0F));
    WriteByte(kAuxAddress + 1, static_cast<uint8_t>(dpcd >> 8));
    WriteByte(kAuxAddress + 2, static_cast<uint8_t>(dpcd));
    WriteByte(kAuxRequest, static_cast<uint8_t>(0x80 | (length - 1)));
    AuxReady(true);
    uint8_t status[3] = {};
    ReadBytes(kAuxStatus, status, 3);
    if (status[0] == 1) return ReadBytes(kAuxData, data, length) == 0 ? 0 : -1;
    CLogger::Print("::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
                   static_cast<unsigned>(dpcd), status[0], status[1], status[2]);
    return -1;
}

// ---- training

uint32_t CImageSensorIMX303::FullLinkTraining() {
    if (mCurrentConfig == 4) {  // two streams: a payload for each
        WriteByte(kBridgeEnable, 1);
        AuxReady(true);
        uint8_t back[4] = {};
        const uint8_t one = 1;
        const uint8_t first[3] = {1, 1, 0x3A}, second[3] = {2, 0x3B, 5};
        LPDPAuxWrite(dpcd::kPayloadAllocateSet, 3, first);
        LPDPAuxWrite(dpcd::kPayloadTableUpdateStatus, 1, &one);
        LPDPAuxRead(dpcd::VcPayloadIdSlot(1), 4, back);
        LPDPAuxWrite(dpcd::kPayloadAllocateSet, 3, second);
        LPDPAuxWrite(dpcd::kPayloadTableUpdateStatus, 1, &one);
        LPDPAuxRead(dpcd::VcPayloadIdSlot(59), 4, back);
        LPDPAuxWrite(dpcd::kMstmCtrl, 1, &one);
        WriteByte(0x0111, 1);
        WriteByte(sensorlink::kStream2Enable, 1);
        WriteByte(sensorlink::kStream2Payload, 2);
        WriteByte(sensorlink::kStream2Slots, 3);
        if (Es1()) WriteByte(sensorlink::kStream2Tuning, 0x0B);
        WriteByte(sensorlink::kLanes, 2);
    } else {
        WriteByte(sensorlink::kLanes, 0x82);
    }
    for (const sSensorRegister& r : {sSensorRegister{0xD540, 0},
                                     {sensorlink::kTrainingPrepare, 0},
                                     {sensorlink::kTrainingStart, 0x11},
                                     {sensorlink::kTrainingArm, 1},
                                     {sensorlink::kReset, 1},
                                     {sensorlink::kEnable, 1}})
        WriteByte(r.reg, static_cast<uint8_t>(r.value));
    ZIV_scheduler_pause(2000);
    uint8_t lanes[6] = {};
    bool trained = false;
    for (int i = 0; i < kTrainingPolls && !trained; ++i) {
        if (LPDPAuxRead(kLaneStatus, 6, lanes) != 0)
            CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ", static_cast<unsigned>(kLaneStatus));
        else trained = lanes[0] == kTrained;
    }
    uint8_t result[4] = {};
    ReadBytes(sensorlink::kLinkState, result, 4);
    if (trained) {
        const bool good = result[2] == 2 && result[3] == 0 && result[0] == sensorlink::kLinkStateUp;
        CLogger::Print(good ? "LPDP full link training passed!: 0x%02x, 0x%02x, 0x%02X\n"
                            : "LPDP full link training error: 0x%02x, 0x%02x, 0x%02X\n",
                       result[2], result[3], result[0]);
    } else if (mDbgLevel >= kDbgLevelError) {
        RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303", "LPDP full link training had failed: 0x%02x\n", lanes[0]);
        RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303",
                "LPDP full link training error(0): 0x%02x, 0x%02x, 0x%02X\n", result[2], result[3], result[0]);
    }
    return 0;
}

int32_t CImageSensorIMX303::LPDPChannelAssignment(int port) const {
    const uint8_t kind = mNvm[2], build = mNvm[4], variant = mNvm[5];
    if (kind == 0x0C) return port == 1 ? 2 : -1;
    if (variant == 0 && port == 0 && build == 0 && mRevision <= 1) return -1;
    if ((variant == 2 || variant == 4 || variant == 6 || variant == 8 || variant == 0x90) && build == 0x50)
        return port == 1 ? 2 : -1;
    return kind == 0x0A && port == 0 ? -1 : 2;
}

// ---- rate

float CImageSensorIMX303::Es1LineTime() const {
    // The revision-1 row of the active mode (its own timing table).
    sCImageSensorConfig row{};
    const_cast<CImageSensorIMX303*>(this)->ConfigGet(mCurrentConfig, &row);
    return row.pixelClock ? static_cast<float>(row.minIntegration) * 1000000.0f / static_cast<float>(row.pixelClock)
                          : 0.0f;
}

uint16_t CImageSensorIMX303::WakeLines(uint32_t code, float lineTimeUs) {
    if (!code || lineTimeUs <= 0) return 0;
    const auto b = static_cast<uint32_t>(32000.0 / (2.0 * code / 10000.0) / 100.0 + 62.0);
    const double covered = (b < 100 ? b : 100) / static_cast<double>(lineTimeUs) * 0.5;
    uint32_t up = static_cast<uint32_t>(covered);
    if (static_cast<double>(up) < covered) ++up;
    return static_cast<uint16_t>(2 * up);
}

uint32_t CImageSensorIMX303::MipiFreqConfigSet(uint32_t v) {
    const auto es1Agile = [this](uint32_t code, uint16_t streamingControl) {
        mLpdpLineTime = Es1LineTime();
        mLpdpControl = mStreaming ? streamingControl : 0x200;
        mLpdpWakeTime = 62;
        mLpdpTimer1 = mLpdpTimer2 = 1000;
        mLpdpWakeLines = WakeLines(code, mLpdpLineTime);
        mLinkRateApply = 1;
        if (mStreaming) mAgileSteps = 2;
    };
    if (v < mMipiCount) {
        if (v == mMipiCurrent) return 0;
        if (Es1()) {
            es1Agile(LinkCode(v), 0x212);
        } else if (mStreaming) {
            Queue(sensorlink::kRate, LinkCode(v), 2);  // with the next committed update
            Queue(sensorlink::kRateApply, 1, 1);
        }
        mMipiCurrent = v;
        mLinkOverride = 0;
        return 0;
    }
    if (v <= 4096) return 1;
    CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                   static_cast<long long>(uint64_t{v} * 200000));
    if (Es1()) {
        mLinkOverride = v;
        es1Agile(v, 0x202);
        return 0;
    }
    if (!mStreaming) return 0;
    const bool fromOverride = mLinkOverride != 0;
    const uint32_t reference = fromOverride ? mLinkOverride : LinkCode(mMipiCurrent);
    const uint32_t change = v > reference ? v - reference : reference - v;
    if (uint64_t{change} * 100 > uint64_t{reference} * 5) {
        CLogger::Print(fromOverride ? "New ALPDP change > 5%%, aborting change.\n"
                                    : "ALPDP change > 5%%, aborting change.\n");
        return 1;
    }
    CLogger::Print(fromOverride ? "ALPDP updated to %lld, reg= 0x%x\n" : "ALPDP update to %lld, reg= 0x%x\n",
                   static_cast<long long>(uint64_t{v} * 200000), static_cast<unsigned>(v & 0xFFFF));
    Queue(sensorlink::kRate, v & 0xFFFF, 2);
    Queue(sensorlink::kRateApply, 1, 1);
    mLinkOverride = v;
    return 0;
}

uint32_t CImageSensorIMX303::MipiFreqGet() const {
    return (mLinkOverride ? mLinkOverride : uint32_t{LinkCode(mMipiCurrent)}) * 100000u;
}

void CImageSensorIMX303::QueuePowerBlock() {
    Queue(sensorlink::kLinkCtrl, mLpdpControl & 0xFF, 1);
    Queue(sensorlink::kLinkCtrlHigh, mLpdpControl >> 8, 1);
    Queue(sensorlink::kAlpmWakeTime, mLpdpWakeTime, 1);
    Queue(sensorlink::kAlpmTimer1, mLpdpTimer1, 2);
    Queue(sensorlink::kAlpmTimer2, mLpdpTimer2, 2);
    Queue(sensorlink::kAlpmWakeLines, mLpdpWakeLines, 1);
    Queue(sensorlink::kAlpmEnable, mAlpmEnable, 1);
    Queue(sensorlink::kRateApply, mLinkRateApply, 1);
}

void CImageSensorIMX303::SensorAgileMipiTrigger() {
    if (mAgileSteps == 0) return;
    const bool first = mAgileSteps == 2;
    --mAgileSteps;
    if (first) {
        Queue(sensorlink::kRate, mLinkOverride ? mLinkOverride & 0xFFFF : LinkCode(mMipiCurrent), 2);
        if (Es1()) QueuePowerBlock();
    } else {
        mLpdpControl = 0x210;
        mLpdpWakeTime = 62;
        mLpdpTimer1 = mLpdpTimer2 = 1000;
        if (Es1()) {
            mLpdpLineTime = Es1LineTime();
            mLpdpWakeLines = WakeLines(mLinkOverride ? mLinkOverride : LinkCode(mMipiCurrent), mLpdpLineTime);
            mLinkRateApply = 1;
            QueuePowerBlock();
        }
    }
    Commit(0, false);
}

// ---- output swing

uint32_t CImageSensorIMX303::SensorHsOutputLevelSet(uint32_t millivolts) {
    if (millivolts == 0xFFFF) {
        mHsOutputLevel = mNvm[2] == 0x0C ? 275 : 400;
        CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", static_cast<int>(mHsOutputLevel));
        return 0;
    }
    if (millivolts < 200 || millivolts > 400 || millivolts % 25 != 0) {
        CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", static_cast<int>(millivolts));
        return 1;
    }
    mHsOutputLevel = millivolts;
    return 0;
}

void CImageSensorIMX303::UpdateLpdpOutPatch() {
    AccessSequence(true);
    for (int i = 0; i < 100; ++i) {
        uint8_t ready = 0;
        if (ReadBytes(0xAA33, &ready, 1) == 0 && ready) break;
        ZIV_scheduler_pause(10000);
        if (i == 99) CLogger::Print("TIMEOUT in FW Update ready!\n");
    }
    static constexpr sSensorRegister kOpen[] = {
        {sensorphy::kPatchOpen, 0x00},      {sensorphy::kPatchStep, 0x05},      {sensorphy::kPatchStep, 0x0C},
        {sensorphy::kSwingTable, 0x00},     {sensorphy::kSwingTable + 1, 0x1C}, {sensorphy::kSwingTable + 2, 0x1D},
        {sensorphy::kSwingTable + 3, 0x1C}, {sensorphy::kSwingTable + 4, 0x10}, {sensorphy::kSwingTable + 5, 0x50}};
    for (const sSensorRegister& r : kOpen) WriteByte(r.reg, static_cast<uint8_t>(r.value));
    uint8_t swing = 0;
    if (mHsOutputLevel >= 200 && mHsOutputLevel <= 400 && mHsOutputLevel % 25 == 0)
        swing = static_cast<uint8_t>((mHsOutputLevel - 200) / 25 * 0x10);
    else
        CLogger::Print("LPDP output swing voltage override voltage not valid: %d mV\n",
                       static_cast<int>(mHsOutputLevel));
    WriteByte(sensorphy::kSwing, swing);
    WriteByte(sensorphy::kPatchStep, 0x05);
    WriteByte(sensorphy::kPatchStep, 0x09);
    WriteByte(sensorphy::kPatchOpen, 0x01);
}

// ---- test patterns

void CImageSensorIMX303::LinkPattern(uint32_t pattern) {
    if (pattern == 6) {
        CLogger::Print("PN31 selected.\n");
        ZIV_scheduler_pause(300000);
        for (const sSensorRegister& r :
             {sSensorRegister{0xB910, 2}, {0xB911, 1}, {0xB913, 1}, {0xB93B, 1}, {0xB93F, 1}, {0xB903, 1}})
            WriteByte(r.reg, static_cast<uint8_t>(r.value));
        return;
    }
    const bool prbs = pattern == 7;
    CLogger::Print(prbs ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                        : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
    WriteByte(sensorlink::kAlpmEnable, 0);
    WriteByte(sensorlink::kRateApply, 1);
    WriteWord(0x0600, 0x100);
    for (const sSensorRegister& r : {sSensorRegister{0xA594, 1}, {0xA707, 0}, {0xA71F, 0}, {0xA0E2, 7}, {0xA0E3, 0xE0}})
        WriteByte(r.reg, static_cast<uint8_t>(r.value));
    WriteByte(0xA509, prbs ? 0x0F : 0);
    const uint8_t lane = prbs ? 6 : 1;
    for (const sSensorRegister& r :
         {sSensorRegister{0xA543, lane}, {0xA553, lane}, {0xA703, 0}, {0xA544, 1}, {0xA554, 1}}) {
        ZIV_scheduler_pause(100000);
        WriteByte(r.reg, static_cast<uint8_t>(r.value));
    }
}

void CImageSensorIMX303::LinkPatternOff(uint32_t pattern) {
    if (!mStreaming) return;
    if (pattern == 6) {
        CLogger::Print("PN31 deselected.\n");
        ZIV_scheduler_pause(300000);
        for (const sSensorRegister& r :
             {sSensorRegister{0xB910, 0}, {0xB911, 0}, {0xB913, 0}, {0xB93B, 0}, {0xB93F, 1}, {0xB903, 0}})
            WriteByte(r.reg, static_cast<uint8_t>(r.value));
        return;
    }
    CLogger::Print("PRBS7/10.2 deselected.\n");
    WriteByte(sensorlink::kAlpmEnable, 1);
    WriteByte(sensorlink::kRateApply, 1);
    WriteWord(0x0600, 0);
    for (const sSensorRegister& r :
         {sSensorRegister{0xA594, 0}, {0xA707, 0x0F}, {0xA71F, 0x0F}, {0xA0E2, 0}, {0xA0E3, 0}, {0xA509, 0}})
        WriteByte(r.reg, static_cast<uint8_t>(r.value));
    for (const sSensorRegister& r :
         {sSensorRegister{0xA543, 0}, {0xA553, 0}, {0xA703, 0x0F}, {0xA544, 0}, {0xA554, 0}}) {
        ZIV_scheduler_pause(100000);
        WriteByte(r.reg, static_cast<uint8_t>(r.value));
    }
}

void CImageSensorIMX303::TestPatternSet(uint32_t pattern, bool on) {
    if (!on) {
        WriteWord(0x0600, 0);
        if (mTestPattern >= 6 && mTestPattern <= 8) {
            LinkPatternOff(mTestPattern);
            mTestPattern = pattern;
        }
        return;
    }
    if (pattern != 6 && mTestPattern == 6) {
        TestPatternSet(0, false);
        ZIV_scheduler_pause(60000);
    }
    static constexpr uint16_t kSolid[4][4] = {
        {0x200, 0x200, 0x200, 0x200}, {0x3FF, 0, 0, 0}, {0, 0x3FF, 0, 0x3FF}, {0, 0, 0x3FF, 0}};
    if (pattern == 0) {
        WriteWord(0x0601, 2);
    } else if (pattern <= 4) {
        for (uint16_t i = 0; i < 4; ++i) WriteWord(static_cast<uint16_t>(0x0602 + 2 * i), kSolid[pattern - 1][i]);
        WriteWord(0x0600, 1);
    } else if (pattern == 5) {
        WriteWord(0x0600, 0x100);
    } else if (pattern <= 8) {
        static const char* const kNames[3] = {"PN31", "PRBS7", "D10.2"};
        if (mStreaming) LinkPattern(pattern);
        else CLogger::Print("%s Test Pattern not available unless streaming started.\n", kNames[pattern - 6]);
    } else {
        WriteWord(0x0600, static_cast<uint16_t>(pattern));
    }
    mTestPattern = pattern;
}
