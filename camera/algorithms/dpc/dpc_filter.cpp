// The defect-pixel parameter filter's stored parameters and a frame's
// settings (see the header).
#include "camera/algorithms/dpc/dpc_filter.h"
#include <string.h>
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

namespace {

// A later object of the same channel takes the entry; an object leaves
// only its own.
template <typename T>
void InstanceSet(T* (&table)[CDPCCorvane::kInstances], uint64_t channel, T* object) {
    if (channel < CDPCCorvane::kInstances) table[channel] = object;
}
template <typename T>
void InstanceClear(T* (&table)[CDPCCorvane::kInstances], uint64_t channel, const T* object) {
    if (channel < CDPCCorvane::kInstances && table[channel] == object) table[channel] = nullptr;
}

}  // namespace

CDPCCorvane* CDPCCorvane::instances[kInstances] = {};
CDPCCorvaneRilo* CDPCCorvaneRilo::inst[kInstances] = {};
CDPCCorvaneSarn* CDPCCorvaneSarn::instSarn[kInstances] = {};

CDPCCorvane::CDPCCorvane(const char* name, CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, 1, 1, 1), mChannel(channel) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    InstanceSet(instances, channel, this);
}

CDPCCorvane::~CDPCCorvane() {
    InstanceClear(instances, mChannel, this);
    Stop();
    TearDown();
}

CDPCCorvaneRilo::CDPCCorvaneRilo(const char* name, CObject* parent, int priority, uint64_t channel)
    : CDPCCorvane(name, parent, priority, channel) {
    InstanceSet(inst, channel, this);
}

CDPCCorvaneRilo::~CDPCCorvaneRilo() { InstanceClear(inst, mChannel, this); }

CDPCCorvaneSarn::CDPCCorvaneSarn(const char* name, CObject* parent, int priority, uint64_t channel)
    : CDPCCorvaneRilo(name, parent, priority, channel) {
    InstanceSet(instSarn, channel, this);
}

CDPCCorvaneSarn::~CDPCCorvaneSarn() { InstanceClear(instSarn, mChannel, this); }

void CDPCCorvane::Started() {
    mFrame = kNoFrame;
    CFilter::Started();
}

// The first buffer of a message is the frame's record; every buffer goes
// back.
void CDPCCorvane::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    if (!buffers) return;
    if (input == 0 && count && buffers[0]) FrameProcess(buffers[0]);
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

namespace {

constexpr unsigned long kStatusBytes = 4;

}  // namespace

const CDPCCorvane::Handler CDPCCorvane::kHandlers[kCommands] = {
    &CDPCCorvane::CmdCaptureInfoSet,
    &CDPCCorvane::CmdCaptureInfoGet,
    &CDPCCorvane::CmdStaticDefectsTableSet,
    &CDPCCorvane::CmdLux2KnobTableSet,
    &CDPCCorvane::CmdKnob2SettingsTableSet,
    &CDPCCorvane::CmdPerFrameParamsGet,
    nullptr,
    &CDPCCorvane::CmdCtrlValueOverride,
    &CDPCCorvane::CmdMaxDynCountOverride,
    &CDPCCorvane::CmdDynThreshold0Override,
    &CDPCCorvane::CmdDynThreshold1Override,
    &CDPCCorvane::CmdDespThreshold0Override,
    &CDPCCorvane::CmdDespThreshold1Override,
    &CDPCCorvane::CmdMaxCornerOverride,
    &CDPCCorvane::CmdMaxEdgeOverride,
    &CDPCCorvane::CmdMaxCenterOverride,
    &CDPCCorvane::CmdSensorNoiseModelParamSet,
    &CDPCCorvane::CmdSensorNoiseModelParamSet,
    &CDPCCorvane::CmdSensorNoiseModelParamSet,
    &CDPCCorvane::CmdCorrectionModeSet,
    &CDPCCorvane::CmdCoeffParamSet,
    &CDPCCorvane::CmdGainCapSet,
    &CDPCCorvane::CmdLowLightLuxSet,
    &CDPCCorvane::CmdPropertyWrite,
    &CDPCCorvane::CmdPropertyRead,
};
static_assert(CDPCCorvane::kOpPropertyRead == CDPCCorvane::kCommands && CDPCCorvane::kOpCoeffParam == 21);

