// The strobe's flash, current-limit, permission and projector rows. A
// flash request arms the flash sequence (capture_flash.cpp); the projector
// rows reach the projector part (capture_projector.cpp) where it keeps the
// state (usage, power-off, permission); the projector's and the time-of-flight
// illuminator's temperatures are read through their drivers, whose thermal
// guards act on the reading.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/strobe_kinds.h"
#include "camera/frame/capture/capture_rails_held.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

using capture_strobe::kKindProjector, capture_strobe::kKindProjector2, capture_strobe::kKindTof;
constexpr uint32_t kUnityLoad = 0x10000;
// What 151 and 152 answer without a strobe.
constexpr uint32_t kReplyNoDevice = 1;
// The devices a reset names beside the layout's: the focus actuator.
constexpr uint32_t kDeviceFocus = 1;
constexpr size_t kProjectorStatsWords = 15, kPauseWordsAt = 11;

bool projector(const CStrobeDriver* s) {
    const uint32_t kind = s ? s->GetLEDType() : 0;
    return kind == kKindProjector || kind == kKindProjector2;
}

bool tofIlluminator(const CStrobeDriver* s) { return s && s->GetLEDType() == kKindTof; }

// The filter's device that restricted bus access guards: the projector
// chip's id at address 0x55 on the camera buses.
bool accessHeldBack(const CStrobeDriver* s, uint32_t address, uint32_t bus) {
    if (!s || address != 0x55 || (bus != 2 && bus != 3)) return false;
    const uint64_t id = s->IDGet();
    return (id == 0xB6 || id == 0x1B6) && s->Permission() <= CStrobeDriver::eDenied;
}

// The usage words: channel 1's long and short on-time, channel 0's, the
// on-time of channels 2-4, the idle time, channel 2's mean pulse, the
// lowest and mean flood temperature (floats). Sums saturate at 32 bits.
void ProjectorUsageWords(const CProjectorConfigCheck::sUsage& u, uint32_t* w) {
    const auto sat = [](uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
    w[0] = sat(u.longUs[1]);
    w[1] = sat(u.shortUs[1]);
    w[2] = sat(u.longUs[0]);
    w[3] = sat(u.shortUs[0]);
    for (unsigned c = 2; c < CProjectorConfigCheck::kChannels; ++c) w[2 + c] = sat(u.onUs[c]);
    w[7] = sat(u.idleUs);
    w[8] = sat(u.pulses[2] ? u.onUs[2] / u.pulses[2] : u.onUs[2]);
    const float mean = u.tempCount ? u.tempSumC / static_cast<float>(u.tempCount) : u.tempSumC;
    memcpy(&w[9], &u.tempMinC, sizeof(float));
    memcpy(&w[10], &mean, sizeof(float));
}

// A projector is allowed on only when its record reads and names a
// revision from 0x102 on, the first whose limits this build checks.
void AllowProjectorOn(CStrobeDriver* s) {
    constexpr uint16_t kFirstRevision = 0x102;
    ProjectorSpec spec{};
    const bool read = s->GetProjectorSpec(&spec) == 0;
    const unsigned revision = read ? spec.hwVersion : 0u, chip = read ? spec.build : 0u;
    const int flood = read ? static_cast<int>(spec.floodCalPulseWidth) : 0;
    if (!read || revision < kFirstRevision) {
        CLogger::Print("Cannot allow on projector (FrontIR). %04x  %02x %04d\n", revision, chip, flood);
        return;
    }
    CLogger::Print("allow on projector (FrontIR). %02x %04d\n", chip, flood);
    s->AllowOn();
}

// The projector's description, read from its driver again, into the
// caller's slots: the variant and revision words, the first channel's
// default and maximum currents in uA (the callers hold one word each, not
// the five channels), the flood exposure time as the third word of its
// buffer, the chip identifier. A strobe that has none leaves them
// untouched.
void ProjectorSpecReply(CStrobeDriver* s, uint8_t* p) {
    constexpr uint64_t kUaPerMa = 1000, kMost = 0xFFFFFFFF;
    constexpr size_t kMaximaAt = 5, kFloodWord = 2;
    ProjectorSpec spec{};
    if (s->GetProjectorSpec(&spec) != 0) return;
    // The ten current words: the five channels' defaults, then their maxima.
    uint32_t currents[10];
    static_assert(sizeof currents ==
                  sizeof spec.maxCurrent + sizeof spec.reserved0 + sizeof spec.floodCalCurrent + sizeof spec.reserved1);
    memcpy(currents, spec.maxCurrent, sizeof currents);
    auto ua = [&](uint32_t ma) {
        const uint64_t v = ma * kUaPerMa;
        return static_cast<uint32_t>(v < kMost ? v : kMost);
    };
    const auto out = Take<cic::sProjectorSpecGet>(p);
    Reply(out.type, spec.type);
    Reply(out.hwVersion, spec.hwVersion);
    Reply(out.driveCurrentUa, ua(currents[0]));
    Reply(out.maxCurrentUa, ua(currents[kMaximaAt]));
    if (out.floodPulse) out.floodPulse[kFloodWord] = spec.floodCalPulseWidth;
    Reply(out.build, spec.build);
}

}  // namespace

