// The 3A side of the stream controller as far as the filters let it: the
// AE gain cap from the channel's tuning object and the frame skipping of
// synchronised slave cameras, the AE, AWB and tone-curve enables, the 3A
// filters' defaults, the statistics master, the preview's and the duty
// cycles' decimation, and the colour calibration with the control loop's
// initialisation.
#include <string.h>

#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {
constexpr const char* kSource = "common/controller/target/CDSControllerBase3A";
constexpr uint32_t kUnityGain = 4096;
constexpr uint32_t kSkipProperty = 0x509;
constexpr uint32_t kTenFpsQ8 = 2560;  // 10 frames a second in 24.8
constexpr uint8_t kNoGroup = 0xFF;
constexpr uint32_t kToneRatioMin = 2593, kToneRatioMax = 2594;  // the HDR search's range
}  // namespace

// The cap starts at unity (4096) and MaxGainCap may overwrite it, so a missing record, tuning
// service or channel tuning still gives a usable gain. AEConfigure stores the result in aeMaxGain
// and derives the per-context limits from it.
uint32_t CDSControllerBase::GetAEMaxGain(sDSCChannelInfo* info, uint32_t config) {
    CTuningParamService* t = CTuningParamService::instance;
    CSensorTuningParam* p = info && t ? t->ChannelParam(static_cast<uint32_t>(info->channel)) : nullptr;
    uint32_t gain = kUnityGain;
    if (p) p->MaxGainCap(static_cast<int>(config), &gain);
    return gain;
}

// The slaves of the channel's master deliver at most ten frames a second.
int CDSControllerBase::SlaveCameraFrameSkippingControl(sDSCChannelInfo* info) {
    // The range check must come before mSyncGroup is indexed. Nothing to do counts as success: a
    // channel with no group, sync mode off or no configurator also returns 0.
    if (!info || info->channel >= kMaxChannels) return 0;
    const uint8_t g = mSyncGroup[info->channel];
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (g == kNoGroup || !mMsSync || !sc) return 0;
    int32_t master = sc->MasterChannelGet(static_cast<uint32_t>(info->channel));
    uint32_t slaves[2];
    uint32_t n = 0;
    // Channel 3 is not accepted as master. It is logged and replaced by 2, after which the next
    // branch makes 3 the slave, so the pair keeps working with the roles swapped.
    if (master == 3) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, 3979, "IR camera should not be master channel in MS Sync mode!");
        master = 2;
    }
    if (master == 2) {
        slaves[n++] = 3;
    } else if (master == 0 || master == 1 || master == 4) {
        // A group number past the three masks gives an empty mask and so no slaves.
        const uint32_t mask = g < 3 ? mSyncGroupMask[g] : 0;
        // Takes the group's channels in ascending order, leaving out the master, and stops at two
        // because slaves[] has two places. With mask 0x13 (channels 0, 1 and 4) and master 0 the
        // slaves are 1 and 4.
        for (uint32_t c = 0; c < kMaxChannels && n < 2; ++c)
            if ((mask >> c & 1) && c != static_cast<uint32_t>(master)) slaves[n++] = c;
    }
    // A negative master leaves m null, which the loop condition tests, so no slave is touched.
    const sDSCChannelInfo* m = master >= 0 ? Channel(static_cast<uint64_t>(master)) : nullptr;
    for (uint32_t i = 0; i < n && m; ++i) {
        sDSCChannelInfo* s = Channel(slaves[i]);
        // A slave whose autoFrameSkip is off keeps the ratio it already has.
        if (!s || !s->autoFrameSkip) continue;
        // Rounds up, so that the slave stays at or below ten frames a second. A master at 30
        // (7680) gives 10239 / 2560 = 3; at 7681 it already gives 4. A master rate of 0 gives
        // ratio 0, which is logged below and still written to the capture.
        s->frameSkipRatio = (m->frameRate + kTenFpsQ8 - 1) / kTenFpsQ8;
        if (s->frameSkipRatio == 0 && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, 3996, "skipRatio = 0 ch%ld\n", static_cast<long>(slaves[i]));
        if (s->hIC) s->hIC->PropertyWrite(slaves[i], kSkipProperty, s->frameSkipRatio);
    }
    return 0;
}