int CDPCCorvane::Request(uint32_t id, const void* args, size_t bytes, void* reply, size_t replyBytes) {
    const size_t room = bytes > replyBytes ? bytes : replyBytes;
    if (room > kRuzMsgCmdPayloadBytes - kStatusBytes || (bytes && !args) || (replyBytes && !reply)) return -1;
    uint8_t record[kRuzMsgCmdPayloadBytes] = {};
    const int32_t refused = -1;
    memcpy(record, &refused, kStatusBytes);
    if (bytes) memcpy(record + kStatusBytes, args, bytes);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(0, static_cast<int32_t>(id), kStatusBytes + room, record) || Cmd(&cmd, -1) != 0) return -1;
    const uint8_t* answer = cmd.msg.CmdPayload();
    if (replyBytes) memcpy(reply, answer + kStatusBytes, replyBytes);
    return camera_bytes::Arg<int32_t>(answer, 0);
}

int CDPCCorvane::CmdProcessor(unsigned long op, unsigned long length, unsigned long, void* payload) {
    if (!payload || length < kStatusBytes) return -1;
    auto* record = static_cast<uint8_t*>(payload);
    const Handler h = op >= 1 && op <= kCommands ? kHandlers[op - 1] : nullptr;
    const int32_t status = h ? (this->*h)(record + kStatusBytes, length - kStatusBytes, record + kStatusBytes) : -1;
    if (!h) CLogger::Print("%s: command %lu refused\n", Name(), op);
    memcpy(record, &status, kStatusBytes);
    return status;
}

int CDPCCorvane::CmdCaptureInfoSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < kCaptureInfoBytes) return -1;
    memcpy(mCaptureInfo, a, kCaptureInfoBytes);
    return 0;
}

int CDPCCorvane::CmdCaptureInfoGet(const uint8_t*, unsigned long n, uint8_t* reply) {
    if (n < kCaptureInfoBytes) return -1;
    memcpy(reply, mCaptureInfo, kCaptureInfoBytes);
    return 0;
}

int CDPCCorvane::CmdStaticDefectsTableSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < sizeof(sTableArgs)) return -1;
    sTableArgs t;
    memcpy(&t, a, sizeof t);
    if (t.entries > dpc::kListSlots) {
        CLogger::Print("%s: static defect table of %u entries refused (the list holds %u)\n", Name(), t.entries,
                       dpc::kListSlots);
        return -1;
    }
    if (t.entries && !t.table) return -1;
    if (t.entries) memcpy(mTable, t.table, t.entries * 4);
    mDefects = t.entries;
    return 0;
}

int CDPCCorvane::CmdLux2KnobTableSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < kKnobTableBytes) return -1;
    memcpy(mLux2Knob, a, kKnobTableBytes);
    return 0;
}

int CDPCCorvane::CmdKnob2SettingsTableSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < kKnobTableBytes) return -1;
    memcpy(mKnob2Settings, a, kKnobTableBytes);
    return 0;
}

int CDPCCorvane::CmdPerFrameParamsGet(const uint8_t*, unsigned long n, uint8_t* reply) {
    if (n < sizeof(sPerFrame)) return -1;
    memcpy(reply, &mPerFrame, sizeof mPerFrame);
    return 0;
}

int CDPCCorvane::CmdCtrlValueOverride(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 5) return -1;
    mCtrlValue = camera_bytes::Arg<int32_t>(a, 0), mCtrlValueOn = a[4] != 0;
    return 0;
}

int CDPCCorvane::CmdMaxDynCountOverride(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 5) return -1;
    mMaxDyn = camera_bytes::Arg<uint32_t>(a, 0), mMaxDynOn = a[4] != 0;
    return 0;
}

int CDPCCorvane::CmdThresholdOverride(uint32_t which, const uint8_t* a, unsigned long n) {
    if (n < 9) return -1;
    memcpy(mThreshold[which], a, sizeof mThreshold[which]);
    mThresholdOn[which] = a[8];
    return 0;
}

int CDPCCorvane::CmdLimitOverride(uint32_t which, const uint8_t* a, unsigned long n) {
    if (n < sizeof mLimit[which]) return -1;
    memcpy(mLimit[which], a, sizeof mLimit[which]);
    return 0;
}

