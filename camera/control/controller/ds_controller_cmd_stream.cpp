// Channel commands that steer a streaming channel: properties, metadata
// fields, streaming and capture modes, master/slave synchronisation and
// frame skipping, the camera controls, the lens-shading coefficients and
// the diagnostics. The AE filter's and the phase-detection filter's parts
// come with those filters.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

// The metadata fields the lens controller fills.
constexpr uint16_t kLensFields[] = {13, 25, 49, 50, 51, 56, 62};
// The field that carries phase detection's debug record.
constexpr uint16_t kPdafDebugField = 14;

// Zero is success and anything else becomes -1, so handlers can OR several results together: 0 |
// -1 is -1, and one failure stays visible however many later steps succeed.
int result(uint32_t facade) { return facade == 0 ? 0 : -1; }
// Rounds up to the next multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128 and 0 stays 0.
uint32_t roundUp64(uint64_t v) { return static_cast<uint32_t>((v + 63) & ~63ull); }

// A channel without a capture object answers -1 here, so callers need no null test of their own
// before writing a property.
int capture(sDSCChannelInfo& r, uint32_t property, uint32_t value) {
    return r.hIC ? result(r.hIC->PropertyWrite(r.channel, property, value)) : -1;
}

}  // namespace

// The command's whole channel word is passed on rather than r.channel, since the word can carry
// more than the number: MinFrameSkippingRatio takes a flag from its bit 31.
int R::PropertyWrite(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    const uint32_t property = c.U32(12), value = c.U32(16);
    const int res = s.PropertyWrite(c.Word(), property, value);
    s.Print("[%s] CH = 0x%x   Property Write [0x%x = 0x%x] %s\n", s.Name(), c.Word(), property, value, Failed(res));
    return res;
}

int R::PropertyRead(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    // The word at 16 may select (the capture's section enable, 0x502): the
    // request's, or the room as the host left it.
    uint32_t value = c.Answered<uint32_t>(16);
    const int res = s.PropertyRead(c.Word(), c.U32(12), &value);
    // Put back even when the read failed; the host has to judge the value by the result.
    c.Put<uint32_t>(16, value);
    return res;
}

int R::MetaDataDebugInfoEnable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    // A nonzero half-word at 14 turns the command into a successful no-op, before the capture
    // object is looked at.
    if (c.U16(14) != 0) return 0;
    return r.hIC ? result(r.hIC->MetaDataNVMEnable(r.channel, c.U16(12) != 0)) : -1;
}

// Property 0x502 read with the field as its input tells the field's state;
// a write of the field toggles it.
int R::MetaDataEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kFieldProperty = 0x502;
    const uint16_t field = c.U16(12), on = c.U16(14) != 0;
    uint64_t size = 0;
    if (r.hIC) {
        uint32_t state = field;
        r.hIC->PropertyRead(r.channel, kFieldProperty, &state);
        // The write toggles, so it is sent only when the present state differs from the wanted
        // one. For a field that is already on and asked on, an unconditional write would switch it
        // off.
        if ((state != 0) != (on != 0)) r.hIC->PropertyWrite(r.channel, kFieldProperty, field);
        // Asked after the toggle, so that the size answered to the host counts the field's new
        // state.
        size = r.hIC->MetaDataSizeGet(r.channel);
    }
    // The lens controller is told the wanted state itself, not a toggle, so this runs whether or
    // not the capture needed a write. Fields outside kLensFields don't concern it.
    if (CLensController* lens = s.LensController())
        for (uint16_t f : kLensFields)
            if (f == field) lens->HostMetaDataEnable(r.channel, field, on != 0);
    if (field == kPdafDebugField)
        if (CPDAF* pdaf = s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr) pdaf->setDebug(r.channel, 1, on != 0);
    // The size goes back in whole 64-byte units, for example 100 as 128; without a capture object
    // it is 0.
    c.Put<uint32_t>(16, roundUp64(size));
    s.Print("[%s] CH = %zu Meta Data [%d] On [%d], size %d\n", s.Name(), static_cast<size_t>(r.channel), field, on,
            static_cast<int>(roundUp64(size)));
    return 0;
}