// ---- enables

int CDSControllerBase::AEEnable(uint64_t ch, bool on) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    // The wish is recorded before the filter is looked up, so it is kept in the channel record
    // even when there is no image flow or AE filter yet. The results of ChannelStart and
    // ChannelStop are not passed on; a return of 0 means that the channel exists.
    r->aeEnable = on;
    if (const sImageFlowChDescr* d = mImageFlow ? mImageFlow->Ch(ch) : nullptr)
        if (d->hAE) on ? d->hAE->ChannelStart(ch) : d->hAE->ChannelStop(ch, -1);
    return 0;
}

int CDSControllerBase::AWBEnable(uint64_t ch, bool on) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    // Same order as in AEEnable: the record first, then the filter if there is one.
    r->awbEnable = on;
    if (const sImageFlowChDescr* d = mImageFlow ? mImageFlow->Ch(ch) : nullptr)
        if (d->hAWB) on ? d->hAWB->ChannelStart(ch) : d->hAWB->ChannelStop(ch, -1);
    return 0;
}

// The capture filter takes the channel as its statistics master; the
// mode is not passed on.
int CDSControllerBase::SetStatsMaster(uint64_t ch, uint32_t) {
    constexpr uint32_t kStatsMasterProperty = 0x545;
    const sDSCChannelInfo* r = Channel(ch);
    if (!r || !r->hIC) return -1;
    // The value written is the channel's own number. Any non-zero result of the write is reduced
    // to -1 for the caller.
    return r->hIC->PropertyWrite(ch, kStatsMasterProperty, static_cast<uint32_t>(ch)) == 0 ? 0 : -1;
}

// ---- decimation of the preview and the duty cycles

namespace {
constexpr uint32_t kPreviewSlot = 17;

// Runs per period for a table rate over the preview rate, at least 1 (a
// preview rate under one frame a second counts as none).
uint32_t previewPeriod(float tableRate, uint32_t previewQ8) {
    // The shift drops the fraction of the 24.8 rate, and the division below truncates too. 29.97
    // frames a second (7672) counts as 29, so a 60 table gives 60 / 29 = 2 and a 120 table gives
    // 4.
    const uint32_t fps = previewQ8 >> 8;
    const uint32_t n = fps ? static_cast<uint32_t>(tableRate / static_cast<float>(fps)) : 1;
    // A table rate below the preview rate, or the 0.0 passed for a channel without a table, would
    // give period 0; it becomes 1, which is every run.
    return n ? n : 1;
}
}  // namespace

void CDSControllerBase::SetPreviewFrameRate(uint32_t rateQ8) {
    // The rate is stored even without a decimation service, since PipelineDutyCyclControlInit
    // reads it later to add the preview's entry itself.
    mPreviewFrameRate = rateQ8;
    CPipelineDecimationService* d = CPipelineDecimationService::instance;
    for (uint32_t i = 0; d && i < kMaxChannels; ++i) {
        // The period depends on the table each channel currently uses, so it is worked out per
        // channel. At a preview of 30 a channel with a 240 table gets period 8, one with a 60
        // table period 2.
        const float* table = d->GetCurConfigTable(i);
        int unused = -1, current = -1;
        d->AddOrModifyOneConfig(kPreviewSlot, i, 1, previewPeriod(table ? *table : 0.0f, rateQ8), unused, current);
    }
}

