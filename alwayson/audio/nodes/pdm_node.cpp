#include "alwayson/audio/nodes/pdm_node.h"

#include <string.h>

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

namespace {

constexpr uint8_t kDecimatorInputs[5] = {2, 2, 3, 3, 4};
constexpr uint32_t kPowerChange = fourcc("pwch"), kApplicationProcessor = fourcc("ap  ");

}  // namespace

CorvaneRadezAudioPDMNode::CorvaneRadezAudioPDMNode(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                                                   NodeList* downstream, StreamFormat downstreamFormat,
                                                   PDMStream& stream, ShimChannelNVXZ5540& shim)
    : TransportNode(properties, clients, upstream, downstreamFormat, downstream, downstreamFormat),
      mPdmStream(stream),
      mRxShim(shim),
      mPolicy(*this, fourcc("pdm0")),
      mPaths(mPolicy, *this, fourcc("pdm0"), mPathConfig) {
    setTransportIdentity(fourcc("pdm0"), fourcc("audn"), 0);
    defineExternal(kPdmLowPowerConfig, &mLowPowerConfig, sizeof mLowPowerConfig);
    defineExternal(kPdmHighPowerConfig, &mHighPowerConfig, sizeof mHighPowerConfig);
    defineExternal(kPdmDefaultFilter, mDefaultFilter, sizeof mDefaultFilter);
    defineProperty(kPdmGraphWord, 0);
    defineProperty(kPdmHighPowerRoute, mHighPowerConfig.word8 ? mHighPowerConfig.word8 : fourcc("I2Sm"));
    defineProperty(kPdmInputChannels, mUpstreamFormat.channels < 5 ? mUpstreamFormat.channels : 5);
    refreshPathConfig();
}

void CorvaneRadezAudioPDMNode::refreshPathConfig() {
    mPathConfig.settle = mHasLowPowerConfig ? &mSettle : nullptr;
    mPathConfig.lowPowerHz = mHasLowPowerConfig ? mLowPowerConfig.pdmFrequency : 0;
    mPathConfig.highPowerSource = mHighPowerConfig.clockSource;
    mPathConfig.highPowerHz = mHighPowerConfig.pdmFrequency;
    mPathConfig.sampleRate = mDownstreamFormat.sampleRate;
}

uint64_t CorvaneRadezAudioPDMNode::now() const { return mProvider ? mProvider->timestamp() : 0; }

uint32_t CorvaneRadezAudioPDMNode::doCfgClk(uint32_t source, uint64_t hz) {
    if (source == kPdmClockOff || hz == 0) return kOk;
    PdmClockConfig cfg = source == kPdmClockCrystal
                             ? PdmClockConfig{kPdmClockCrystal, 1, {uint32_t(hz), 0}}
                             : PdmClockConfig{fourcc("plla"), 2, {kPllReferenceHz, uint32_t(hz)}};
    uint32_t status = mPdmStream.configClk(cfg);
    if (status) return AF_COND_FAIL(mPdmStream.configClk(clkCfg), status);
    return kOk;
}

uint32_t CorvaneRadezAudioPDMNode::doEnableClk(bool enable) {
    if (enable) mClockRunning = true;
    uint32_t status = mPdmStream.enableClk(enable);
    if (status == kOk && !enable) mClockRunning = false;
    return status;
}

uint32_t CorvaneRadezAudioPDMNode::doCfgData() {
    const bool lowPowerFilter = mHasLowPowerConfig && mPolicy.current().hz == mLowPowerConfig.pdmFrequency;
    PdmDataConfig data{};
    data.decimatorMask = mChannelMask & 0x1F;
    data.bitsPerSample = uint8_t(mDownstreamFormat.bytesPerSample * 8);
    data.burst = kBurst;
    data.filter = reinterpret_cast<const DecimatorFilterConfig*>(lowPowerFilter ? mLowPowerFilter : mDefaultFilter);
    for (uint32_t i = 0; i < 5; i++) {
        if (mHasLowPowerConfig) data.channels[i] = {mLowPowerConfig.polarity[i], mLowPowerConfig.phase[i]};
        data.microphones[i] = kDecimatorInputs[i];
    }
    ShimConfig shimCfg{4, uint8_t(mDownstreamFormat.bytesPerSample * 8)};
    uint32_t status;
    if (mRxShim.isConfigSet() && (status = mRxShim.clearConfig())) return AF_COND_FAIL(mRxShim.clearConfig(), status);
    if ((status = mRxShim.setConfig(&shimCfg, sizeof shimCfg)))
        return AF_COND_FAIL(mRxShim.setConfig(&shimCfg, sizeof(shimCfg)), status);
    if ((status = mRxShim.configure())) return AF_COND_FAIL(mRxShim.configure(), status);
    if ((status = mPdmStream.configData(data))) return AF_COND_FAIL(mPdmStream.configData(pdmDataCfg), status);
    uint64_t ratio = 0;
    if ((status = mPdmStream.getDecimatorRatio(ratio)))
        return AF_COND_FAIL(mPdmStream.getDecimatorRatio(decimatorRatio), status);
    uint64_t rate = ratio ? mPolicy.current().hz / ratio : 0;
    if (rate != mDownstreamFormat.sampleRate)
        return AF_COND_FAIL(!(mDownstreamDesc.mSampleRate != freq / decimatorRatio), kNotPermitted);
    return kOk;
}