int R::MultiCamEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    r.multiCamEnable = c.U8(12) != 0;
    s.Print("[%s] CH = 0x%x  multiCam enable [%u]\n", s.Name(), c.Word(), r.multiCamEnable);
    return 0;
}

int R::StreamingModeSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    r.streamingMode = c.U16(12);
    return 0;
}

// Mode 1 takes the AE out of context switching and, with a flash, times
// the main flash by the full-resolution context (4) of the configuration.
int R::FullResCaptureEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint16_t kModes = 3, kFullResMode = 1;
    constexpr uint32_t kHwBytes = 512, kFlashAt = 92, kFlashPeriodAt = 152, kFullResContext = 4;
    const uint16_t mode = c.U16(12);
    // Modes 0 to 2 are recorded. A larger one leaves the recorded mode as it was, and the AE steps
    // below go by the record, while the capture is handed the requested mode.
    if (mode < kModes) r.fullResMode = mode;
    if (!r.hIC) return -1;
    int res = result(r.hIC->QudraFullResCaptureEnable(c.Word(), mode));
    CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
    if (r.fullResMode != kFullResMode || !ae) return res;
    res |= ae->ContextSwitchConfig(r.channel, 0, true);
    // Zeroed so that a record the capture leaves unfilled reads as having no flash, which ends the
    // command at the test below. The 8-byte alignment lets the raw bytes stand in for the
    // capture's structures.
    alignas(8) uint8_t hw[kHwBytes] = {}, cfg[kHwBytes] = {};
    res |= result(r.hIC->HwInfoGet(r.channel, reinterpret_cast<sCICHwInfo*>(hw), false));
    if (!hw[kFlashAt]) return res;
    res |= result(r.hIC->ConfigurationGet(r.channel, r.configIndex, reinterpret_cast<sCICConfigurationGet*>(cfg),
                                          kFullResContext));
    sAEMainFlashParams p = {};
    // Read first because the set below hands over the whole structure: only words 2 and 4 are
    // replaced, the others keep their current values.
    res |= ae->MainFlashParamsGet(r.channel, &p);
    uint32_t clock, period;
    uint16_t line;
    memcpy(&clock, cfg + 8, sizeof clock);
    memcpy(&line, cfg, sizeof line);
    memcpy(&period, hw + kFlashPeriodAt, sizeof period);
    // Half the period is the divisor h, and (h + 999) / h is 1000 / h rounded up. A period of 600
    // gives h = 300 and 4; with a line of 5000 the product is 20000.
    const uint32_t h = period / 2;
    // Frames under the flash: its high period over the frame time (a zero
    // term gives none rather than a division by zero).
    const uint64_t frames = h ? static_cast<uint64_t>((h + 999) / h) * line : 0;
    // Widened to 64 bits before multiplying, since clock * 8 no longer fits 32 bits from 536870912
    // on. A clock of 100000000 gives 6400000.
    p.word[4] = static_cast<uint32_t>(static_cast<uint64_t>(clock) * 8 / 125);
    // With that clock and a product of 20000 this is 5000 + 1 = 5001; with no product it is 1, so
    // the word is never left at 0 by a missing term.
    p.word[2] = static_cast<uint32_t>((frames ? clock / frames : 0) + 1);
    res |= ae->MainFlashParamsSet(r.channel, &p, true);
    return res;
}

int R::CaptureNow(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t options[4] = {};
    const uint32_t option = c.U32(12);
    // Options above 1 are passed on as 0 rather than refused.
    if (option <= 1) options[0] = option;
    return r.hIC ? result(r.hIC->CaptureNow(c.Word(), reinterpret_cast<const sCICCaptureNowOptions*>(options))) : -1;
}