// Enters the caller's duty cycles first and the preview's own entry last, because the preview's
// period depends on the table number that the earlier calls leave in table. A null configs skips
// the first part.
int CDSControllerBase::PipelineDutyCyclControlInit(uint64_t ch, const sDSCProcessingDutyCycleConfig* configs,
                                                   uint32_t count, int& table) {
    CPipelineDecimationService* d = CPipelineDecimationService::instance;
    if (!d || ch >= kMaxChannels) return -1;
    const uint32_t c = static_cast<uint32_t>(ch);
    int unused = -1, res = 0;
    for (uint32_t i = 0; configs && i < count; ++i) {
        // res holds the latest call's result, so the caller gets that of the last entry made, or
        // of the preview's entry when one follows. A failing entry is logged and the loop goes on
        // with the next.
        res = d->AddOrModifyOneConfig(configs[i].slot, c, configs[i].runMask, configs[i].period, unused, table);
        if (res == -1 && DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 1094, "Duty cycle control configuration failed!");
    }
    // CommonInitialization sets both rates equal, so the preview gets an entry here once
    // SetPreviewFrameRate has moved its rate away from the reference. Table 0 gets none.
    if (mPreviewFrameRate != mPreviewRateReference && table != 0) {
        static constexpr float kTableRates[] = {240.0f, 60.0f, 120.0f};
        // Tables 1, 2 and 3 run at 240, 60 and 120, which is not in ascending order; the index is
        // the table number less one. At a preview of 30 the periods are 8, 2 and 4. Other table
        // numbers take period 1.
        const uint32_t n = table >= 1 && table <= 3 ? previewPeriod(kTableRates[table - 1], mPreviewFrameRate) : 1;
        res = d->AddOrModifyOneConfig(kPreviewSlot, c, 1, n, unused, table);
        if (res == -1 && DbgLevel() >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 1121, "Duty cycle control configuration failed!");
    }
    return res;
}

// ---- colour calibration

bool CDSControllerBase::GetAbsColorCalBias(sDSCChannelInfo* info, const uint8_t* hw, uint32_t* p, uint32_t* q,
                                           uint32_t* r, uint32_t* s) {
    // The offsets into the hardware record repeat kHwAbsValidAt and kHwAbsWordsAt further down; a
    // change of the record's layout has to be made in both places.
    constexpr uint32_t kUnity = 0x4000, kAbsValidAt = 24, kAbsWordsAt = 32;
    if (!info) return false;
    uint16_t a[4] = {};
    bool valid;
    // A host override takes the place of the hardware words and counts as valid, so hw may be null
    // in that case. Without an override a null hw returns false.
    const bool overridden = info->absColorCalOverride.valid != 0;
    if (overridden) {
        memcpy(a, info->absColorCalOverride.v, sizeof a);
        valid = true;
    } else {
        if (!hw) return false;
        memcpy(a, hw + kAbsWordsAt, sizeof a);
        valid = hw[kAbsValidAt] != 0;
    }
    // On false none of the outputs has been written, so the caller must not read them.
    // ConfigABSColorCal relies on the result, as its four variables start uninitialised.
    if (!valid) return false;
    static const char* const kDefaulted[4] = {
        "WARNING: lowCCTrgBias defaulted to 1.0\n", "WARNING: lowCCTbgBias defaulted to 1.0\n",
        "WARNING: hiCCTrgBias defaulted to 1.0\n", "WARNING: hiCCTbgBias defaulted to 1.0\n"};
    uint32_t bias[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Without valid ideal words there is nothing to compare with, so all four biases are 1.0
        // (0x4000) whatever was measured.
        if (!info->idealColorCal.valid) {
            bias[i] = kUnity;
        } else if (a[i] == 0) {
            bias[i] = kUnity;
            Print("%s", kDefaulted[i]);
        } else {
            const uint16_t ideal = info->idealColorCal.v[i];
            // The bias is measured over ideal with 0x4000 as 1.0: 0x3000 against an ideal of
            // 0x6000 gives 0x2000, or 0.5. The largest product, 0xFFFF * 0x4000, still fits in 32
            // bits. An ideal of 0 gives 0 instead of a division by zero.
            bias[i] = ideal ? static_cast<uint32_t>(a[i]) * kUnity / ideal : 0;
        }
    }
    if (overridden) {
        // With no hardware record the override's own words stand in for the NVM line of the log,
        // and its valid flag prints as 0.
        const uint16_t* h = hw ? reinterpret_cast<const uint16_t*>(hw + kAbsWordsAt) : a;
        uint16_t hv[4];
        memcpy(hv, h, sizeof hv);
        Print("WARNING: Overriding absolute color cal from NVM\n");
        Print("abs nvm:   %04x  %04x  %04x  %04x  %04x\n", hv[0], hv[1], hv[2], hv[3], hw ? hw[kAbsValidAt] : 0);
        Print("abs over:  %04x  %04x  %04x  %04x  %04x\n", a[0], a[1], a[2], a[3], 1);
        Print("ideal:     %04x  %04x  %04x  %04x  %04x\n", info->idealColorCal.v[0], info->idealColorCal.v[1],
              info->idealColorCal.v[2], info->idealColorCal.v[3], info->idealColorCal.valid);
        Print("biases:    %04x  %04x  %04x  %04x\n", bias[0], bias[1], bias[2], bias[3]);
    }
    // Each output is optional; a null pointer is skipped. The order is that of the messages above:
    // low CCT rg and bg, then high CCT rg and bg.
    if (p) *p = bias[0];
    if (q) *q = bias[1];
    if (r) *r = bias[2];
    if (s) *s = bias[3];
    return true;
}

