// The host's exposure bias and the suspension of the exposure loop. While
// AE runs a new bias is simply the bias; while it is suspended the frozen
// exposure keeps the bias it was frozen with and the ratio of the new one
// to it is what the suspended path applies.
#include "camera/algorithms/ae/ae_core.h"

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