int CDPCCorvane::CmdSensorNoiseModelParamSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < kNoiseModelBytes) return -1;
    memcpy(mNoiseModel, a, kNoiseModelBytes);
    return 0;
}

int CDPCCorvane::CmdCorrectionModeSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 1) return -1;
    mCorrectionMode = a[0];
    return 0;
}

int CDPCCorvane::CmdCoeffParamSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 8 + sizeof mFurther) return -1;
    const uint32_t type = camera_bytes::Arg<uint32_t>(a, 0), index = camera_bytes::Arg<uint32_t>(a, 4);
    int16_t* set = type == 2                         ? mFurther
                   : type > 2 || index >= kCoeffSets ? nullptr
                   : type == 0                       ? mHighGain[index]
                                                     : mLowGain[index];
    if (!set) {
        CLogger::Print("%s: coefficient set %u/%u refused\n", Name(), type, index);
        return -1;
    }
    memcpy(set, a + 8, sizeof mFurther);
    return 0;
}

int CDPCCorvane::CmdGainCapSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < sizeof mGainCap) return -1;
    memcpy(mGainCap, a, sizeof mGainCap);
    return 0;
}

int CDPCCorvane::CmdLowLightLuxSet(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 5) return -1;
    const uint32_t lux = camera_bytes::Arg<uint32_t>(a, 0);
    if (lux > 0xFFFF) return -1;
    mLowLightLux = static_cast<uint16_t>(lux), mLowLight = a[4] != 0;
    return 0;
}

int CDPCCorvane::CmdPropertyWrite(const uint8_t* a, unsigned long n, uint8_t*) {
    if (n < 8) return -1;
    if (camera_bytes::Arg<uint32_t>(a, 0) == kProperty1152) mProperty1152 = camera_bytes::Arg<uint32_t>(a, 4) != 0;
    return 0;
}

int CDPCCorvane::CmdPropertyRead(const uint8_t* a, unsigned long n, uint8_t* reply) {
    if (n < 8) return -1;
    if (camera_bytes::Arg<uint32_t>(a, 0) == kProperty1152) {
        const uint32_t v = mProperty1152;
        memcpy(reply + 4, &v, 4);
    }
    return 0;
}

int16_t CDPCCorvane::Coeff(uint32_t type, uint32_t index, uint32_t i) const {
    if (i >= kCoeffs) return 0;
    if (type == 2) return mFurther[i];
    if (type > 1 || index >= kCoeffSets) return 0;
    return type == 0 ? mHighGain[index][i] : mLowGain[index][i];
}

// ---- facades ----

int CDPCCorvane::LowLightLuxSet(uint32_t lux, bool on) {
    uint8_t a[5];
    memcpy(a, &lux, 4);
    a[4] = on;
    return Request(kOpLowLightLux, a, sizeof a);
}

// The task copies it between frames; the caller's table lives while it waits.
int CDPCCorvane::StaticDefectsTableSet(const void* table, uint32_t bytes) {
    const sTableArgs a{table, bytes / 4};
    return Request(kOpStaticTable, &a, sizeof a);
}

int CDPCCorvane::PropertyWrite(uint32_t id, uint32_t value) {
    const uint32_t a[2] = {id, value};
    return Request(kOpPropertyWrite, a, sizeof a);
}

int CDPCCorvane::PropertyRead(uint32_t id, uint32_t* value) {
    if (!value) return -1;
    uint32_t a[2] = {id, *value};
    const int rc = Request(kOpPropertyRead, a, sizeof a, a, sizeof a);
    if (rc == 0) *value = a[1];
    return rc;
}

int CDPCCorvane::CtrlValueOverride(int32_t value, bool on) {
    uint8_t a[5];
    memcpy(a, &value, 4);
    a[4] = on;
    return Request(kOpCtrlValue, a, sizeof a);
}

int CDPCCorvane::MaxDynCountOverride(uint32_t count, bool on) {
    uint8_t a[5];
    memcpy(a, &count, 4);
    a[4] = on;
    return Request(kOpMaxDynCount, a, sizeof a);
}