// ---- the 3A filters' defaults

namespace {
constexpr uint32_t kHwInfoBytes = 256;
constexpr uint32_t kHwAbsValidAt = 24, kHwSensorIdAt = 28, kHwAbsWordsAt = 32;
constexpr uint32_t kCalUnity = 0x4000;
constexpr uint32_t kSensorAwbProperty = 1556, kAwbPropertyFor1556 = 0x404;
constexpr uint32_t kInfoClockAt = 4;

// Null when there is no tuning service, so the callers test one pointer for both cases.
CSensorTuningParam* tuningOf(uint64_t ch) {
    CTuningParamService* t = CTuningParamService::instance;
    return t ? t->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
}

// Copies the bytes rather than casting the pointer, so the offset need not be aligned. The value
// is taken in the processor's own byte order.
uint32_t u32At(const uint8_t* b, uint32_t at) {
    uint32_t v;
    memcpy(&v, b + at, sizeof v);
    return v;
}
}  // namespace

namespace {
// A zero divisor, such as an unfilled configuration word, gives 0 rather than a fault. The
// quotient is cut to 32 bits.
uint32_t quotient(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>(a / b) : 0; }
}  // namespace

// Turns a frame rate into a frame length in lines, keeps it within the configuration's range and
// hands the AE the new pair of limits. Returns -1 without changing a limit when the record,
// capture, AE filter or configuration is missing.
int CDSControllerBase::AEMinMaxFrameRateSet(sDSCChannelInfo* info, uint32_t rate, bool isMin) {
    constexpr uint32_t kCfgBytes = 512;
    CAEBase* ae = info && mImageFlow ? mImageFlow->AEGet(info->channel) : nullptr;
    if (!info || !info->hIC || !ae) return -1;
    const uint64_t ch = info->channel;
    alignas(8) uint8_t cfg[kCfgBytes] = {};
    // Without the configuration there is nothing to derive limits from: the
    // AE keeps the ones it has.
    if (info->hIC->ConfigurationGet(ch, info->configIndex, reinterpret_cast<sCICConfigurationGet*>(cfg),
                                    static_cast<uint32_t>(-1)) != 0)
        return -1;
    int result = 0;
    alignas(8) uint8_t control[64] = {};
    ae->ControlParamGet(ch, control);
    uint16_t line;
    memcpy(&line, cfg, sizeof line);
    const uint32_t clock = u32At(cfg, 8);
    // Lines per second in 24.8: clock over line length, times 256 so that dividing by a 24.8 rate
    // gives lines. A clock of 240,000,000 and lines of 4000 give 15,360,000; over 7680 (30 frames
    // a second) that is 2000 lines. The product needs the 64 bits.
    uint64_t g = quotient(static_cast<uint64_t>(clock) * 256, line);
    // For these two sensors in configuration 7 the line rate is taken as half, which halves every
    // frame length derived below.
    if ((info->sensorId == 771 || info->sensorId == 787) && info->configIndex == 7) g /= 2;
    const uint32_t atRate = quotient(g, rate), atE = quotient(g, u32At(cfg, 48)), atD = quotient(g, u32At(cfg, 52));
    // Clamps the wanted length between the lengths at the two rate words, the lower bound applied
    // last so that it wins. If those words hold 60 and 15 frames a second, the example above has
    // bounds of 1000 and 4000: a request for 10 (6000 lines) becomes 4000, one for 120 (500 lines)
    // becomes 1000. A rate of 0 ends at the lower bound.
    uint32_t f = atRate < atD ? atRate : atD;
    if (atE > f) f = atE;
    // This sensor takes a fixed length from its configuration; the requested rate and the clamp
    // have no effect on it.
    if (info->sensorId == 4496) f = u32At(cfg, 4);
    const uint32_t base = u32At(control, 16);
    // The limits are frame lengths, so isMin sets the shortest frame and with it the highest rate.
    // If the new limit crosses the other one, the filter is sent the new value for both: a new
    // minimum of 2500 against a stored maximum of 2000 sends 2500 and 2500. The other limit's
    // stored value is not changed.
    if (isMin) {
        info->aeMinFrameLimit = f;
        result |=
            ae->VirtualFrameSizeSet(ch, base, f, f > info->aeMaxFrameLimit ? f : info->aeMaxFrameLimit, clock, true);
    } else {
        info->aeMaxFrameLimit = f;
        result |=
            ae->VirtualFrameSizeSet(ch, base, f < info->aeMinFrameLimit ? f : info->aeMinFrameLimit, f, clock, true);
    }
    return result;
}

