// The host's projector diagnostic request (type, device, three answer
// words and word 3's entry count), served by the strobe's kind: the
// structured-light projector with its rail held on, the time-of-flight
// illuminator with the sensor's and the strobe's rails held on. Words 1 and
// 2 are preset to -1 (their earlier contents are the inputs of the bank
// override); a combination the kind does not serve leaves them so.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/strobe_kinds.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/frame/capture/capture_projector.h"
#include "camera/frame/capture/capture_rails_held.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;
using namespace cic;

using capture_strobe::kKindProjector, capture_strobe::kKindProjector2, capture_strobe::kKindTof;
constexpr uint32_t kPreset = 0xFFFFFFFFu;
constexpr uint32_t kSafetyStats = 7;

uint32_t Low(unsigned long long r) { return static_cast<uint32_t>(r); }
uint32_t High(unsigned long long r) { return static_cast<uint32_t>(r >> 32); }
constexpr uint32_t Key(uint32_t type, uint32_t device) { return type << 8 | device; }

// The companion's status as the resistance request names it: 1 ready
// (0x14, 0x15), 0 idle (0x11), 3 fault (0x1C), else left.
void CompanionStateWord(uint32_t status, uint32_t* w2) {
    if (status == 0x14 || status == 0x15) *w2 = 1;
    else if (status == 0x11) *w2 = 0;
    else if (status == 0x1C) *w2 = 3;
}

}  // namespace

int CImageCaptureCore::CmdProjectorRequest(const uint8_t* p) {
    const auto a = Take<sProjectorRequest>(p);
    const sProjectorAnswer w{a.word1, a.word2, a.word3, a.count};
    if (!w.w1 || !w.w2 || !w.w3) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("PROJECTOR REQUEST failed, NULL data buffer\n");
        return 0;
    }
    const uint32_t earlier1 = *w.w1, earlier2 = *w.w2;
    *w.w1 = *w.w2 = kPreset;
    const uint32_t kind = mStrobe ? mStrobe->GetLEDType() : 0;
    const uint32_t key = Key(a.type, a.device);
    if (kind == kKindProjector || kind == kKindProjector2) {
        const CCaptureRailsHeld held(mChannel, false);
        if (a.type > 3) {
            if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("Unknown PROJECTOR REQUEST dev type, 0x%x\n", a.type);
            return 0;
        }
        ProjectorRequestServe(key, w);
    } else if (kind == kKindTof) {
        const CCaptureRailsHeld held(mChannel);
        if (key == Key(4, 12)) {
            const uint32_t r = TofBankOverride(earlier1, earlier2);
            *w.w1 = r & 0xFFFF;
            *w.w2 = r >> 16;
        } else {
            IlluminatorRequestServe(key, w);
        }
    } else if (key == Key(1, 5)) {
        *w.w1 = 0;
        *w.w2 = mProjectorBusStatus;
    }
    return 0;
}

void CImageCaptureCore::ProjectorRequestServe(uint32_t key, const sProjectorAnswer& w) {
    CStrobeDriver* s = mStrobe;
    switch (key) {
        case Key(0, 8): *w.w1 = Low(s->SpecialFn(3, 3, 0, 0)); break;
        case Key(0, 1): {
            const unsigned long long r = s->SpecialFn(3, mStreamingStarted ? 2 : 1, 0, 0);
            *w.w1 = High(r);
            *w.w2 = Low(r);
            break;
        }
        case Key(1, 0):
            *w.w1 = Low(s->SpecialFn(9, 3, 0, 0));
            *w.w2 = s->GetProjectorStatus();
            CLogger::Print("MB Status: %x\n", *w.w2);
            break;
        case Key(1, 5):
            *w.w1 = Low(s->SpecialFn(9, 3, 0, 0));
            *w.w2 = mProjectorBusStatus;
            CLogger::Print("Last MB Status: %x\n", *w.w2);
            break;
        case Key(2, 2):
            if (CStrobeVozidi* v = s->StructuredLightProjector())
                *w.w1 = static_cast<uint32_t>(v->GetProjectorStatus(CStrobeVozidi::eFlood, false, w.w2));
            break;
        case Key(2, 10):
            // The resistance alone: the driver's reading carries no
            // reference, so word 3 (the difference from it) stays.
            *w.w1 = s->GetProjectorRes();
            CompanionStateWord(s->GetProjectorStatus(), w.w2);
            break;
        case Key(2, 11): *w.w1 = Low(s->SpecialFn(8, 6, 0, 0)); break;
        case Key(3, 4): {
            uint32_t stats[kSafetyStats] = {};
            mProjector.Safety().ProjectorSafetyQuery(w.w1, w.w2, stats);
            const uint64_t n = w.count < kSafetyStats ? w.count : kSafetyStats;
            memcpy(w.w3, stats, n * sizeof stats[0]);
            break;
        }
        default: break;
    }
}

void CImageCaptureCore::IlluminatorRequestServe(uint32_t key, const sProjectorAnswer& w) {
    switch (key) {
        case Key(5, 7): {
            unsigned int value = 0;
            CPowerSupply* ps = CPowerSupply::instance;
            if (ps && ps->MiscOutputParamGet(ePowerParamFaults, &value)) *w.w1 = value;
            else CLogger::Print("Error: Vovo projector request failed.\n");
            break;
        }
        case Key(4, 6): {
            ProjectorError e{};
            if (mStrobe->GetProjectorErrors(&e) == 0) memcpy(w.w1, &e, sizeof *w.w1);
            else CLogger::Print("Error: Dozire projector request failed.\n");
            break;
        }
        case Key(4, 9): {
            const unsigned long long r = mStrobe->SpecialFn(4, 0, 0, 0);
            *w.w1 = Low(r);
            *w.w2 = High(r);
            break;
        }
        default: break;
    }
}