int CImageCaptureCore::CmdFlashRows(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    CStrobeDriver* s = mStrobe;
    const bool lamp = s && !projector(s);  // a strobe that is not a projector
    switch (opcode) {
        case kCmdDoFlash: return CmdDoFlash(p);
        case kCmdLEDIndicatorSet:
            if (s) s->LEDIndicatorContrl(Take<sLEDIndicatorSet>(p).on != 0);
            return 0;
        case kCmdDeviceReset: {  // the sensor, the focus actuator, the strobe; others nothing
            const uint32_t device = Take<sDeviceReset>(p).value;
            if (device == kDeviceSensor && mSensor) mSensor->Reset();
            if (device == kDeviceFocus && mFocus) mFocus->Reset();
            if (device == kDeviceStrobe && s) s->Reset();
            return 0;
        }
        case kCmdProjectorWDTSet: {  // the host's milliseconds, times 1000, saturated rather than wrapped
            constexpr uint64_t kUsPerMs = 1000;
            const uint64_t v = uint64_t{Take<sProjectorWDTSet>(p).value} * kUsPerMs;
            const uint32_t interval = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
            if (s && (projector(s) || tofIlluminator(s))) s->SetWDTInterval(interval);
            return 0;
        }
        case kCmdProjectorForceOff:
            if (projector(s)) {
                mProjector.PowerOff();
                s->LockDown();
            }
            return 0;
        case kCmdProjectorAllowOn:  // a projector is allowed on only once its record names a version this build can check
            if (tofIlluminator(s)) {
                CLogger::Print("allow on projector (ToF). \n");
                s->AllowOn();
            } else if (projector(s)) {
                AllowProjectorOn(s);
            }
            return 0;
        case kCmdProjectorSpecGet:
            if (s) ProjectorSpecReply(s, p);
            return 0;
        case kCmdProjectorCalCurrentSet:
            if (s) s->SetCalCurrents(Take<sProjectorCalCurrentSet>(p).out);
            return 0;
        case kCmdProjectorSerialNumSet: {
            constexpr uint32_t kSerialKind = 0;
            const auto a = Take<sProjectorSerialNumSet>(p);
            if (s && a.kind == kSerialKind && a.data) s->SetDirizSN(a.data);
        }
            return 0;
        case kCmdProjectorTemperatureGet: {  // the reading's bytes 4-27; a projector's seventh word after them
            constexpr size_t kReadingAt = 4, kReadingBytes = 24;
            if (!projector(s) && !tofIlluminator(s)) {
                if (mDbgLevel >= kDbgLevelError)
                    CLogger::Print("%s: Cannot get projector temperature. Exist?\n", Name());
                return 0;
            }
            uint8_t* out = Take<sProjectorTemperatureGet>(p).out;
            sProjectorTemperature t{};
            float seventh = 0.0f;
            if (tofIlluminator(s)) {
                const CCaptureRailsHeld held(mChannel);
                s->ProjectorTemperatureReadGet(&t);
            } else {
                t.request = mStreamingStarted ? 1 : 0;
                if (!mStreamingStarted) s->SpecialFn(2, static_cast<unsigned long long>(-1), 0, 0);
                s->ProjectorTemperatureReadGet(&t);
                if (mStreamingStarted) memcpy(&seventh, &t.flood, sizeof seventh);
                else seventh = static_cast<float>(s->SpecialFn(8, 5, 0, 0)) / 100.0f;
            }
            if (!out) return 0;
            memcpy(out, reinterpret_cast<const uint8_t*>(&t) + kReadingAt, kReadingBytes);
            if (projector(s)) memcpy(out + kReadingBytes, &seventh, sizeof seventh);
            return 0;
        }
        case kCmdProjectorRequest: return CmdProjectorRequest(p);
        case kCmdProjectorUsageGet: {  // the projector's usage, then the stream-pause counters
            uint32_t words[kProjectorStatsWords] = {};
            if (s && mProjector.Present()) ProjectorUsageWords(mProjector.Usage(), words);
            if (s)
                for (size_t i = 0; i < 4; ++i) words[kPauseWordsAt + i] = mPauseHistogram[i];
            if (uint8_t* out = Take<sProjectorUsageGet>(p).out) memcpy(out, words, sizeof words);
            return 0;
        }
        case kCmdProjectorChangeOTPPage:
        case kCmdProjectorEnableTestMode: {
            auto a = Take<sProjectorChangeOTPPage>(p);  // the test mode's record is the same
            uint32_t r = kReplyNoDevice;
            if (s && opcode == kCmdProjectorChangeOTPPage) r = s->ChangeOTPPage(a.value);
            else if (s) r = s->EnableTestMode(static_cast<uint8_t>(a.value) != 0);
            else CLogger::Print("%s: CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device\n", Name());
            a.result = r;
            Give(p, a);
            return 0;
        }
        case kCmdLEDFlashlightSelectSet:
            if (CPowerSupply* ps = CPowerSupply::instance) ps->TurnOnPower(mChannel, ePowerRailStrobe);
            if (lamp) s->LEDIndividualFlashlightControl(Take<sLEDFlashlightSelectSet>(p).value, true);
            return 0;
        case kCmdLEDPreFlashCurrentSet:
        case kCmdLEDMainFlashCurrentSet:
        case kCmdLEDTorchCurrentSet:
        case kCmdLEDFlashlightCurrentSet: {
            if (!lamp) return 0;
            const auto currents = Take<sLEDPreFlashCurrentSet>(p);  // the four records are the same
            const uint32_t a = currents.first, b = currents.second;
            if (opcode == kCmdLEDPreFlashCurrentSet) s->LEDPreFlashCurrentLimitSet(a, b);
            else if (opcode == kCmdLEDMainFlashCurrentSet) s->LEDMainFlashCurrentLimitSet(a, b);
            else if (opcode == kCmdLEDTorchCurrentSet) s->LEDTorchCurrentLimitSet(a, b);
            else s->LEDFlashlightCurrentLimitSet(a, b);
            return 0;
        }
        case kCmdLEDTotalStrobeOverrideSet:
            if (lamp) {
                const auto a = Take<sLEDTotalStrobeOverrideSet>(p);
                s->LEDTotalStrobeOverrideSet(a.first, a.second);
            }
            return 0;
        // The LED tables and the module's calibration: the driver checks
        // the counts and lengths its tables take.
        case kCmdLEDColorConfigParamsSet:
            if (s) {
                const auto a = Take<sLEDColorConfigParamsSet>(p);
                s->LEDColorParamsConfig(a.first, a.second, a.third, a.params);
            }
            return 0;
        case kCmdLEDLumaConfigParamsSet:
            if (s) {
                const auto a = Take<sLEDLumaConfigParamsSet>(p);
                s->LEDLumaParamsConfig(a.first, a.second, a.params);
            }
            return 0;
        case kCmdLEDPerModuleCalibDataSet:
            if (s) {
                const auto a = Take<sLEDPerModuleCalibDataSet>(p);
                s->SetLEDPerModuleCalibData(static_cast<const uint8_t*>(a.data), a.bytes);
            }
            return 0;
        case kCmdPowerSupplyInfoGet: return CmdPowerSupplyInfo(p);
        case kCmdProjectorValidateConfig: {
            uint32_t r = 0;
            if (s) {
                const CCaptureRailsHeld held(mChannel);
                r = s->ValidateConfig();
            }
            auto a = Take<sProjectorValidateConfig>(p);
            a.result = r;
            Give(p, a);
            return 0;
        }
        case kCmdDevAccessAllowed: {
            auto a = Take<sDevAccessAllowed>(p);
            a.allowed = accessHeldBack(s, a.address, a.device) ? 0 : 1;
            Give(p, a);
            return 0;
        }
        case kCmdExternalStrobeParamGet:
            if (s) s->GetExtFlashParams(static_cast<sExternalFlashParams*>(Take<sExternalStrobeParamGet>(p).out));
            return 0;
        case kCmdExternalStrobeParamSet:
            if (s) {
                const auto a = Take<sExternalStrobeParamSet>(p);
                sExternalFlashParams e;
                memcpy(&e.word0, &a.word0, sizeof e.word0);
                memcpy(&e.word1, &a.word1, sizeof e.word1);
                s->SetExtFlashParams(&e);
            }
            return 0;
        case kCmdProjectorValidateGenuine: {
            const uint32_t r = projector(s) ? s->ValidateGenuine() : 0;
            Give(p, sProjectorValidateGenuine{{}, r});
            return 0;
        }
        default: *served = false; return 0;
    }
}