int R::CapturePrepare(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t what = c.U32(12);
    int res = 0;
    // All three conditions must hold. Otherwise nothing is prepared and the refusal travels in the
    // command's status, while the result stays 0.
    if (r.streaming && what == 1 && r.hIC) {
        // The AE settles and saves its parameters before the capture is prepared; a channel
        // without an AE goes straight to the capture.
        if (CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr)
            res = ae->ConvergeAndSaveAEParams(r.channel, 0, true);
        res |= result(r.hIC->CapturePrepare(c.Word(), 0));
        r.capturePrepared = 1;
    } else {
        c.status = 1;
    }
    s.Print("[%s] CH = 0x%x   Command Prepare [%u] %d\n", s.Name(), c.Word(), what, c.status);
    return res;
}

int R::FacadeFlag(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    // Three commands share this handler. The default takes whatever id is not listed, so a new
    // command routed here needs its own case or it would switch the replay DMA.
    switch (c.Id()) {
        case 0x136: return result(r.hIC->QuadraFullResCaptureConfig(c.Word(), c.U8(12) != 0));
        case 0x137: return result(r.hIC->CameraOisVideoExtendedStroke(r.channel, c.U8(12) != 0));
        default: return result(r.hIC->ReplaySifDMAEn(r.channel, c.U32(12) != 0));
    }
}

// ---- master/slave streaming

namespace {

constexpr uint32_t kSyncModeProperty = 0x533, kSyncRoleProperty = 0x540, kMasterProperty = 0x536, kSkipProperty = 0x509;

// The frame vault pairs the synchronised channels' frames (its
// master/slave control comes with it).
int vaultSync(CDSControllerBase& s, sDSCChannelInfo& r, uint32_t on) {
    constexpr uint32_t kSyncProperty = 0xD01;
    CFrameVault* fv = s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr;
    // No frame vault counts as success, unlike in the vault's own commands, so a flow without one
    // can still be synchronised.
    return fv ? fv->PropertyWrite(static_cast<uint32_t>(r.channel), kSyncProperty, on) : 0;
}

// Picks the channels synchronised together, one bit each. A session's own mask wins; otherwise
// channels 2 and 3 pair up (12), and the rest use channels 0 and 1 (3), or 0 and 4 (17) on
// platforms 224 and 225.
uint32_t groupMask(const CDSControllerBase& s, uint64_t ch, uint32_t sessionMask) {
    if (s.MultiCamSession() && sessionMask) return sessionMask;
    if (ch == 2 || ch == 3) return 12;
    return FW_platformID == 224 || FW_platformID == 225 ? 17 : 3;
}

}  // namespace