int CDSControllerBase::ToneCurveEnable(uint64_t ch, bool on) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    r->toneCurveEnable = on;
    tonecurve::CToneCurve* tc = mImageFlow ? mImageFlow->ToneCurveGet(ch) : nullptr;
    // While toneCurveHold is set the switch is recorded but the filter is left as it is. A missing
    // filter is no error either.
    if (r->toneCurveHold || !tc) return 0;
    return on ? tc->UpdateResume(true) : tc->UpdateSuspend(true);
}

int CDSControllerBase::DefaultSetupAE(uint64_t ch) {
    CAEBase* ae = mImageFlow ? mImageFlow->AEGet(ch) : nullptr;
    CSensorTuningParam* t = tuningOf(ch);
    // A missing filter or tuning means there is nothing to set up and returns 0, as in the other
    // DefaultSetup methods, so the caller cannot tell it from a finished set-up.
    if (!ae || !t) return 0;
    ae->StabilityToUnstableSet(ch, 8, true);
    ae->EVMinusMinMaxSet(ch, 2083, 7692, true);
    ae->ConvergenceSpeedSet(ch, 128, 128, true);
    if (const sTuningBlock* lux = t->LuxCalcParams()) ae->LuxCalcParamsSet(ch, lux, true);
    if (const sTuningBlock* flicker = t->FlickerParameters()) ae->FlickerDetectionTuningParamsConfigure(ch, flicker);
    return 0;
}

// The central 90 % of the frame is the first AF window, and on.
int CDSControllerBase::DefaultSetupAF(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    CAFBase* af = mImageFlow ? mImageFlow->AFGet(ch) : nullptr;
    CSensorTuningParam* t = tuningOf(ch);
    if (!r) return 0;
    if (af && t) af->FocusPeakTrackingSpeedTableSet(ch, t->PeakTrackingSpeedTable(), sizeof(sTuningBlock));
    // Position and size in thousandths of the frame: 50 + 900 = 950 leaves a margin of 5 % on each
    // side. The window goes into the record whether or not there is an AF filter or tuning.
    r->afWindow[0] = {50, 50, 900, 900};
    r->afWindowEnable[0] = 1;
    return 0;
}

// The calibration biases, the sensor's property and the flash defaults;
// the tuning's white-balance record has no field layout to take enables
// or tables from.
int CDSControllerBase::DefaultSetupAWB(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    CAWBBase* awb = mImageFlow ? mImageFlow->AWBGet(ch) : nullptr;
    if (!r || !awb) return 0;
    alignas(8) uint8_t hw[kHwInfoBytes] = {};
    if (r->hIC) r->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false);
    uint16_t b[4];
    memcpy(b, hw + kHwAbsWordsAt, sizeof b);
    if (hw[kHwAbsValidAt]) b[0] = b[1] = b[2] = b[3] = kCalUnity;
    // ConfigABSColorCal sends its computed biases through this same call, so the two write the
    // same setting of the channel.
    awb->SensorCalBiasSet(ch, b[0], b[1], b[2], b[3]);
    if (u32At(hw, kHwSensorIdAt) == kSensorAwbProperty) awb->PropertyWrite(ch, kAwbPropertyFor1556, 1, -1);
    awb->PreflashRunCntSet(ch, 1, 1, true);
    awb->GainsUnderFlashSet(ch, sAWBGains{6816, 4096, 6464}, true);
    return 0;
}