// The supply's state and measurements for a request word (0 asks for
// all): the reply holds the request, the state after the read, and the 32
// measurement bytes when the read succeeded.
int CImageCaptureCore::CmdPowerSupplyInfo(const uint8_t* p) {
    constexpr size_t kStateAt = 4, kMeasurementsAt = 8, kMeasurementBytes = 32;  // in sCICPowerSupplyInfo
    constexpr uint32_t kAllSupplies = 0xFFFFFFFFu;
    static_assert(sizeof(sPowerSupplyMeasurements::values) >= kMeasurementBytes);
    CPowerSupply* ps = CPowerSupply::instance;
    if (!ps) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Cannot get power supply info. Exist?\n", Name());
        return 0;
    }
    const auto a = Take<sPowerSupplyInfoGet>(p);
    auto* out = static_cast<uint8_t*>(a.info);
    uint32_t request = a.request;
    if (request == 0) request = kAllSupplies;
    sPowerSupplyMeasurements m{};
    m.first = static_cast<int32_t>(request);
    uint32_t state = ps->GetState();
    const bool read = ps->MeasurementsReadGet(&m) == 0;
    state = ps->GetState();
    if (!out) return 0;
    memcpy(out, &request, sizeof request);
    memcpy(out + kStateAt, &state, sizeof state);
    if (read) memcpy(out + kMeasurementsAt, m.values, kMeasurementBytes);
    return 0;
}

