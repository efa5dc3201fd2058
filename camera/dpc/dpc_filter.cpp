// The defect-pixel parameter filter's stored parameters and a frame's
// settings (see the header).
#include "camera/dpc/dpc_filter.h"
#include <string.h>
#include "camera/device/tuning_params.h"
#include "camera/flow/services/noise_model.h"
#include "camera/flow/services/tuning_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

CDPCCorvane::CDPCCorvane(const char* name, CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, 1, 1, 1), mChannel(channel) {
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
}

CDPCCorvane::~CDPCCorvane() {
    // Stop comes before TearDown, undoing the constructor's Spawn and Setup.
    Stop();
    TearDown();
}

void CDPCCorvane::Started() {
    mFrame = kNoFrame;
    CFilter::Started();
}

// The first buffer of a message is the frame's record; every buffer goes
// back.
void CDPCCorvane::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long,
                                  void*) {
    // Without a buffer array there is nothing to process or release. Otherwise FrameProcess reads
    // the record in place, so the releases below have to come after it. They cover each input and
    // skip null entries.
    if (!buffers) return;
    if (input == 0 && count && buffers[0]) FrameProcess(buffers[0]);
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

int CDPCCorvane::LowLightLuxSet(uint32_t lux, bool on) {
    // Only the low 16 bits are kept, so 65541 is stored as 5.
    mLowLightLux = static_cast<uint16_t>(lux);
    mLowLight = on;
    return 0;
}

int CDPCCorvane::StaticDefectsTableSet(const void* table, uint32_t bytes) {
    // Trailing bytes that do not fill an entry are dropped: 10 bytes make 2 entries. With 513
    // slots, 2052 bytes still fit and 2056 are refused.
    const uint32_t entries = bytes / 4;
    if (entries > dpc::kListSlots) {
        CLogger::Print("%s: static defect table of %u entries refused (the list holds %u)\n", Name(), entries,
                       dpc::kListSlots);
        return -1;
    }
    // A null table is accepted with zero entries, and that call empties the stored list.
    if (entries && !table) return -1;
    // The task copies it between frames; the caller's table lives while it waits.
    const sTableArgs a{table, entries};
    return Command(kOpStaticTable, &a, sizeof a, -1);
}

int CDPCCorvane::CmdProcessor(unsigned long op, unsigned long length, unsigned long, void* payload) {
    // The handler answers only the table command and needs a whole argument record, which it
    // copies out before use.
    if (op != kOpStaticTable || !payload || length < sizeof(sTableArgs)) return -1;
    sTableArgs a;
    memcpy(&a, payload, sizeof a);
    // The bound is tested again beside the copy, so mTable cannot be overrun whichever way the
    // command was posted.
    if (a.entries > dpc::kListSlots) return -1;
    // Slots past the new count keep their old values. That does no harm, because FrameSettings
    // copies only mDefects entries. With zero entries the copy is skipped, since the table pointer
    // may then be null.
    if (a.entries) memcpy(mTable, a.table, a.entries * 4);
    mDefects = a.entries;
    return 0;
}

int CDPCCorvane::PropertyWrite(uint32_t id, uint32_t value) {
    // Other ids are accepted with 0 and store nothing.
    if (id == kProperty1152) mProperty1152 = value != 0;
    return 0;
}

int CDPCCorvane::PropertyRead(uint32_t id, uint32_t* value) const {
    if (!value) return -1;
    // For another id the answer is still 0 and the caller's value is left as it was, so set it
    // beforehand.
    if (id == kProperty1152) *value = mProperty1152;
    return 0;
}

int CDPCCorvane::CtrlValueOverride(int32_t value, bool on) {
    mCtrlValue = value, mCtrlValueOn = on;
    return 0;
}

int CDPCCorvane::MaxDynCountOverride(uint32_t count, bool on) {
    mMaxDyn = count, mMaxDynOn = on;
    return 0;
}

int CDPCCorvane::ThresholdOverride(uint32_t which, const uint16_t t[4], bool on) {
    // Sets 0 to 3 exist, each of four values. The values are stored even when the override is
    // switched off.
    if (which > 3 || !t) return -1;
    memcpy(mThreshold[which], t, sizeof mThreshold[which]);
    mThresholdOn[which] = on;
    return 0;
}

int CDPCCorvane::LimitOverride(uint32_t which, const uint8_t v[5]) {
    // Sets 0 to 2 exist, each of five bytes. There is no on flag here, unlike the thresholds.
    if (which > 2 || !v) return -1;
    memcpy(mLimit[which], v, sizeof mLimit[which]);
    return 0;
}

int CDPCCorvane::CorrectionModeSet(uint8_t mode) {
    mCorrectionMode = mode;
    return 0;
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
    // The checks come before the first write, so a refused call leaves both the output and mFrame
    // unchanged.
    if (!out || !knees || !dpc::FrameRead(record, bytes, &f)) return -1;
    mFrame = static_cast<int32_t>(f.frame);
    // A pooled buffer can still hold an earlier frame's settings. Clearing it all first leaves the
    // list slots past mDefects at zero.
    memset(out, 0, sizeof *out);
    memcpy(out->list, mTable, mDefects * 4);
    out->s.entries = mDefects;
    int32_t noise[dpc::kPoints];
    dpc::NoiseCurve(knees, noise);
    dpc::ThresholdsMake(noise, thresholdMode, f.pattern != 0, &out->s);
    dpc::CoefficientsMake(f, mLowLightLux, kernelMode, &out->s);
    dpc::ConfigurationSet(mDefects != 0, &out->s);
    // This follows the three calls above, which are all handed the same settings, so nothing they
    // leave in the control word can bring the bypass bits back.
    if (mProperty1152) out->s.control &= ~dpc::kControlBypassBits;
    // The settings carry the record's frame number plus one: 7 gives 8, and -1 gives 0. The value
    // -2 is caught by the test and also gives 0, where the sum would have given 0xFFFFFFFF.
    out->s.frame = mFrame == kNoFrameCount ? 0 : static_cast<uint32_t>(mFrame + 1);
    return 0;
}

// A free output buffer of the settings' size at once, or none with a line.
CBuffer* CDPCCorvaneRilo::TakeOutput() {
    // With no output pipe or pool the frame is dropped without a line; only an empty pool is
    // logged.
    CBufferPool* pool = OutputPipe(0) ? Pool(0) : nullptr;
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    if (!out) {
        if (pool) CLogger::Print("%s: no free settings buffer, frame %d skipped\n", Name(), static_cast<int>(mFrame));
        return nullptr;
    }
    // The caller owns the returned buffer and must release it. One too small for the settings is
    // released here instead.
    if (out->BlockCount() && out->BlockSize(0) >= sizeof(dpc::sOutput)) return out;
    CLogger::Print("%s: settings buffers smaller than %zu bytes\n", Name(), sizeof(dpc::sOutput));
    out->Release(false, false);
    return nullptr;
}

// The noise at the five knees from the channel's model at the frame's
// analog gain (none: no noise); the modes from the channel's sensor
// tuning, the thresholds' at the third gain and the kernels' at it doubled
// for a pattern (0 without a tuning).
void CDPCCorvaneRilo::FrameProcess(CBuffer* record) {
    static constexpr uint16_t kKneeLevels[dpc::kKnees] = {0, 256, 512, 768, 1024};
    // A record without blocks becomes a null address with size 0 and is left for FrameRead to
    // judge.
    const auto* bytes = record->BlockCount() ? static_cast<const uint8_t*>(record->BlockAddress(0)) : nullptr;
    const size_t size = bytes ? record->BlockSize(0) : 0;
    dpc::sFrame f{};
    if (!dpc::FrameRead(bytes, size, &f)) {
        CLogger::Print("%s: statistics record of %zu bytes refused\n", Name(), size);
        return;
    }
    // Set before TakeOutput, whose log line prints this number for a skipped frame.
    mFrame = static_cast<int32_t>(f.frame);
    CBuffer* out = TakeOutput();
    if (!out) return;
    uint32_t knees[dpc::kKnees] = {};
    if (CNoiseModel* nm = CNoiseModel::instance)
        if (nm->GetStdTableByID(f.sensorId, 0, f.gain[0], kKneeLevels, dpc::kKnees, knees) != 0)
            memset(knees, 0, sizeof knees);
    uint8_t thresholdMode = 0, kernelMode = 0;
    CTuningParamService* tuning = CTuningParamService::instance;
    if (CSensorTuningParam* p = tuning ? tuning->ChannelParam(static_cast<uint32_t>(mChannel)) : nullptr) {
        // The doubling is done in 32 bits and capped before it is narrowed. A gain of 40000
        // becomes 80000 and is passed as 65535; without the cap the cast would give 14464.
        const uint32_t doubled = uint32_t{f.gain[2]} << (f.pattern ? 1 : 0);
        p->DPCSettings(f.gain[0], f.gain[1], f.gain[2], f.lux, f.exposure, &thresholdMode);
        p->DPCSettings(f.gain[0], f.gain[1], static_cast<uint16_t>(doubled > 0xFFFF ? 0xFFFF : doubled), f.lux,
                       f.exposure, &kernelMode);
    }
    auto* settings = static_cast<dpc::sOutput*>(out->BlockAddress(0));
    // The result is not tested, because FrameRead has already accepted the same bytes above.
    FrameSettings(bytes, size, knees, thresholdMode, kernelMode, settings);
    out->PayloadSet(sizeof(dpc::sOutput));
    CBuffer* entries[1] = {out};
    ruzMsg m;
    // The sequence number advances on each attempt, while mPosted counts only messages that were
    // delivered, so a failed post leaves a gap in the sequence.
    if (m.SetBuffers(mSequence++, 1, entries) && Deliver(0, &m, 0) == 0) ++mPosted;
    // Gives up the reference from TakeOutput whether or not the post succeeded, so a failed post
    // does not hold the buffer.
    out->Release(false, false);
}