int CDSControllerBase::DefaultSetupLSC(uint64_t ch) {
    lscf::CLSC2* lsc = mImageFlow ? mImageFlow->LSCGet(ch) : nullptr;
    CSensorTuningParam* t = tuningOf(ch);
    if (!lsc) return 0;
    lsc->LensShadingEnableSet(true, true);
    // The tuning's blocks hold the tables' words; a table of no points is
    // not sent (the filter keeps full strength).
    const sTuningBlock* table = t ? t->LSCModulationTable() : nullptr;
    const sTuningBlock* lux = t ? t->LSCLuxModulationTable() : nullptr;
    // The memcpy calls below read as many bytes as the typed tables have; the assertion stops the
    // build if a table outgrows the tuning block it is read from.
    static_assert(sizeof(lscf::sLSCModulationTable) <= sizeof(sTuningBlock) &&
                  sizeof(lscf::sLSCLuxModulationTable) <= sizeof(sTuningBlock));
    lscf::sLSCModulationTable m{};
    lscf::sLSCLuxModulationTable l{};
    if (table) memcpy(&m, table->words, sizeof m);
    if (lux) memcpy(&l, lux->words, sizeof l);
    // A count outside 1 to 3 is treated like a missing table. The two are judged separately, so
    // one can be sent with a null in the other's place.
    const bool withTable = table && m.count >= 1 && m.count <= 3, withLux = lux && l.count >= 1 && l.count <= 3;
    if (withTable || withLux)
        lsc->LensShadingModulationTableSet(withTable ? &m : nullptr, withLux ? &l : nullptr, true);
    lsc->ALSCOperationModeSet(0, true);
    lsc->ALSCCTFilterSet(1, true);
    lsc->ALSCCTThresholdSet(50, true);
    lsc->ALSCCTConvSpeedSet(64, 256, true);
    lsc->ALSEnableSet(false, 1, true);
    return 0;
}

// Five lux-adaptation tables of 34 bytes, each with its bias word: the
// bias type in its upper half, its value in the lower.
int CDSControllerBase::DefaultSetupToneCurve(uint64_t ch) {
    tonecurve::CToneCurve* tc = mImageFlow ? mImageFlow->ToneCurveGet(ch) : nullptr;
    CSensorTuningParam* t = tuningOf(ch);
    if (!tc || !t) return 0;
    const sToneCurveLuxTables* tables = t->ToneCurveLuxAdapationTable();
    const sToneCurveLuxBiases* biases = t->ToneCurveLuxAdaptationTableBias();
    // A table is sent together with its bias, so both sets must be there; otherwise the filter
    // receives neither.
    if (tables && biases)
        for (uint32_t i = 0; i < sToneCurveLuxTables::kTables; ++i) {
            static_assert(sizeof(tonecurve::sToneCurveLuxAdapationTable) == sToneCurveLuxTables::kTableBytes);
            tonecurve::sToneCurveLuxAdapationTable table;
            memcpy(&table, tables->table[i], sizeof table);
            if (table.count == 0) continue;  // the tuning has none for it: the driver keeps its own
            // The lower half is signed: 0x0002FF80 is type 2 with value -128.
            const uint32_t w = biases->bias[i];
            const tonecurve::sToneCurveLuxAdapationTableBias bias{static_cast<int32_t>(w >> 16),
                                                                  static_cast<int16_t>(w & 0xFFFF)};
            tc->LuxAdaptationTableSet(i, &table, &bias);
        }
    // The HDR search's exposure-ratio range, 8.8.
    int32_t low = 0, high = 0;
    // The two limits are written when the tuning reports success; otherwise neither property is
    // touched. In 8.8 a limit of 512 stands for a ratio of 2.0.
    if (t->ExposureLimit(&low, &high) == 0) {
        tc->PropertyWrite(kToneRatioMin, static_cast<uint32_t>(low), -1);
        tc->PropertyWrite(kToneRatioMax, static_cast<uint32_t>(high), -1);
    }
    return 0;
}

