/*
 * Turns clients' power steps into clock and data switching, and hides the microphones' settling
 * time from readers. clientStep picks one of three counted enables, and counted lets the
 * underlying action through for the first user and the last. A high-power switch may stop and
 * restart a running low-power path without touching its counts. Starting data sets discard_, which
 * framesAvailable works off by draining the channel; until it reaches 0, readFrames answers with
 * zeros.
 */
#include "alwayson/audio/nodes/pdm_paths.h"

#include <string.h>

namespace af {

// The action runs before the count moves, so a failure returns its status with the count
// unchanged. With two users the count goes 0 to 1 (action), 1 to 2, 2 to 1, then 1 to 0 (action).
// An off call at 0 is refused, which keeps the count from going negative.
template <typename Action>
uint32_t PdmPaths::counted(int32_t& count, bool on, const char* condition, Action action) {
    if (!on && count <= 0) {
        logLine(__FILE__, __LINE__, "cond \"%s\" fail, stat %#x", condition, unsigned(kNotPermitted));
        return kNotPermitted;
    }
    if (on ? count == 0 : count == 1)
        if (uint32_t status = action(on)) return status;
    count += on ? 1 : -1;
    return kOk;
}

uint32_t PdmPaths::enableLpClk(bool on, uint64_t nowUs) {
    return counted(lpCount_, on, "!(mIsLpClkEnabled < 0)", [&](bool e) { return policy_.enableClk(e, nowUs); });
}

uint32_t PdmPaths::enableHpClk(bool on, uint64_t nowUs) {
    return counted(hpCount_, on, "!(mIsHpClkEnabled < 0)", [&](bool e) {
        return e ? setHPClkCfg(config_.highPowerSource, config_.highPowerHz, nowUs)
                 : setHPClkCfg(kPdmClockOff, 0, nowUs);
    });
}

uint32_t PdmPaths::enableData(bool on, uint64_t nowUs) {
    return counted(dataCount_, on, "!(mIsDataEnabled < 0)", [&](bool e) { return enableDataNoRefCount(e, nowUs); });
}

// Looks only at the direction and the state entered, so a step that jumps over a state also misses
// that state's enable. Coming down, data stops on entering kPowered, before the clock stops on
// entering kPower0.
uint32_t PdmPaths::clientStep(uint32_t client, AudioNodeState2 from, AudioNodeState2 to, uint64_t nowUs) {
    bool up = from < to;
    uint32_t state = to.value();
    if (client == fourcc("hawk") || client == fourcc("hpai") || client == fourcc("ldcm")) {
        if (up && state == AudioNodeState2::kPowered) return enableHpClk(true, nowUs);
        if (!up && state == AudioNodeState2::kPower1) return enableHpClk(false, nowUs);
        return kOk;
    }
    if (up && state == AudioNodeState2::kRunning) return enableData(true, nowUs);
    if (up && state == AudioNodeState2::kPower1) return enableLpClk(true, nowUs);
    if (!up && state == AudioNodeState2::kPowered) return enableData(false, nowUs);
    if (!up && state == AudioNodeState2::kPower0) return enableLpClk(false, nowUs);
    return kOk;
}

uint32_t PdmPaths::enableDataNoRefCount(bool on, uint64_t nowUs) {
    if (!on) return data_.doEnableData(false);
    if (uint32_t status = data_.doCfgData()) return AF_COND_FAIL(_doCfgData(), status);
    if (uint32_t status = data_.doEnableData(true)) return AF_COND_FAIL(_doEnableData(true), status);
    // If the clock's start is not earlier than nowUs, elapsed counts as 0; the unsigned difference
    // would otherwise wrap to a huge value and nothing would be dropped.
    uint64_t started = policy_.enableTimeUs();
    discard_ = config_.settle
                   ? pdmSettleDiscard(*config_.settle, nowUs > started ? nowUs - started : 0, config_.sampleRate)
                   : 0;
    return kOk;
}

uint32_t PdmPaths::setHPClkCfg(uint32_t source, uint64_t hz, uint64_t nowUs) {
    bool lpOn = lpClkEnabled(), dataOn = dataEnabled();
    // The low-power path is paused only if it is configured, its clock is on and the rates differ.
    // The pause uses uncounted calls, so each user's later off call still balances.
    bool restore = config_.settle && config_.lowPowerHz != config_.highPowerHz && lpOn;
    if (restore) {
        logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> Disable LP Path", AF_FOURCC_ARGS(nodeId_));
        if (dataOn)
            if (uint32_t status = enableDataNoRefCount(false, nowUs))
                return AF_COND_FAIL(_enableDataNoRefCount(false), status);
        if (uint32_t status = policy_.enableClk(false, nowUs)) return AF_COND_FAIL(_enableClkNoRefCount(false), status);
    }
    // Going on, the configuration is set before the clock is enabled; going off, the order is
    // reversed.
    if (source != kPdmClockOff) {
        if (uint32_t status = policy_.setClkCfg(PdmClockPolicy::kHighPower, source, hz))
            return AF_COND_FAIL(
                mPdmNode->mClkPolicy.setClkCfg(PDMAudioNodeBase::PDMClkPolicy::kHighPower, inSrc, inFreq), status);
        if (uint32_t status = policy_.enableClk(true, nowUs))
            return AF_COND_FAIL(mPdmNode->mClkPolicy.enableClk(true), status);
    } else {
        if (uint32_t status = policy_.enableClk(false, nowUs))
            return AF_COND_FAIL(mPdmNode->mClkPolicy.enableClk(false), status);
        if (uint32_t status = policy_.setClkCfg(PdmClockPolicy::kHighPower, kPdmClockOff, hz))
            return AF_COND_FAIL(
                mPdmNode->mClkPolicy.setClkCfg(PDMAudioNodeBase::PDMClkPolicy::kHighPower, inSrc, inFreq), status);
    }
    if (restore) {
        logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> Re-Enable LP Path", AF_FOURCC_ARGS(nodeId_));
        if (uint32_t status = policy_.enableClk(true, nowUs)) return AF_COND_FAIL(_enableClkNoRefCount(true), status);
        // Data comes back after its clock, and this call works out discard_ afresh.
        if (dataOn)
            if (uint32_t status = enableDataNoRefCount(true, nowUs))
                return AF_COND_FAIL(_enableDataNoRefCount(true), status);
    }
    return kOk;
}

uint32_t PdmPaths::framesAvailable(PdmInputHooks& input, uint32_t frameBytes) {
    uint32_t bytes = 0;
    if (uint32_t status = input.bytesAvailable(bytes)) {
        AF_COND_FAIL(_doGetInputBytesAvail(byteCount), status);
        bytes = 0;
    }
    uint32_t frames = frameBytes ? bytes / frameBytes : 0;
    if (discard_ == 0) return frames;
    // With 500 to discard and 320 held, this call drops 320 and returns 0; with 320 held again,
    // the next drops 180 and returns 140.
    uint32_t n = discard_ < frames ? discard_ : frames;
    discard_ -= n;
    uint8_t scratch[256];
    // chunk carries the request in and the count read out. A failed or empty read ends the loop,
    // so it cannot spin on a drained channel.
    for (uint64_t left = uint64_t(n) * frameBytes; left > 0;) {
        uint32_t chunk = left < sizeof scratch ? uint32_t(left) : uint32_t(sizeof scratch);
        if (input.readBytes(scratch, chunk) || chunk == 0) break;
        left -= chunk < left ? chunk : left;
    }
    return frames - n;
}

uint32_t PdmPaths::readFrames(PdmInputHooks& input, void* buffer, uint32_t frames, uint32_t frameBytes) {
    uint32_t wanted = frames * frameBytes;
    // While zeros are handed out, got stays equal to wanted, so the shortage check below passes.
    uint32_t got = wanted;
    if (discard_ == 0) {
        if (uint32_t status = input.readBytes(buffer, got))
            return AF_COND_FAIL(_doReadInputBytes(inBuffer, byteCount), status);
    } else {
        memset(buffer, 0, wanted);
    }
    if (got < wanted) {
        logLine(__FILE__, __LINE__, "%s::%s failed to read enough bytes from shim. Wanted: %d got %d\n",
                "PDMAudioNodeBase", "_readInputFrames", int(wanted), int(got));
        return kOverrun;
    }
    return kOk;
}

}  // namespace af
