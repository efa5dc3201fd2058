// The time-of-flight emitter's fault line: enabled at the start for an
// illuminator whose driver takes interrupts, withdrawn at the stop. A
// fault tells the host what the emitter and its supply report (error
// notifications 12-15) and acknowledges the line, which would otherwise
// stay raised.
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/strobe_kinds.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

using capture_strobe::kKindTof;
// The emitter's safety states that warrant a report: soft and hard bricked.
constexpr uint32_t kSoftBricked = 2, kHardBricked = 3;
enum : uint32_t { kNoticeErrors = 12, kNoticeStatusLow = 13, kNoticeStatusHigh = 14, kNoticeSupply = 15 };

}  // namespace

void CImageCaptureCoreRidez::EmitterInterruptRegister() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (mVavevoInterruptEnabled || !mStrobe || !sc) return;
    if (mStrobe->GetLEDType() != kKindTof || !mStrobe->ISRReady()) return;
    // Marked only when the line took the semaphore: the stop withdraws
    // what was enabled.
    if (sc->VavevoInterruptCtrl(true, mSig[sigVavevoInterrupt])) mVavevoInterruptEnabled = ~0u;
}

void CImageCaptureCoreRidez::EmitterInterruptUnregister() {
    if (!mVavevoInterruptEnabled) return;
    if (CSystemConfigurator* sc = CSystemConfigurator::instance) {
        sc->VavevoIntEventClear();
        sc->VavevoInterruptCtrl(false, mSig[sigVavevoInterrupt]);
    }
    mVavevoInterruptEnabled = 0;
}

void CImageCaptureCoreRidez::EmitterFaultServe() {
    CRPCClient* rpc = CRPCClient::instance;
    const uint32_t state = mStrobe ? mStrobe->GetProjectorStatus() : 0;  // the emitter's own
    if (rpc && (state == kSoftBricked || state == kHardBricked)) EmitterFaultNotify(*rpc);
    if (CSystemConfigurator* sc = CSystemConfigurator::instance) sc->VavevoIntEventClear();
}

void CImageCaptureCoreRidez::EmitterFaultNotify(CRPCClient& rpc) {
    const auto ch = static_cast<uint32_t>(mChannel);
    ProjectorError e{};
    uint32_t errors = 0;
    if (mStrobe->GetProjectorErrors(&e) == 0) {
        memcpy(&errors, &e, sizeof errors);
        rpc.ErrorNotification(kNoticeErrors, errors, ch);
    } else {
        CLogger::Print("Notify Vavevo Error: Dozire projector fault request failed.\n");
    }
    const unsigned long long status = mStrobe->SpecialFn(4, 0, 0, 0);
    rpc.ErrorNotification(kNoticeStatusLow, static_cast<uint32_t>(status), ch);
    rpc.ErrorNotification(kNoticeStatusHigh, static_cast<uint32_t>(status >> 32), ch);
    unsigned int supply = 0;
    CPowerSupply* ps = CPowerSupply::instance;
    if (ps && ps->MiscOutputParamGet(ePowerParamFaults, &supply)) rpc.ErrorNotification(kNoticeSupply, supply, ch);
    else CLogger::Print("Notify Vavevo Error: Vovo projector fault request failed.\n");
}
