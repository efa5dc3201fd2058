// The host's exposure bias and the suspension of the exposure loop. While
// AE runs a new bias is simply the bias; while it is suspended the frozen
// exposure keeps the bias it was frozen with and the ratio of the new one
// to it is what the suspended path applies.
#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {

void CAEAFE::SetExposureBias(uint16_t bias, uint32_t arg, bool autoSuspend) {
    exposureBiasRequest = bias;
    exposureBiasArg = arg;
    SetExposureBiasInternal(bias);
    if (autoSuspend) biasPending = false;
}

void CAEAFE::SetExposureBiasInternal(uint16_t bias) {
    recomputeRequest = true;
    if (aeSuspended) {
        biasPending = true;
        if (bias != exposureBias) {
            exposureBias = bias;
            const uint32_t held = exposureBiasHeld > 1 ? exposureBiasHeld : 1;
            exposureBiasRatio = static_cast<uint32_t>(static_cast<uint64_t>(bias) * kUnit / held);
        }
        return;
    }
    if (bias != exposureBias) {
        exposureBias = exposureBiasHeld = bias;
        exposureBiasRatio = kUnit;
    }
}

// The EIT to hold is the applied frame's when its record is not older than
// the exposure last sent; otherwise a later frame gives it.
void CAEAFE::SetAESuspendState(bool suspend) {
    if (!suspend) {
        aeSuspended = false;
        suspendEIT = 0;
        suspendPending = false;
        suspendRatio = kUnit;
        manualPending = false;
        // The host may have set the exposure meanwhile (a manual one through
        // image capture): the next step sends the whole exposure, never a
        // gain over the host's integration.
        recomputeRequest = true;
        return;
    }
    aeSuspended = true;
    const sAEMetaData* applied = aeInput ? aeInput->applied : nullptr;
    if (applied && static_cast<int16_t>(static_cast<uint16_t>(applied->frameCounter - curCounter)) >= 0) {
        suspendEIT = applied->currentEIT;
        suspendRatio = brightnessRatio;
    } else {
        suspendPending = true;
    }
}

}  // namespace aecore

namespace aecore {
namespace {
constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";
}  // namespace

// A suspension taken before its frame arrived resolves on the frame that
// carries the last sent exposure; until then a bias waits.
void CAEAFE::SuspendedPath() {
    const sAEMetaData& applied = *aeInput->applied;
    bool hold = false;
    if (suspendPending) {
        if (curCounter == applied.frameCounter) {
            suspendEIT = applied.currentEIT;
            suspendPending = false;
            suspendRatio = brightnessRatio;
        } else {
            hold = true;
        }
    }
    if (biasPending && manualPending && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: both exposure bias and manual are set. Undefined use case!", Name());
    curExpParams.updateFlags = 0;
    if (!hold && biasPending) ApplyBiasToFrozen();
    if (manualPending) ManualPath();
    isStable = true;
    brightAtLimit = darkAtLimit = false;
}

void CAEAFE::ApplyBiasToFrozen() {
    uint64_t e = suspendEIT * exposureBiasRatio >> 8;
    if (evMinusEnable && evMinusFactor) e = ((suspendEIT * exposureBiasRatio) & ~0xFFull) / evMinusFactor;
    const uint64_t hi = (maxIntegration * maxHighAGC >> 8) * gainCapRemainder >> 8;
    if (e > hi) e = hi;
    if (e < minExposure) e = minExposure;
    SetParamsToMeetTargetEIT(e, 4, &curExpParams);
    // A frozen EIT of 0 has no ratio to scale: the held one stays.
    if (suspendEIT)
        brightnessRatio =
            static_cast<uint32_t>(static_cast<double>(e) / static_cast<double>(suspendEIT) * suspendRatio);
    curExpParams.currentEIT = ComputeEIT(curExpParams, evMinusFactor);
    curExpParams.updateFlags |= kFlagsFull;
    biasPending = false;
}

}  // namespace aecore