int R::MsSyncSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mode = c.U32(12);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    int res = 0;
    // Modes 0, 3 and 4 end the synchronisation and modes 1 and 2 start it. A mode above 4 matches
    // neither branch, changes nothing and answers 0.
    if (mode == 0 || mode == 3 || mode == 4) {
        res |= capture(r, kSyncModeProperty, 2);
        if (mode == 0 && sc) sc->MSSyncSet(false, static_cast<uint32_t>(r.channel));
        if (mode == 0 && !s.MultiCamSession())
            if (CAlgoControl* a = Algo(s)) a->MSControlEnable(0);
        if (sc) {
            // -1 stands for no master, the same value MasterChannelReset writes.
            sc->MasterChannelSet(static_cast<uint32_t>(r.channel), -1);
            sc->Master3AChannelSet(static_cast<uint32_t>(r.channel), -1);
        }
        if (!s.MultiCamSession()) res |= vaultSync(s, r, 0);
        res |= capture(r, kSyncRoleProperty, mode == 4 ? 1 : mode == 3 ? 3 : 0);
    } else if (mode == 1 || mode == 2) {
        res |= capture(r, kSyncModeProperty, 3);
        // A channel in no group carries 0xFF here, so the range test both protects the mask array
        // and yields 0, which makes groupMask fall back to the fixed pairs.
        const uint8_t g = s.mSyncGroup[r.channel];
        const uint32_t session = g < 3 ? s.mSyncGroupMask[g] : 0;
        const uint32_t mask = mode == 2 ? 12 : groupMask(s, r.channel, session);
        // Every channel in the mask is marked, not just the one commanded: 12 marks channels 2 and
        // 3.
        for (uint32_t b = 0; b < CDSControllerBase::kMaxChannels && sc; ++b)
            if (mask >> b & 1) sc->MSSyncSet(true, b);
        if (!s.MultiCamSession()) {
            // The algorithm control gets an empty mask for the pair of channels 2 and 3, though
            // the configurator and the vault are still told.
            const uint32_t algoMask = mode == 2 || r.channel == 2 || r.channel == 3 ? 0 : mask;
            if (CAlgoControl* a = Algo(s)) a->MSControlEnable(algoMask);
            res |= vaultSync(s, r, 1);
        }
    }
    // FrameSkippingRatio reads this flag to decide whether a ratio of 0 means automatic skipping.
    if (mode <= 4) s.mMsSync = mode == 1 || mode == 2;
    s.Print("[%s] CH = 0x%x MS_SYNC_SET mode [%u] %s\n", s.Name(), c.Word(), mode, Failed(res));
    return res;
}

int R::MsSelectMaster(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t master = c.U32(12);
    const int res = capture(r, kMasterProperty, master);
    if (CSystemConfigurator* sc = CSystemConfigurator::instance) {
        sc->MasterChannelSet(static_cast<uint32_t>(r.channel), static_cast<int32_t>(master));
        // The 3A master can differ from the streaming master: in statistics-master mode the
        // configurator's own choice replaces the one in the command.
        const int32_t m3a = sc->StatsMasterModeGet() ? sc->StatsMasterGet() : static_cast<int32_t>(master);
        sc->Master3AChannelSet(static_cast<uint32_t>(r.channel), m3a);
    }
    // Runs whatever the write answered, after both masters are recorded; the frequency request
    // follows only a successful write.
    s.SlaveCameraFrameSkippingControl(&r);
    if (res == 0) s.PipelineFrequencyRequest(&r);
    s.Print("[%s] CH = 0x%x Select Master [%u] %s\n", s.Name(), c.Word(), master, Failed(res));
    return res;
}

int R::FrameSkippingRatio(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t ratio = c.U32(12);
    // Under synchronisation a ratio of 0 hands skipping to the slave control, and no ratio is
    // written here. Any other ratio, or 0 without synchronisation, is a fixed ratio that turns
    // that control off.
    if (s.mMsSync && ratio == 0) {
        r.skippingEnabled = 1;
        s.SlaveCameraFrameSkippingControl(&r);
        s.PipelineFrequencyRequest(&r);
        return 0;
    }
    r.skippingEnabled = 0;
    const int res = capture(r, kSkipProperty, ratio);
    r.frameSkipRatio = ratio;
    if (res == 0) s.PipelineFrequencyRequest(&r);
    s.Print("[%s] CH = 0x%x Frame Skipping Ratio Master [%u] %s\n", s.Name(), c.Word(), ratio, Failed(res));
    return res;
}

int R::CameraControl(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t control = c.U32(12), value = c.U32(16);
    int res = 0;
    switch (control) {
        case 0: res = s.PropertyWrite(c.Word(), 0x50A, value); break;
        case 1: res = s.PropertyWrite(c.Word(), 0x1402, value); break;
        case 2: res = s.PropertyWrite(c.Word(), 0x53C, value); break;
        case 3:
            res = capture(r, 0x571, value);
            // Controls 3 and 4 are recorded only once the capture has accepted them, so the record
            // doesn't run ahead of the hardware. Control 3 also sets the byte to 1, which a later
            // control 4 replaces.
            if (res == 0) {
                r.cameraControlMode = value;
                r.cameraControlByte = 1;
            }
            break;
        case 4:
            res = capture(r, 0x574, value);
            if (res == 0) r.cameraControlByte = static_cast<uint8_t>(value);
            break;
        default: break;
    }
    s.Print("[%s] CH = 0x%x   Camera Control  [0x%x = 0x%x] %s\n", s.Name(), c.Word(), control, value, Failed(res));
    return res;
}