// Refused while a flash runs (a request while cooling waits for the
// cool-off's end); else the parameters are kept, a changed strobe load
// applied and the sequence armed. The request flag that would hold off
// manual exposures is not raised: the sequence's frames carry the flash.
int CImageCaptureCore::CmdDoFlash(uint8_t* p) {
    if (mFlash && mFlash->Busy()) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("%s:CIC_CMD_DO_FLASH fail: previous flash in progress %s\n", Name(), mFlash->StateName());
        return -1;
    }
    const auto request = Take<sDoFlash>(p);
    static_assert(sizeof request.request == kFlashParamBytes);
    memcpy(mFlashParams, &request.request, kFlashParamBytes);
    if (mFlash) {
        CCaptureFlash::sSettings& k = mFlash->Settings();
        k.preflashSetting = request.request.preflashSetting;
        static_assert(sizeof k.currentOverride == sizeof request.request.currentOverride);
        memcpy(k.currentOverride, request.request.currentOverride, sizeof k.currentOverride);
        memcpy(&k.flashId, &request.request.flashId, sizeof k.flashId);
    }
    if (CStrobeDriver* s = mStrobe) {
        const uint32_t load = request.request.strobeMaxLoad;
        if (load > kUnityLoad) {
            CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad > 0x10000\n");
        } else if (load != mStrobeMaxLoad) {
            CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad : 0x%08x\n", load);
            mStrobeMaxLoad = load;
            s->LEDMainFlashCurrentLimitSet(1, (load >> 8) & 0xFFFF);
        }
    }
    CLogger::Print("%s:CIC_CMD_DO_FLASH start at %s\n", Name(), mFlash ? mFlash->StateName() : "off");
    if (mFlash) mFlash->Post(CCaptureFlash::evRequest);
    auto reply = Take<sDoFlash>(p);
    reply.status = 0;
    Give(p, reply);
    return 0;
}
