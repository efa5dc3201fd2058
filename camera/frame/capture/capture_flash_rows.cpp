// The strobe's flash, current-limit, permission and projector rows. A
// flash request arms the flash sequence (capture_flash.cpp); the projector
// rows reach the projector part (capture_projector.cpp) where it keeps the
// state (usage, power-off, permission); the projector's and the time-of-flight
// illuminator's temperatures are read through their drivers, whose thermal
// guards act on the reading.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;

constexpr uint32_t kKindProjector = 4, kKindProjector2 = 5, kKindTof = 12;
constexpr uint32_t kUnityLoad = 0x10000;
// The flash record: two mode bytes (the second the preflash setting), the
// two preflash-current overrides at 8, the strobe load at 12, the flash's
// word at 24; the status word the facade ORs in follows at 28.
constexpr size_t kFlashPreflashAt = 1, kFlashCurrentsAt = 8, kFlashLoadAt = 12, kFlashWordAt = 24, kFlashStatusAt = 28;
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

// Rails 0 and 3 of the channel on for a query, restored rail 3 first.
struct sRailsHeld {
    explicit sRailsHeld(unsigned long channel) : ps(CPowerSupply::instance), ch(channel) {
        if (!ps) return;
        ps->TurnOnRailTemporarily(&sensorWasOn, ch, ePowerRailSensor);
        ps->TurnOnRailTemporarily(&strobeWasOn, ch, ePowerRailStrobe);
    }
    ~sRailsHeld() {
        if (!ps) return;
        ps->RestoreTemporaryRailState(strobeWasOn, ch, ePowerRailStrobe);
        ps->RestoreTemporaryRailState(sensorWasOn, ch, ePowerRailSensor);
    }
    sRailsHeld(const sRailsHeld&) = delete;
    sRailsHeld& operator=(const sRailsHeld&) = delete;
    CPowerSupply* ps;
    unsigned long ch;
    bool sensorWasOn = false, strobeWasOn = false;
};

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
    if (auto* v = Arg<uint16_t*>(p, 0)) *v = spec.type;
    if (auto* r = Arg<uint16_t*>(p, 8)) *r = spec.hwVersion;
    if (auto* d = Arg<uint32_t*>(p, 16)) *d = ua(currents[0]);
    if (auto* m = Arg<uint32_t*>(p, 24)) *m = ua(currents[kMaximaAt]);
    if (auto* f = Arg<uint32_t*>(p, 32)) f[kFloodWord] = spec.floodCalPulseWidth;
    if (auto* c = Arg<uint16_t*>(p, 40)) *c = spec.build;
}

}  // namespace

