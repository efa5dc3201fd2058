/*
 * Decides which block set-ups a frame needs and runs them in a fixed order through a sink. For an
 * ordinary frame, DecideGroups turns the data source, flow and pass into group switches that
 * RunChannelProcess follows; for a multi-step frame, MultiStepPlan and RunMultiStep play the same
 * parts. Nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "camera/frame/blocksetup/block_step.h"

namespace ridez {
namespace {

// Narrows the groups that DecideGroups derived from the data source. A master, or a channel
// without multi-sensor control, goes by camera mode; the others go by slave mode.
void Preview(const sStepFrame& f, sGroups& g) {
    if (!f.msControl || f.master) {
        switch (f.cameraMode) {
            // The list is positional and its eighth member is tileGdcOff, so reordering the
            // members of sGroups would change what this switches.
            case 2: g = {false, false, false, false, false, false, false, true}; return;
            case 1:
                g.raw = g.demosaic = g.colour = g.vision = g.fd = false;
                g.temporal = false, g.tileGdcOff = true;
                return;
            case 0:
                g.vision = g.fd = true;
                // For this sensor type colour also needs projectorSelect to be -1.
                if (f.sensorType == 1) g.colour = g.demosaic && f.projectorSelect == -1;
                return;
            default: g.vision = g.fd = true; return;
        }
    }
    if (f.slaveMode == 1 || f.slaveMode == 2) {
        g.demosaic = g.vision = g.raw = false;
        g.temporal = false, g.tileGdcOff = true;
        if (f.slaveMode == 2) g.front = false;
    } else {
        g.vision = true;
    }
    g.fd = g.vision;
    // Must follow the slave-mode cuts, since it turns these four groups back on. Vision, face
    // detection and the temporal filter stay as cut.
    if (f.forceFull) {
        g.front = g.raw = g.demosaic = g.colour = true;
    } else {
        g.colour = g.demosaic;
    }
}

void StillSingle(const sStepFrame& f, sGroups& g) {
    // Tested before the camera mode, so a tone override keeps vision on in each of them.
    if (f.toneOverride) {
        g.colour = g.fd = false, g.vision = true;
        return;
    }
    switch (f.cameraMode) {
        case 2: g = {false, false, false, false, false, false, false, g.tileGdcOff}; return;
        case 1:
            g.temporal = false;
            g.raw = g.demosaic = g.colour = g.vision = g.fd = false;
            return;
        default: g.vision = g.fd = true; return;
    }
}

void StillMultiPass(const sStepFrame& f, sGroups& g) {
    const uint32_t i = f.passIndex;
    // The skipped first pass still keeps its front and raw groups.
    if (f.skipFirstPass && i == 0) {
        g.demosaic = g.colour = g.vision = g.fd = false, g.temporal = false;
        return;
    }
    switch (f.passMode) {
        case 4:
            if (i == 3) g.colour = g.fd = false, g.vision = true;
            else if (i == 1) g.demosaic = g.colour = g.vision = g.fd = false;
            else g.vision = g.fd = true;
            // A pass can only withdraw the temporal filter, never turn it on when the frame did
            // not ask for it.
            g.temporal = g.temporal && (i == 2 || i == 3);
            return;
        case 3:
            g.vision = g.fd = i != 2;
            // Pass 2 drops the front but keeps raw as the data source set it; colour then goes off
            // with demosaic on the next line.
            if (i == 2) g.front = g.demosaic = false;
            g.colour = g.demosaic;
            g.temporal = g.temporal && i == 1;
            return;
        case 2:
            if (i == 1) g.demosaic = g.colour = g.vision = false;
            else if (i == 2 || i == 3) g.vision = false;
            else if (i == 4) g.vision = true, g.colour = g.demosaic && !f.toneOverride;
            else g.vision = true;
            // Face detection follows vision here, even on pass 4 with a tone override, where
            // colour is off.
            g.fd = g.vision;
            g.temporal = g.temporal && (i == 2 || i == 4);
            return;
        default: g.vision = g.fd = true; return;
    }
}

}  // namespace

sGroups DecideGroups(const sStepFrame& f) {
    // Unsigned on purpose: a source below 26 wraps to a large value and, like one above 34, starts
    // with both groups on.
    const uint32_t s = f.dataSource - 26u;
    sGroups g{};
    // The masks are indexed by source, and s > 8 keeps the shift in range. Source 26 has bit 0
    // clear in 0x3E but set in 0x3F, so it gets demosaic without front; 27 to 31 get both, and 32
    // to 34 neither.
    g.front = s > 8 || (0x3Eu >> s & 1);
    g.demosaic = s > 8 || (0x3Fu >> s & 1);
    g.raw = g.front, g.colour = g.demosaic;
    g.temporal = f.temporal;
    if (!f.still) Preview(f, g);
    else if (!f.multiPass) StillSingle(f, g);
    else StillMultiPass(f, g);
    return g;
}

bool PassCompletesFrame(bool multiPass, uint32_t mode, uint32_t index, const uint8_t passCount[5]) {
    if (!multiPass) return true;
    // Mode 3 completes on pass 1, although StillMultiPass also handles a pass 2.
    if (mode == 3) return index == 1;
    if (mode == 4) return index == 3;
    // The bound protects the five-entry table; with a count of 5, index 4 completes the frame.
    // Modes of 5 and up never complete.
    return mode < 5 && index + 1 == passCount[mode];
}

namespace {
// The order within each list is the order in which the set-ups run.
constexpr eSetup kFront[] = {eSetup::RsclCropMerge, eSetup::BLC, eSetup::PDP, eSetup::PDC, eSetup::FHS, eSetup::CAR};
constexpr eSetup kRaw[] = {eSetup::RNF, eSetup::RVF, eSetup::HRD, eSetup::LSC, eSetup::WBG, eSetup::HR};
constexpr eSetup kDemosaic[] = {eSetup::Demosaic, eSetup::FSCL, eSetup::MBNR};
constexpr eSetup kColour[] = {eSetup::CCM, eSetup::LTM,       eSetup::GOC,
                              eSetup::LCE, eSetup::ToneCurve, eSetup::ColorRange};
constexpr eSetup kLuma[] = {eSetup::YSH, eSetup::SBM};

template <unsigned N>
void Group(const eSetup (&list)[N], ISetupSink& sink) {
    for (eSetup s : list) sink.Run(s);
}
}  // namespace

void RunChannelProcess(const sStepFrame& f, const sGroups& g, bool completes, ISetupSink& sink) {
    sink.Run(eSetup::FEStat);
    sink.Run(eSetup::ImageSize);
    if (g.front) {
        // With the front off, a type 1 sensor may still get three of its set-ups, here with PDP
        // ahead of BLC.
        Group(kFront, sink);
    } else if (f.sensorType == 1 && (f.projectorSelect == -1 || f.projectorSelect == 1 || f.stillCaptureMode == 13)) {
        sink.Run(eSetup::RsclCropMerge), sink.Run(eSetup::PDP), sink.Run(eSetup::BLC);
    }
    if (g.raw) Group(kRaw, sink);
    if (g.demosaic) Group(kDemosaic, sink);
    sink.Run(eSetup::MSTF), sink.Run(eSetup::Fuse);
    if (g.colour) Group(kColour, sink);
    else if (f.passMode != 3 && f.passMode != 4 && !f.toneOverride) sink.Run(eSetup::ClearLtm);
    // The luma set-ups hang on demosaic, so they can run with colour off; in RunMultiStep they
    // follow colour.
    if (g.demosaic) Group(kLuma, sink);
    if (g.vision) sink.Run(eSetup::Vision), sink.Run(eSetup::BES);
    if (g.fd) sink.Run(eSetup::FD);
    sink.Run(eSetup::MainDest);
    if (completes) sink.Run(eSetup::HostMeta), sink.Run(eSetup::ProcWindow);
}

// Maps mode m and step k to the work of that step. Mode 4 splits the blocks over two steps: step 0
// takes the statistics and skips colour, step 1 does the reverse and adds BES. Modes 2, 3 and 5
// spend step 0 on the hue map and run the blocks in step 1. Other combinations give an empty plan.
sStepPlan MultiStepPlan(uint32_t m, uint32_t k) {
    sStepPlan p{};
    if (m < 2 || m > 5) return p;
    if (k == 0 && m != 4) {
        p.hueMap = true;
        return p;
    }
    if (m == 3 && k == 2) {
        p.auxPyramid = true;
        return p;
    }
    if (m == 5 && k == 2) {
        p.stripGdc = p.lastStripStep = true;
        return p;
    }
    if (k > 1) return p;
    p.blocks = true;
    p.feStat = !(m == 4 && k == 1);
    p.colour = !(m == 4 && k == 0);
    p.vision = (m == 2 || m == 3) && k == 1;
    p.bes = k == 1;
    p.stripGdc = m == 5 && k == 1;
    p.stepOutputsAllowed = (m == 2 || m == 4) && k == 1;
    return p;
}

// An empty plan still runs ImageSize and MainDest. ImageSize comes before FEStat here, the reverse
// of RunChannelProcess.
void RunMultiStep(const sStepPlan& p, bool completes, ISetupSink& sink) {
    sink.Run(eSetup::ImageSize);
    if (p.hueMap) sink.Run(eSetup::HueMap);
    if (p.auxPyramid) sink.Run(eSetup::AuxPyramid);
    if (p.feStat) sink.Run(eSetup::FEStat);
    if (p.blocks) {
        Group(kFront, sink), Group(kRaw, sink), Group(kDemosaic, sink);
        sink.Run(eSetup::MSTF), sink.Run(eSetup::Fuse);
        if (p.colour) Group(kColour, sink), Group(kLuma, sink);
        if (p.vision) sink.Run(eSetup::Vision);
        if (p.bes) sink.Run(eSetup::BES);
    }
    if (p.stripGdc) sink.Run(eSetup::StripGDC);
    sink.Run(eSetup::MainDest);
    if (completes) sink.Run(eSetup::HostMeta), sink.Run(eSetup::ProcWindow);
}

}  // namespace ridez
