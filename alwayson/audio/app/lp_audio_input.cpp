#include "alwayson/audio/app/lp_audio_input.h"

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/node.h"
#include "alwayson/audio/framework/power_state.h"

namespace af {

namespace {

// The bits of `bits` renumbered as positions among the set bits of
// `mask`: a wide frame carries only the mask's channels, in order.
uint32_t positionsWithin(uint32_t bits, uint32_t mask) {
    uint32_t out = 0, k = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        if (!(mask >> i & 1)) continue;
        if (bits >> i & 1) out |= 1u << k;
        ++k;
    }
    return out;
}

constexpr uint32_t kPdm0 = fourcc("pdm0"), kIn0 = fourcc("in0 "), kMbx0 = fourcc("mbx0"), kVt0 = fourcc("vt0 ");

}  // namespace

LPAudioInput::LPAudioInput(uint32_t id, uint32_t flag, StreamFormat format, const uint32_t* up, const uint32_t* down,
                           uint32_t count, ChannelPaths paths)
    : SequenceClientMgr(&mStore, &mSequence.nodes, &mSequence.sequences), mFormat(format), mPaths(paths) {
    mSequence.init(up, down, count);
    setClientIdentity(id);
    defineProperty(kFlagProperty, flag);
    defineExternal(kChannelControlProperty, &mControl, sizeof mControl);
    defineExternal(kFormatProperty, &mFormat, sizeof mFormat, kReadOnly);
}

uint32_t LPAudioInput::_setProperty(uint32_t id, const void* data, size_t size) {
    if (id != kChannelControlProperty) return SequenceClientMgr::_setProperty(id, data, size);
    if (!data || size < sizeof(RadezChannelControl))
        return AF_COND_FAIL(!(sizeof(RadezChannelControl) > inPropertyDataSize), kBadArgument);
    RadezChannelControl control;
    __builtin_memcpy(&control, data, sizeof control);
    if (uint32_t status = _setChannelControl(&control))
        return AF_EXP_FAIL("_setChannelControl(reinterpret_cast<const RadezChannelControl*>(inPropertyData))", status);
    return SequenceClientMgr::_setProperty(id, &control, sizeof control);
}

uint32_t LPAudioInput::setFormat(uint32_t node, uint32_t id, const StreamFormat& format, const char* what) {
    Node* target = mProvider ? mProvider->findNode(node) : nullptr;
    uint32_t status = target ? target->setProperty(id, &format, sizeof format) : kInternal;
    if (status != kOk)
        logLine(__FILE__, __LINE__, "exp \"%s\" fail, %s(), ln %d, stat %#x", what, "_setChannelControl", __LINE__,
                status);
    return status;
}

// The selectors are built before anything changes: a control they refuse
// leaves the formats, the selectors and the capture mask as they were.
uint32_t LPAudioInput::_setChannelControl(const RadezChannelControl* control) {
    uint32_t mask = control->enabled & control->available;
    // The path has five microphones and nothing carries a frame of none.
    if (mask == 0 || (mask & ~kMicrophones)) return AF_COND_FAIL(mask within the microphones, kBadArgument);
    uint32_t channels = uint32_t(__builtin_popcount(mask));
    uint32_t vtMask = control->voiceTrigger & mask, hostMask = control->host & mask;
    ChannelSelector host, voice;
    uint32_t status =
        host.init(2 * channels, 2 * uint32_t(__builtin_popcount(hostMask)), positionsWithin(hostMask, mask));
    if (status == kOk)
        status = voice.init(2 * channels, 2 * uint32_t(__builtin_popcount(vtMask)), positionsWithin(vtMask, mask));
    if (status != kOk) return AF_COND_FAIL(channelSelectorInit, status);

    Node* pdm = mProvider ? mProvider->findNode(kPdm0) : nullptr;
    StreamFormat format{};
    uint32_t size = sizeof format;
    status = pdm ? mProvider->getNodeProperty(kPdm0, kDownstreamFormatProperty, &format, &size) : kInternal;
    if (status != kOk || size != sizeof format)
        return AF_COND_FAIL(pdm0.getProperty(kDownstreamFormatProperty), status ? status : kInternal);
    // The capture's channels are fixed when its data starts: new frame
    // sizes under running data would split every frame.
    uint32_t state = 0;
    if (mProvider->getNodeProperty32(kPdm0, kPropPowerState, &state) == kOk && state != AudioNodeState2::kIdle)
        return AF_COND_FAIL(pdm0 idle, kBusy);
    if (mPaths.setCaptureMask) mPaths.setCaptureMask(mPaths.context, mask);
    format.channels = channels;
    static constexpr struct {
        uint32_t node, id;
        const char* what;
    } kWide[] = {
        {kPdm0, kUpstreamFormatProperty,
         "pdm0.setProperty(TNProperties::kUpstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kPdm0, kDownstreamFormatProperty,
         "pdm0.setProperty(TNProperties::kDownstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kIn0, kUpstreamFormatProperty,
         "in0.setProperty(TNProperties::kUpstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kIn0, kDownstreamFormatProperty,
         "in0.setProperty(TNProperties::kDownstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kMbx0, kUpstreamFormatProperty,
         "mbx0.setProperty(TNProperties::kUpstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kMbx0, kDownstreamFormatProperty,
         "mbx0.setProperty(TNProperties::kDownstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
        {kVt0, kUpstreamFormatProperty,
         "vt0.setProperty(TNProperties::kUpstreamFormatProperty, &streamDescription, streamDescriptionSize)"},
    };
    for (const auto& w : kWide)
        if ((status = setFormat(w.node, w.id, format, w.what)) != kOk) return status;
    format.channels = uint32_t(__builtin_popcount(vtMask));
    status = setFormat(
        kVt0, kDownstreamFormatProperty, format,
        "vt0.setProperty(TNProperties::kDownstreamFormatProperty, &streamDescription, streamDescriptionSize)");
    if (status != kOk) return status;
    if (mPaths.mailbox) *mPaths.mailbox = host;
    if (mPaths.voice) *mPaths.voice = voice;
    return kOk;
}

}  // namespace af