int CImageCaptureCore::CmdFlashRows(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    CStrobeDriver* s = mStrobe;
    const bool lamp = s && !projector(s);  // a strobe that is not a projector
    switch (opcode) {
        case 36: return CmdDoFlash(p);
        case 34:
            if (s) s->LEDIndicatorContrl(Arg<uint8_t>(p, 0) != 0);
            return 0;
        case 70: {  // device 0 the sensor, 1 the focus actuator, 2 the strobe; others nothing
            const uint32_t device = Arg<uint32_t>(p, 0);
            if (device == 0 && mSensor) mSensor->Reset();
            if (device == 1 && mFocus) mFocus->Reset();
            if (device == 2 && s) s->Reset();
            return 0;
        }
        case 139: {  // the host's milliseconds, times 1000, saturated rather than wrapped
            const uint64_t v = uint64_t{Arg<uint32_t>(p, 0)} * 1000u;
            const uint32_t interval = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
            if (s && (projector(s) || tofIlluminator(s))) s->SetWDTInterval(interval);
            return 0;
        }
        case 140:
            if (projector(s)) {
                mProjector.PowerOff();
                s->LockDown();
            }
            return 0;
        case 141:  // a projector is allowed on only once its record names a version this build can check
            if (tofIlluminator(s)) {
                CLogger::Print("allow on projector (ToF). \n");
                s->AllowOn();
            } else if (projector(s)) {
                AllowProjectorOn(s);
            }
            return 0;
        case 147:
            if (s) ProjectorSpecReply(s, p);
            return 0;
        case 144:
            if (s) s->SetCalCurrents(Arg<const void*>(p, 0));
            return 0;
        case 145:
            if (s && Arg<uint32_t>(p, 0) == 0 && Arg<const void*>(p, 8)) s->SetDirizSN(Arg<const void*>(p, 8));
            return 0;
        case 146: {  // the reading's bytes 4-27; a projector's seventh word after them
            constexpr size_t kReadingAt = 4, kReadingBytes = 24;
            if (!projector(s) && !tofIlluminator(s)) {
                if (mDbgLevel >= kDbgLevelError)
                    CLogger::Print("%s: Cannot get projector temperature. Exist?\n", Name());
                return 0;
            }
            auto* out = Arg<uint8_t*>(p, 0);
            sProjectorTemperature t{};
            float seventh = 0.0f;
            if (tofIlluminator(s)) {
                const sRailsHeld held(mChannel);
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
        case 148: return CmdProjectorRequest(p);
        case 150: {  // the projector's usage, then the stream-pause counters
            uint32_t words[kProjectorStatsWords] = {};
            if (s && mProjector.Present()) ProjectorUsageWords(mProjector.Usage(), words);
            if (s)
                for (size_t i = 0; i < 4; ++i) words[kPauseWordsAt + i] = mPauseHistogram[i];
            if (auto* out = Arg<uint8_t*>(p, 0)) memcpy(out, words, sizeof words);
            return 0;
        }
        case 151:
        case 152: {
            uint32_t r = 1;
            if (s && opcode == 151) r = s->ChangeOTPPage(Arg<uint32_t>(p, 0));
            else if (s) r = s->EnableTestMode(Arg<uint8_t>(p, 0) != 0);
            else CLogger::Print("%s: CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device\n", Name());
            memcpy(p + kArgsAt + 4, &r, sizeof r);
            return 0;
        }
        case 173:
            if (CPowerSupply* ps = CPowerSupply::instance) ps->TurnOnPower(mChannel, ePowerRailStrobe);
            if (lamp) s->LEDIndividualFlashlightControl(Arg<uint32_t>(p, 0), true);
            return 0;
        case 174:
        case 175:
        case 176:
        case 178: {
            if (!lamp) return 0;
            const uint32_t a = Arg<uint16_t>(p, 0), b = Arg<uint16_t>(p, 2);
            if (opcode == 174) s->LEDPreFlashCurrentLimitSet(a, b);
            else if (opcode == 175) s->LEDMainFlashCurrentLimitSet(a, b);
            else if (opcode == 176) s->LEDTorchCurrentLimitSet(a, b);
            else s->LEDFlashlightCurrentLimitSet(a, b);
            return 0;
        }
        case 177:
            if (lamp) s->LEDTotalStrobeOverrideSet(Arg<uint32_t>(p, 0), Arg<uint32_t>(p, 4));
            return 0;
        // The LED tables and the module's calibration: the driver checks
        // the counts and lengths its tables take.
        case 180:
            if (s)
                s->LEDColorParamsConfig(Arg<uint16_t>(p, 0), Arg<uint16_t>(p, 2), Arg<uint16_t>(p, 4),
                                        Arg<const void*>(p, 8));
            return 0;
        case 181:
            if (s) s->LEDLumaParamsConfig(Arg<uint16_t>(p, 0), Arg<uint16_t>(p, 2), Arg<const void*>(p, 8));
            return 0;
        case 182:
            if (s) s->SetLEDPerModuleCalibData(Arg<const uint8_t*>(p, 0), Arg<unsigned long>(p, 8));
            return 0;
        case 186: return CmdPowerSupplyInfo(p);
        case 188: {
            uint32_t r = 0;
            if (s) {
                const sRailsHeld held(mChannel);
                r = s->ValidateConfig();
            }
            memcpy(p + kArgsAt + 4, &r, sizeof r);
            return 0;
        }
        case 192: p[kArgsAt + 8] = accessHeldBack(s, Arg<uint32_t>(p, 0), Arg<uint32_t>(p, 4)) ? 0 : 1; return 0;
        case 228:
            if (s) s->GetExtFlashParams(Arg<sExternalFlashParams*>(p, 0));
            return 0;
        case 229:
            if (s) {
                sExternalFlashParams e;
                memcpy(&e.word0, p + kArgsAt, sizeof e.word0);
                memcpy(&e.word1, p + kArgsAt + 8, sizeof e.word1);
                s->SetExtFlashParams(&e);
            }
            return 0;
        case 230: {
            const uint32_t r = projector(s) ? s->ValidateGenuine() : 0;
            memcpy(p + kArgsAt, &r, sizeof r);
            return 0;
        }
        default: *served = false; return 0;
    }
}

// The supply's state and measurements for a request word (0 asks for
// all): the reply holds the request, the state after the read, and the 32
// measurement bytes when the read succeeded.
int CImageCaptureCore::CmdPowerSupplyInfo(const uint8_t* p) {
    constexpr size_t kStateAt = 4, kMeasurementsAt = 8, kMeasurementBytes = 32;
    static_assert(sizeof(sPowerSupplyMeasurements::values) >= kMeasurementBytes);
    CPowerSupply* ps = CPowerSupply::instance;
    if (!ps) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Cannot get power supply info. Exist?\n", Name());
        return 0;
    }
    auto* out = Arg<uint8_t*>(p, 8);
    uint32_t request = Arg<uint32_t>(p, 0);
    if (request == 0) request = 0xFFFFFFFFu;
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
    memcpy(mFlashParams, p + kArgsAt, kFlashParamBytes);
    if (mFlash) {
        CCaptureFlash::sSettings& k = mFlash->Settings();
        k.preflashSetting = mFlashParams[kFlashPreflashAt];
        memcpy(k.currentOverride, mFlashParams + kFlashCurrentsAt, sizeof k.currentOverride);
        memcpy(&k.flashId, mFlashParams + kFlashWordAt, sizeof k.flashId);
    }
    if (CStrobeDriver* s = mStrobe) {
        uint32_t load;
        memcpy(&load, mFlashParams + kFlashLoadAt, sizeof load);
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
    memset(p + kArgsAt + kFlashStatusAt, 0, 4);
    return 0;
}

// Request type, device, three answer words and a count. Without a
// projector or illuminator only the bus-status request answers.
int CImageCaptureCore::CmdProjectorRequest(const uint8_t* p) {
    auto* w1 = Arg<uint32_t*>(p, 8);
    auto* w2 = Arg<uint32_t*>(p, 16);
    auto* w3 = Arg<uint32_t*>(p, 24);
    if (!w1 || !w2 || !w3) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("PROJECTOR REQUEST failed, NULL data buffer\n");
        return 0;
    }
    const uint32_t earlier1 = *w1, earlier2 = *w2;
    *w1 = *w2 = 0xFFFFFFFFu;
    const uint32_t type = Arg<uint32_t>(p, 0), device = Arg<uint32_t>(p, 4);
    if (tofIlluminator(mStrobe) && type == 4 && device == 12) {
        const uint32_t r = TofBankOverride(earlier1, earlier2);
        *w1 = r & 0xFFFF;
        *w2 = r >> 16;
        return 0;
    }
    if (projector(mStrobe) || tofIlluminator(mStrobe)) {
        if (type > 3 && !tofIlluminator(mStrobe) && mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("Unknown PROJECTOR REQUEST dev type, 0x%x\n", type);
        return 0;  // the projector's own requests need its control
    }
    if (type == 1 && device == 5) {
        *w1 = 0;
        *w2 = mProjectorBusStatus;
    }
    return 0;
}