uint32_t CorvaneRadezAudioPDMNode::doEnableData(bool enable) {
    uint32_t status;
    if (enable) {
        if ((status = mRxShim.reset())) return AF_COND_FAIL(mRxShim.reset(), status);
        if ((status = mRxShim.enable(true))) return AF_COND_FAIL(mRxShim.enable(true), status);
        if ((status = mPdmStream.enableData(true))) return AF_COND_FAIL(mPdmStream.enableData(true), status);
        return kOk;
    }
    if ((status = mRxShim.enable(false))) return AF_COND_FAIL(mRxShim.enable(false), status);
    if ((status = mPdmStream.enableData(false))) return AF_COND_FAIL(mPdmStream.enableData(false), status);
    return kOk;
}

uint32_t CorvaneRadezAudioPDMNode::bytesAvailable(uint32_t& bytes) {
    GuardLock guard(mRxShim.lock());
    return mRxShim.bytesAvailable(bytes);
}

uint32_t CorvaneRadezAudioPDMNode::readBytes(void* buffer, uint32_t& bytes) {
    GuardLock guard(mRxShim.lock());
    uint32_t status = mRxShim.readData(buffer, bytes);
    if (status) return AF_COND_FAIL(mRxShim.readData(inBuf, &inBytes), status);
    return kOk;
}

uint32_t CorvaneRadezAudioPDMNode::_requestStateChange(uint32_t client, uint32_t state, bool* pending) {
    AudioNodeState2 from = mClientInfo ? mClientInfo->GetClientRequestedState(client) : AudioNodeState2();
    uint32_t status = mPaths.clientStep(client, from, AudioNodeState2(state), now());
    if (status) return AF_COND_FAIL(clientStep, status);
    return TransportNode::_requestStateChange(client, state, pending);
}

uint32_t CorvaneRadezAudioPDMNode::_inputFramesAvailable(bool* flag) {
    if (flag) *flag = false;
    return mPaths.framesAvailable(*this, frameBytes());
}

uint32_t CorvaneRadezAudioPDMNode::_readInputFrames(void* buffer, uint32_t frames, uint64_t* timestamp,
                                                    uint64_t* position) {
    uint32_t status = mPaths.readFrames(*this, buffer, frames, frameBytes());
    _advancePosition(frames, timestamp, position);
    return status;
}

uint32_t CorvaneRadezAudioPDMNode::_setProperty(uint32_t id, const void* data, size_t size) {
    if (!data) return AF_COND_FAIL(!((inPropertyData == __null)), kUnsupported);
    // The configuration blocks are taken whole: every field is read later.
    if (id == kPdmLowPowerConfig || id == kPdmHighPowerConfig || id == kPdmDefaultFilter) {
        size_t want = id == kPdmLowPowerConfig    ? sizeof mLowPowerConfig
                      : id == kPdmHighPowerConfig ? sizeof mHighPowerConfig
                                                  : sizeof mDefaultFilter;
        if (size != want) return AF_COND_FAIL(inPropertyDataSize != sizeof(config), kBadArgument);
    }
    if (id == kPdmHighPowerConfig) {
        memcpy(&mHighPowerConfig, data, sizeof mHighPowerConfig);
        refreshPathConfig();
        logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> HPClkCfg=Src:%c%c%c%c,Freq:%d", AF_FOURCC_ARGS(fourcc("pdm0")),
                AF_FOURCC_ARGS(mHighPowerConfig.clockSource), int(mHighPowerConfig.pdmFrequency));
        return kOk;
    }
    if (id == kPdmDefaultFilter) {
        memcpy(mDefaultFilter, data, sizeof mDefaultFilter);
        return kOk;
    }
    if (id == kPdmLowPowerConfig) {
        memcpy(&mLowPowerConfig, data, sizeof mLowPowerConfig);
        memcpy(mLowPowerFilter, mLowPowerConfig.filter, sizeof mLowPowerFilter);
        memcpy(&mSettle, static_cast<const uint8_t*>(data) + 530, sizeof mSettle);
        mHasLowPowerConfig = true;
        refreshPathConfig();
        logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> LPClkCfg=Src:%c%c%c%c,Freq:%d", AF_FOURCC_ARGS(fourcc("pdm0")),
                AF_FOURCC_ARGS(mLowPowerConfig.clockSource), int(mLowPowerConfig.pdmFrequency));
        return mPolicy.setClkCfg(PdmClockPolicy::kLowPower, mLowPowerConfig.clockSource, mLowPowerConfig.pdmFrequency);
    }
    return TransportNode::_setProperty(id, data, size);
}

uint32_t CorvaneRadezAudioPDMNode::_handleEvent(uint32_t type, const void* payload, size_t size) {
    if (type != kPowerChange || !payload || size < 8) return kOk;
    uint32_t processor, state;
    memcpy(&processor, payload, 4);
    memcpy(&state, static_cast<const uint8_t*>(payload) + 4, 4);
    if (processor != kApplicationProcessor || state > 1) return kOk;
    logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> %s notification. Prev AP state %d", AF_FOURCC_ARGS(fourcc("pdm0")),
            state ? "wake" : "sleep", int(mPolicy.apAwake()));
    return mPolicy.setApPowerState(state == 1);
}

}  // namespace af