// Seven doubles as signed 2^-56 fixed point; a value the 64 bits cannot
// hold saturates (a NaN is 0).
int R::LscPolynomialCoeffGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kCoefficients = 7, kAt = 16;
    // Cleared before the lookup, so a channel without tuning or without a matching block answers
    // success with seven zeros instead of leftover bytes.
    c.Clear(kAt, kCoefficients * 8);
    CSensorTuningParam* t = CTuningParamService::instance
                                ? CTuningParamService::instance->ChannelParam(static_cast<uint32_t>(r.channel))
                                : nullptr;
    const sTuningBlock* block = t ? t->LSCPolynomialCoeffGet(c.U16(12)) : nullptr;
    if (!block) return 0;
    for (uint32_t i = 0; i < kCoefficients; ++i) {
        double d;
        memcpy(&d, &block->words[2 * i], sizeof d);
        // 1.0 becomes 2^56 and 0.5 becomes 2^55, so the 64 bits hold magnitudes below 128.
        const double v = ldexp(d, 56);
        int64_t q = 0;
        // The limits are tested before the cast because converting an out-of-range double is
        // undefined: 200.0 ends as INT64_MAX. A NaN fails all three tests and leaves the 0.
        if (v >= 9.2233720368547758e18) q = INT64_MAX;
        else if (v <= -9.2233720368547758e18) q = INT64_MIN;
        else if (v == v) q = static_cast<int64_t>(v);
        c.Put<int64_t>(kAt + 8 * i, q);
    }
    return 0;
}

int R::MsMinGainPriority(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = capture(r, 0x53D, c.U32(12));
    s.Print("[%s] CH = 0x%x MS MinGain Priority [%u] %s\n", s.Name(), c.Word(), c.U32(12), Failed(res));
    return res;
}

int R::Diag(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return s.PerformDiagnosis(&r, c.U32(12), c.Word());
}

int R::MetaDataSectionReset(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    capture(r, 0x50E, 0);
    // The same seven fields as kLensFields, in another order. A lens field added there must be
    // added here too, or a reset would leave it on.
    if (CLensController* lens = s.LensController())
        for (uint16_t f : {13, 25, 56, 51, 49, 50, 62}) lens->HostMetaDataEnable(r.channel, f, false);
    return 0;
}

int R::MaxFrameRateAllow(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    r.maxFrameRateAllowed = c.U32(12);
    s.Print("[%s] CH = 0x%x maxFrameRateAllowed %d\n", s.Name(), c.Word(), static_cast<int>(r.maxFrameRateAllowed));
    return 0;
}

int R::EvMinusEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kEvMinusProperty = 0x104;
    const sImageFlowChDescr* d = s.ImageFlow() ? s.ImageFlow()->Ch(r.channel) : nullptr;
    if (d && d->hAE) d->hAE->PropertyWrite(r.channel, kEvMinusProperty, c.U16(12), -1);
    return 0;
}

int R::OutOfBoundDepthEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // Recorded before the depth processor is looked up, so the setting is kept on the channel even
    // when there is none.
    r.outOfBoundDepth = c.U8(12) != 0;
    if (CPDEProc* pde = s.DepthProc()) pde->EnableOutOfBoundDepth(c.Word(), r.outOfBoundDepth != 0);
    s.Print("[%s] CH = 0x%zx Out of bound depth enable: %d\n", s.Name(), static_cast<size_t>(c.Word()),
            r.outOfBoundDepth);
    return 0;
}