// ---- colour calibration of the channels taking part in white balance

namespace {
// The channels the AWB filter of `info` balances together, each with its
// record, as far as the records go.
template <typename F>
void forCalibrated(CDSControllerBase& s, CAWBBase* awb, uint64_t channels, F f) {
    // Runs upwards through the channels, skipping those the filter does not balance and those
    // without a record. A null filter makes the whole walk empty, so the callers need not test for
    // it.
    for (uint64_t i = 0; awb && i < channels; ++i)
        if (awb->ChannelInMF(i))
            if (sDSCChannelInfo* c = s.Channel(i)) f(i, *c);
}
}  // namespace

// Works through all channels that share the white balance of info's channel, not just that one. A
// channel that has no capture, is not marked for calibration or cannot be read is passed over; the
// result is that of the last bias set, or 0 if there was none.
int CDSControllerBase::ConfigABSColorCal(sDSCChannelInfo* info) {
    CAWBBase* awb = info && mImageFlow ? mImageFlow->AWBGet(info->channel) : nullptr;
    int result = 0;
    forCalibrated(*this, awb, mChannelCount, [&](uint64_t i, sDSCChannelInfo& c) {
        if (!c.hIC || !c.colorCalChannel) return;
        alignas(8) uint8_t hw[kHwInfoBytes] = {};
        // The read comes before the override is looked at, so a channel with an override is also
        // skipped when its hardware record cannot be read.
        if (c.hIC->HwInfoGet(i, reinterpret_cast<sCICHwInfo*>(hw), false) != 0) return;
        uint32_t p, q, r, t;
        if (GetAbsColorCalBias(&c, hw, &p, &q, &r, &t)) result = awb->SensorCalBiasSet(i, p, q, r, t);
    });
    return result;
}

// The hardware record has no place for a dual-calibration mode or its
// words: no channel has a dual calibration to give.
int CDSControllerBase::ConfigDualColorReCalData(sDSCChannelInfo*) { return 0; }

// Gives the filter each balanced channel's ideal words, and zeros for a channel that has no valid
// ones. The return value describes the last channel visited, and is false when none was.
bool CDSControllerBase::GetIdealColorCalData(sDSCChannelInfo* info) {
    CAWBBase* awb = info && mImageFlow ? mImageFlow->AWBGet(info->channel) : nullptr;
    bool valid = false;
    forCalibrated(*this, awb, mChannelCount, [&](uint64_t i, sDSCChannelInfo& c) {
        valid = c.idealColorCal.valid != 0;
        const uint16_t* v = c.idealColorCal.v;
        if (valid) awb->SensorCalIdealChannelSet(i, v[0], v[1], v[2], v[3]);
        else awb->SensorCalIdealChannelSet(i, 0, 0, 0, 0);
    });
    return valid;
}

int CDSControllerBase::ControlLoopInit(uint64_t ch, uint32_t) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    alignas(8) uint8_t hw[kHwInfoBytes] = {};
    // The caller gets the result of this read, or -1 without a capture. The steps after it run
    // either way, and their own results are not passed on.
    const int result = r->hIC ? static_cast<int>(r->hIC->HwInfoGet(ch, reinterpret_cast<sCICHwInfo*>(hw), false)) : -1;
    CAWBBase* awb = mImageFlow ? mImageFlow->AWBGet(ch) : nullptr;
    // A result of 0 implies that hIC is not null, which the InfoGet call below depends on.
    if (result == 0 && r->sensorId != 0 && awb) {
        alignas(8) uint8_t info[kHwInfoBytes] = {};
        if (r->hIC->InfoGet(ch, reinterpret_cast<sCICInfo*>(info)) == 0)
            awb->SensorClockFreqSet(ch, u32At(info, kInfoClockAt));
    }
    // The calibration steps take the ideal words from the channel records, not from the filter, so
    // sending the ideals last does not affect the biases computed first.
    ConfigABSColorCal(r);
    ConfigDualColorReCalData(r);
    GetIdealColorCalData(r);
    return result;
}
