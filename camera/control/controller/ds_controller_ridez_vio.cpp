// This generation's visual-inertial rows past the configuration: the
// output size and its pool, the run-time parameters and their decimation,
// the enable with its bindings and pyramid, and the input configuration
// the filter reads. Each does nothing and answers 0 without the filter.
#include <initializer_list>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/ds_controller_ridez_rows.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/log/logger.h"

namespace {

using Ridez = CDSControllerRidez;
using ridezrows::sRow;

// Answers four channel commands about visual-inertial processing, working through the objects the
// flow hands out. A table pairs an id with its handler; a handler reads its arguments from the
// message at fixed byte offsets and writes any reply into the same message. Enabling and the input
// query both take the pyramid factor from the channel record's vioMode, so the record has to hold
// the right mode before either command arrives.
constexpr uint32_t kVioRawPool = 24;  // "VIORaw"
constexpr unsigned long kVioAlignment = 64;
// Order matters: runTimeParams treats the first entry as the one it may leave alone.
constexpr uint32_t kVioSlots[] = {21, 22};
// The factor sits above the ten low bits of vioMode: 0x1000 >> 10 is 4, and 0x400 is factor 1.
constexpr uint16_t kFactorMask = 0xFC00, kUnitFactor = 0x400;
constexpr uint32_t kPyramidFactorFloor = 4096;

CVioProcRidez* vioOf(Ridez& s) { return s.Flow() ? s.Flow()->VioGet() : nullptr; }
sDSCChannelInfo& recordOf(Ridez& s, sDSCCmd& c) { return *s.Channel(c.Channel()); }

int outputSize(Ridez& s, sDSCCmd& c) {
    CVioProcRidez* vio = vioOf(s);
    const uint32_t size = vio ? vio->GetOutputSize(c.Channel()) : 0;
    // Stored before the filter test, so the host reads 0 instead of its own bytes when there is no
    // filter.
    c.Put<uint32_t>(12, size);
    if (!vio) return 0;
    s.Print("[%s] CH = 0x%zx Get VIO output size: %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(size));
    sDSCChannelInfo& r = recordOf(s, c);
    if (CBufferPoolDynamic* pool = r.bufferPools ? r.bufferPools[kVioRawPool] : nullptr) {
        // Configure takes addresses of unsigned long values, hence the widened copies; the stride
        // equals the whole size.
        const unsigned long bytes = size, alignment = kVioAlignment, stride = size;
        pool->Configure(1, &bytes, &alignment, &stride);
    }
    return 0;
}

// The filter runs at most once every `rate` frames (0 taken as 1): slot
// 21 only when its current rate is above that, slot 22 always.
int runTimeParams(Ridez& s, sDSCCmd& c) {
    CVioProcRidez* vio = vioOf(s);
    if (!vio) return 0;
    const uint32_t rate = c.U32(12), threshold = c.U32(16);
    // The filter gets the rate as sent; 0 becomes 1 only in the decimation period below.
    vio->SetParameters(c.Channel(), rate, threshold);
    s.Print("[%s] CH = 0x%zx Set VIO parameters: frameRate %d thresh %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(rate), static_cast<int>(threshold));
    CPipelineDecimationService* d = CPipelineDecimationService::instance;
    if (!d) return 0;
    const uint32_t ch = static_cast<uint32_t>(c.Channel()), period = rate ? rate : 1;
    // If the query leaves this at -1, the test in the loop fails and slot 21 keeps its setting.
    float current = -1.0f;
    int unused = -1, table = -1;
    d->IsSlotReadyToRun(kVioSlots[0], ch, 1, current, unused, 1.0f);
    for (uint32_t slot : kVioSlots) {
        // With a period of 2, a current 3.0 is lowered to 2, while 2.0 or 1.0 stays.
        if (slot == kVioSlots[0] && !(current > static_cast<float>(period))) continue;
        unused = table = -1;
        d->AddOrModifyOneConfig(slot, ch, 1, period, unused, table);
    }
    return 0;
}

// The auxiliary pyramid is requested only for a factor other than 1; its
// configuration follows either way.
void pyramidFor(Ridez& s, sDSCChannelInfo& r, CAlgoControl* algo) {
    uint64_t w = 0, h = 0;
    s.GetMaxFESOutputSize(&w, &h);
    // The mask drops the low ten bits, so 0x400 to 0x7FF all count as factor 1.
    if ((r.vioMode & kFactorMask) != kUnitFactor)
        s.Flow()->RequestAuxsclPYRBuffers(r.channel, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                          r.auxPyramidSecond, r.auxPyramidLevels, r.auxPyramidFormat,
                                          r.auxPyramidPackType, false);
    if (algo)
        algo->AuxSclPyrConfig(r.channel, r.auxPyramidEnable, r.auxPyramidSecond, r.auxPyramidLevels, r.auxPyramidFormat,
                              r.auxPyramidPackType);
}

int enable(Ridez& s, sDSCCmd& c) {
    CVioProcRidez* vio = vioOf(s);
    if (!vio) return 0;
    sDSCChannelInfo& r = recordOf(s, c);
    CImageFlowRidez* flow = s.Flow();
    // The flow needs no null test: a filter was found, and vioOf gets it through the flow.
    CAlgoControl* algo = flow->AlgoControlGet();
    const bool on = c.U32(12) != 0;
    vio->SetEnable(r.channel, on);
    if (algo) algo->VIOEnable(r.channel, on);
    flow->BindVio(r.channel, on);
    on ? flow->BindVFlowOutputVio(r.channel) : flow->UnbindVFlowOutputVio(r.channel);
    if (on) pyramidFor(s, r, algo);
    s.Print("[%s] CH = 0x%zx set enable: %d\n", s.Name(), static_cast<size_t>(c.Word()), on ? 1 : 0);
    return 0;
}

// Pyramid level L of factor d: 0 below 4, else log2(d) - 1; factor 1 reads
// the preview output's stride instead.
int inputConfig(Ridez& s, sDSCCmd& c) {
    // Does not ask for the filter: without an algorithm control it answers -1, with width and
    // height 0 from the cleared info.
    sDSCChannelInfo& r = recordOf(s, c);
    CImageFlowRidez* flow = s.Flow();
    CAlgoControl* algo = flow ? flow->AlgoControlGet() : nullptr;
    const uint16_t f = r.vioMode;
    const uint32_t d = f >> 10;
    CAlgoControl::sPyrVioOutputConfigInfo info = {};
    const int res = algo ? algo->PYRVIOOutputConfig(r.channel, &info, f) : -1;
    uint32_t level = 0;
    unsigned long stride = 0;
    if (d == 1) {
        stride = flow ? flow->PreviewOutputStrideGet(r.channel, r.previewScaler) : 0;
    } else {
        // Factor 4 gives 31 - 29 - 1 = 1 and factor 8 gives 2; the floor also keeps 0 away from
        // __builtin_clz, which is undefined for it.
        level = f < kPyramidFactorFloor ? 0 : static_cast<uint32_t>(31 - __builtin_clz(d)) - 1;
        stride = flow ? flow->AuxSclPYRYOutputStrideGet(level) : 0;
    }
    c.Put<uint32_t>(16, info.width);
    c.Put<uint32_t>(20, static_cast<uint32_t>(stride));
    c.Put<uint32_t>(24, info.height);
    s.Print("[%s] CH = 0x%zx VIO input format %d [%d, %d], stride[%d] %zu rc= %d\n", s.Name(),
            static_cast<size_t>(c.Word()), static_cast<int>(c.U32(12)), static_cast<int>(info.width),
            static_cast<int>(info.height), static_cast<int>(stride), static_cast<size_t>(level), res);
    return res == 0 ? 0 : -1;  // the query's 0xFFFF: no output on
}

// The byte count reaches the end of the last field used: the input query's word at 24 ends at 28.
constexpr sRow kRows[] = {
    {0x3103, 16, outputSize}, {0x3104, 20, runTimeParams}, {0x3105, 16, enable}, {0x3106, 28, inputConfig}};

}  // namespace

const sRow* ridezrows::FindVio(uint16_t id) {
    for (const sRow& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}
