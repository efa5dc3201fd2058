/*
 * Decides which register sections a frame request copies from the working configuration, and which
 * pipe selections it overrides. PreviewSections and StillSections each fill a plan through Builder
 * without touching registers; ApplySections then carries the plan out on the request.
 * PreviewRestart is separate: it compares the frame with state the caller keeps between calls, and
 * updates that state.
 */
#include "camera/frame/blocksetup/request_sections.h"

#include "camera/hardware/engine/reg_config.h"

namespace ridez {
namespace {

struct Builder {
    sSectionPlan p{};
    Builder() {
        // Pipes start at -1 because ApplySections writes every value from 0 up, so a zeroed entry
        // would count as a selection.
        for (int32_t& v : p.pipe) v = -1;
    }
    void add(uint32_t section, bool first = false) {
        // A section past the 32nd is dropped silently. The fullest preview plan has 22 sections
        // and the fullest still plan 21.
        if (p.count < sSectionPlan::kMax) p.copy[p.count++] = {static_cast<uint8_t>(section), first};
    }
    void units(const sRequestFrame& f, uint32_t source, bool want0, bool want1) {
        if (f.unitActive[0] && want0) add(18), add(20), p.pipe[24] = static_cast<int32_t>(source), p.pipe[26] = 50;
        if (f.unitActive[1] && want1) add(19), add(21), p.pipe[25] = static_cast<int32_t>(source), p.pipe[27] = 51;
    }
    void hueStep(const sRequestFrame& f) {
        // In these modes only the step with index 0 takes section 50; later steps go without it.
        if ((f.stepMode == 2 || f.stepMode == 3 || f.stepMode == 5) && f.stepIndex == 0) add(50);
    }
};

}  // namespace

sSectionPlan PreviewSections(const sRequestFrame& f) {
    Builder b;
    uint32_t source = 5;
    // Binning wins over the sensor type: processingSource 2 gives 7 whatever the sensor. Without
    // binning, sensor type 1 on channel 3 gives 8, and other types give 5.
    if (f.binning) source = f.processingSource + 5;
    else if (f.sensorType == 1) source = static_cast<uint32_t>(f.channel) + 5;
    b.units(f, source, f.feStatSetDone, f.feStatSetDone);
    if (f.vision || f.visionRawResize || f.dpm) {
        b.add(42);
        // With pdeVisionPipe and no raw projector frame, pipe 5 stays -1 and the request keeps the
        // selection it has.
        if (f.rawProjectorFrame) b.p.pipe[5] = static_cast<int32_t>(f.channel) + 5;
        else if (!f.pdeVisionPipe) b.p.pipe[5] = 35;
    }
    // visionRawResize alone brings section 42 above but not section 44.
    if (f.vision || f.dpm) b.add(44), b.p.pipe[7] = 39;
    b.add(26), b.add(24);
    if (f.dualRawScaler || f.sensorType == 1) b.add(25);
    static constexpr uint8_t kAlways[] = {27, 29, 30, 31, 32}, kTail[] = {33, 34, 35, 38};
    for (uint8_t s : kAlways) b.add(s);
    if (f.outputFlags >> 17 & 1) b.add(51);
    if (f.outputFlags >> 18 & 1) b.add(52);
    for (uint8_t s : kTail) b.add(s);
    b.add(36, true);
    b.hueStep(f);
    return b.p;
}

sSectionPlan StillSections(const sRequestFrame& f) {
    Builder b;
    const uint32_t flags = f.outputFlags;
    const uint32_t source = f.sensorType == 1 ? static_cast<uint32_t>(f.channel) + 5 : 5;
    // Each unit has its own destination bit here, whereas the preview flow gates both on
    // feStatSetDone.
    b.units(f, source, flags >> 13 & 1, flags >> 14 & 1);
    if (flags >> 8 & 1) b.add(42), b.p.pipe[5] = f.pdeVisionPipe ? 16 : 18;
    if (flags >> 9 & 1) b.add(44), b.p.pipe[7] = 19;
    if (flags & 1) b.add(24);
    if (f.dualRawScaler || f.sensorType == 1) b.add(25);
    b.add(26);
    // Pairs of flag bit and section, added in table order rather than bit order. Flags 0x24 (bits
    // 2 and 5) add 27, then 33.
    static constexpr uint8_t kByBit[][2] = {{2, 27},  {15, 29}, {3, 30}, {11, 31}, {12, 32},
                                            {17, 51}, {18, 52}, {5, 33}, {6, 34},  {7, 35}};
    for (const auto& m : kByBit)
        if (flags >> m[0] & 1) b.add(m[1]);
    b.add(36, true);
    b.hueStep(f);
    return b.p;
}

void ApplySections(const sSectionPlan& plan, CIspHWRegConfig& work, CIspHWRegConfig& request) {
    for (uint32_t i = 0; i < plan.count; ++i)
        request.CopySectionFrom(work, plan.copy[i].section, plan.copy[i].first, false, true);
    // Runs after the copies, so a selection prevails over a value that a copied section brought
    // for the same register.
    for (uint32_t i = 0; i < sSectionPlan::kPipes; ++i)
        if (plan.pipe[i] >= 0) request.WriteRegValue(ispreg::kPipeSelFirst[i], static_cast<uint32_t>(plan.pipe[i]));
}

sRestart PreviewRestart(bool started, uint32_t framesToFlow, uint32_t outputFlags, uint32_t& lastOutputFlags,
                        bool& mstfRestart, bool yuvReplayChanged) {
    sRestart r{};
    r.restart = framesToFlow == 0 && !started;
    // Only a change between zero and non-zero counts. Going from 4 to 6 does nothing and leaves
    // the stored 4, which is enough for the next zero test.
    if (outputFlags != lastOutputFlags && (outputFlags == 0 || lastOutputFlags == 0)) {
        r.stop = started;
        lastOutputFlags = outputFlags;
        r.restart = true;
    }
    if (mstfRestart) {
        r.stop = r.stop || started, r.mstfStop = r.mstfStop || started;
        // Cleared in the caller, so one request causes one restart; yuvReplayChanged comes by
        // value and is the caller's to reset.
        mstfRestart = false;
        r.restart = true;
    }
    if (yuvReplayChanged) {
        r.stop = r.stop || started, r.mstfStop = r.mstfStop || started;
        r.restart = true;
    }
    return r;
}

}  // namespace ridez
