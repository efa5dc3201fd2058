#include "camera/frame/blocksetup/ridez_components.h"

namespace ridez {
namespace {

enum eFlag : uint8_t {
    kNone,
    kPdp,
    kBlc,
    kPdc,
    kRnf,
    kRvf,
    kHrd,
    kLsc,
    kCar,
    kLtmGamma1,
    kGoc1,
    kGamma,
    kBHist,
    kLocalHist,
    kGlobalHist,
    kMbnr,
};

// The one region kept per raw scaler (PDC's region is the raw driver's).
constexpr uint32_t kBlackLevel = 4;

struct sComponent {
    bool hardware;  // an operation reaches a driver
    bool both;      // repeated on raw scaler 1 when both scalers run
    bool inverse;   // the flag keeps "bypassed", not "enabled"
    bool region;
    eFlag flag;
};

// Ids without an entry (0, 6, 7, 16, 21-25, 43) do nothing.
constexpr sComponent kTable[kComponents] = {
    {},
    {true, true, false, false, kNone},   // 1 SLIN
    {true, true, false, false, kNone},   // 2 FPNR
    {false, false, false, false, kPdp},  // 3 phase pixels: flag only
    {true, true, false, true, kBlc},     // 4 black level
    {true, true, false, true, kPdc},     // 5 PDC
    {},
    {},
    {true, false, false, true, kRnf},    // 8 RNF
    {true, false, false, false, kRvf},   // 9 RVF
    {true, false, false, false, kHrd},   // 10 HRD
    {true, false, false, true, kLsc},    // 11 LSC
    {true, false, false, true, kNone},   // 12 WBG
    {true, false, false, false, kNone},  // 13 HR
    {true, false, false, false, kNone},  // 14 CSC
    {true, false, false, false, kNone},  // 15 demosaic
    {},
    {true, false, false, false, kNone},  // 17 gamma (raw)
    {true, false, false, false, kNone},  // 18 CSC2
    {true, false, false, false, kNone},  // 19 FSCL
    {true, true, false, false, kCar},    // 20 CAR
    {},
    {},
    {},
    {},
    {},
    {true, false, false, false, kNone},       // 26 LTM CSC1
    {true, false, true, false, kLtmGamma1},   // 27 LTM gamma 1
    {true, false, false, false, kNone},       // 28 LTM CSC2
    {true, false, false, true, kNone},        // 29 LTM
    {true, false, true, false, kGoc1},        // 30 GOC1
    {true, false, false, false, kNone},       // 31 CCM
    {true, false, false, false, kNone},       // 32 CLUT
    {true, false, false, true, kNone},        // 33 histogram
    {true, false, false, false, kNone},       // 34 GOC2
    {true, false, true, false, kGamma},       // 35 gamma (colour)
    {true, false, false, false, kNone},       // 36 CSC (colour)
    {true, false, false, false, kNone},       // 37 CPP
    {true, false, false, true, kBHist},       // 38 B histogram
    {true, false, false, false, kNone},       // 39 HDEC
    {false, false, false, true, kNone},       // 40 thumbnail: region only
    {true, false, false, true, kLocalHist},   // 41 local histogram
    {true, false, false, true, kGlobalHist},  // 42 global histogram
    {},
    {true, false, false, false, kNone},  // 44 CPP hue-saturation table
    {true, false, false, false, kMbnr},  // 45 MBNR
};

void SetFlag(sComponentState& s, eFlag flag, uint8_t v) {
    switch (flag) {
        case kPdp: s.pdpComponentEnabled = v; break;
        case kBlc: s.blcEnabled = v; break;
        case kPdc: s.pdcEnabled = v; break;
        case kRnf: s.rnfEnabled = v; break;
        case kRvf: s.rvfEnabled = v; break;
        case kHrd: s.hrdEnabled = v; break;
        case kLsc: s.lscEnabled = v; break;
        case kCar: s.carEnabled = v; break;
        case kLtmGamma1: s.ltmGamma1Bypassed = v; break;
        case kGoc1: s.goc1Bypassed = v; break;
        case kGamma: s.gammaBypassed = v; break;
        case kBHist: s.bhistEnabled = v; break;
        case kLocalHist: s.hithLocalHistEnable = v; break;
        case kGlobalHist: s.hithGlobalHistEnable = v; break;
        case kMbnr: s.mbnrEnabled[0] = s.mbnrEnabled[1] = s.mbnrEnabled[2] = v; break;
        case kNone: break;
    }
}

}  // namespace

void EnableComponent(sComponentState& s, uint32_t id, bool enable) {
    if (id >= kComponents) return;
    const sComponent& c = kTable[id];
    if (c.hardware) {
        s.applied[id][0] = enable ? 2 : 1;
        if (c.both && s.dualRawScaler) s.applied[id][1] = enable ? 2 : 1;
    }
    SetFlag(s, c.flag, static_cast<uint8_t>(c.inverse ? !enable : enable));
}

void SetComponentRegion(sComponentState& s, uint32_t id, const sRect& r) {
    if (id < kRegionFirst || id > kRegionLast || !kTable[id].region) return;
    const sCorners k = {r.x & 0xFFFF, r.y & 0xFFFF, (r.x + r.width) & 0xFFFF, (r.y + r.height) & 0xFFFF};
    s.region[id][0] = k;
    if (id == kBlackLevel && s.dualRawScaler) s.region[id][1] = k;
}

bool GetComponentRegion(const sComponentState& s, uint32_t id, sCorners& out) {
    if (id < kRegionFirst || id > kRegionLast || !kTable[id].region) return false;
    out = s.region[id][0];
    if (id == kBlackLevel && s.dualRawScaler) out = s.region[id][1];
    return true;
}

}  // namespace ridez