int CDPCCorvane::ThresholdOverride(uint32_t which, const uint16_t t[4], uint8_t mask) {
    if (which > 3 || !t) return -1;
    uint8_t a[9];
    memcpy(a, t, 8);
    a[8] = mask;
    return Request(kOpDynThreshold0 + which, a, sizeof a);
}

int CDPCCorvane::LimitOverride(uint32_t which, const uint8_t v[5]) {
    if (which > 2 || !v) return -1;
    return Request(kOpMaxCorner + which, v, 5);
}

int CDPCCorvane::CorrectionModeSet(uint8_t mode) { return Request(kOpCorrectionMode, &mode, 1); }

int CDPCCorvane::CaptureInfoSet(const uint8_t info[kCaptureInfoBytes]) {
    return info ? Request(kOpCaptureInfoSet, info, kCaptureInfoBytes) : -1;
}

int CDPCCorvane::CaptureInfoGet(uint8_t info[kCaptureInfoBytes]) {
    return info ? Request(kOpCaptureInfoGet, nullptr, 0, info, kCaptureInfoBytes) : -1;
}

int CDPCCorvane::PerFrameParamsGet(sPerFrame* out) {
    return out ? Request(kOpPerFrameGet, nullptr, 0, out, sizeof *out) : -1;
}

int CDPCCorvane::CoeffParamSet(uint32_t type, uint32_t index, const int16_t coeffs[kCoeffs]) {
    if (!coeffs) return -1;
    uint8_t a[8 + kCoeffs * 2];
    memcpy(a, &type, 4);
    memcpy(a + 4, &index, 4);
    memcpy(a + 8, coeffs, kCoeffs * 2);
    return Request(kOpCoeffParam, a, sizeof a);
}

int CDPCCorvane::FilterStart() {
    mFrame = kNoFrame;
    mStarted = true;
    return 0;
}

int CDPCCorvane::FilterStop() {
    mStarted = false;
    return 0;
}

int CDPCCorvaneRilo::FrameSettings(const uint8_t* record, size_t bytes, const uint32_t knees[dpc::kKnees],
                                   uint8_t thresholdMode, uint8_t kernelMode, dpc::sOutput* out) {
    dpc::sFrame f{};
    if (!out || !knees || !dpc::FrameRead(record, bytes, &f)) return -1;
    mFrame = static_cast<int32_t>(f.frame);
    mPerFrame = {0, f.lux, f.second, f.value8, f.value12, {f.gain[0], f.gain[1], f.gain[2]}, 0};
    memset(out, 0, sizeof *out);
    memcpy(out->list, mTable, mDefects * 4);
    out->s.entries = mDefects;
    dpc::FrameSettingsMake(f, knees, thresholdMode, kernelMode, mLowLightLux, mDefects != 0, &out->s);
    if (mProperty1152) out->s.control &= ~dpc::kControlBypassBits;
    out->s.frame = mFrame == kNoFrameCount ? 0 : static_cast<uint32_t>(mFrame + 1);
    return 0;
}

// A free output buffer of the settings' size at once, or none with a line.
CBuffer* CDPCCorvaneRilo::TakeOutput() {
    CBufferPool* pool = OutputPipe(0) ? Pool(0) : nullptr;
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    if (!out) {
        if (pool) CLogger::Print("%s: no free settings buffer, frame %d skipped\n", Name(), static_cast<int>(mFrame));
        return nullptr;
    }
    if (out->BlockCount() && out->BlockSize(0) >= sizeof(dpc::sOutput)) return out;
    CLogger::Print("%s: settings buffers smaller than %zu bytes\n", Name(), sizeof(dpc::sOutput));
    out->Release(false, false);
    return nullptr;
}

void CDPCCorvaneRilo::FrameTuning(uint64_t channel, const dpc::sFrame& f, uint32_t knees[dpc::kKnees],
                                  uint8_t* thresholdMode, uint8_t* kernelMode) {
    static constexpr uint16_t kKneeLevels[dpc::kKnees] = {0, 256, 512, 768, 1024};
    memset(knees, 0, dpc::kKnees * sizeof *knees);
    *thresholdMode = *kernelMode = 0;
    if (CNoiseModel* nm = CNoiseModel::instance)
        if (nm->GetStdTableByID(f.sensorId, 0, f.gain[0], kKneeLevels, dpc::kKnees, knees) != 0)
            memset(knees, 0, dpc::kKnees * sizeof *knees);
    CTuningParamService* tuning = CTuningParamService::instance;
    CSensorTuningParam* p = tuning ? tuning->ChannelParam(static_cast<uint32_t>(channel)) : nullptr;
    if (!p) return;
    const uint32_t doubled = uint32_t{f.gain[2]} << (f.pattern ? 1 : 0);
    p->DPCSettings(f.gain[0], f.gain[1], f.gain[2], f.lux, f.exposure, thresholdMode);
    p->DPCSettings(f.gain[0], f.gain[1], static_cast<uint16_t>(doubled > 0xFFFF ? 0xFFFF : doubled), f.lux, f.exposure,
                   kernelMode);
}

dpc::sFrame CDPCCorvaneRilo::FrameOf(const sMetaData& m) {
    dpc::sFrame f{};
    f.exposure = m.exposureUs;
    // The lux truncated, as the record's 16-bit field holds it.
    f.lux = m.lux >= 65535.0f ? 65535 : m.lux > 0 ? static_cast<uint16_t>(m.lux) : 0;
    const uint16_t gains[4] = {m.analogGain, m.digitalGain, m.sensorDigitalGain, m.ispGain};
    memcpy(f.gain, gains, sizeof f.gain);
    f.frame = m.frameNumber;
    memcpy(f.wb, m.awbGains, sizeof f.wb);
    f.firstPixel = m.firstPixel;
    f.sensorId = m.sensorId;
    return f;
}

bool CDPCCorvaneRilo::BlockSettings(uint64_t camera, const CBuffer* held, const sMetaData& m, uint32_t staticCount,
                                    sRawProcDPCRiloSettings* out, uint32_t* control) {
    if (!out || !control) return false;
    dpc::sSettings s{};
    const auto* bytes = held && held->BlockCount() ? static_cast<const uint8_t*>(held->BlockAddress(0)) : nullptr;
    // The payload the filter wrote, no more than the buffer holds.
    const size_t size =
        bytes ? (held->BlockPayload(0) < held->BlockSize(0) ? held->BlockPayload(0) : held->BlockSize(0)) : 0;
    if (!dpc::OutputSettingsRead(bytes, size, &s)) {
        const CDPCCorvaneRilo* d = camera < kInstances ? inst[camera] : nullptr;
        const dpc::sFrame f = FrameOf(m);
        uint32_t knees[dpc::kKnees];
        uint8_t thresholdMode = 0, kernelMode = 0;
        FrameTuning(camera, f, knees, &thresholdMode, &kernelMode);
        s.entries = staticCount;
        dpc::FrameSettingsMake(f, knees, thresholdMode, kernelMode, d ? d->LowLightLux() : kInitialLowLightLux,
                               d && d->DefectCount() != 0, &s);
    }
    dpc::RawScalerSettings(s, out);
    *control = s.control;
    return true;
}

void CDPCCorvaneRilo::FrameProcess(CBuffer* record) {
    const auto* bytes = record->BlockCount() ? static_cast<const uint8_t*>(record->BlockAddress(0)) : nullptr;
    const size_t size = bytes ? record->BlockSize(0) : 0;
    dpc::sFrame f{};
    if (!dpc::FrameRead(bytes, size, &f)) {
        CLogger::Print("%s: statistics record of %zu bytes refused\n", Name(), size);
        return;
    }
    mFrame = static_cast<int32_t>(f.frame);
    CBuffer* out = TakeOutput();
    if (!out) return;
    uint32_t knees[dpc::kKnees];
    uint8_t thresholdMode = 0, kernelMode = 0;
    FrameTuning(mChannel, f, knees, &thresholdMode, &kernelMode);
    auto* settings = static_cast<dpc::sOutput*>(out->BlockAddress(0));
    FrameSettings(bytes, size, knees, thresholdMode, kernelMode, settings);
    out->PayloadSet(sizeof(dpc::sOutput));
    CBuffer* entries[1] = {out};
    ruzMsg m;
    if (m.SetBuffers(mSequence++, 1, entries) && Deliver(0, &m, 0) == 0) ++mPosted;
    out->Release(false, false);
}
