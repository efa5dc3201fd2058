// 'pdm0': the source of the low-power audio path. It runs the microphones'
// clock and data path through the PDM stream and reads the decimated
// 16-bit samples out of the receive shim when 'in0 ' pulls. Low-power
// clients ('lpai', 'lai ') take the clock at 'pw1 ' and data at 'runn';
// high-power clients ('hawk', 'hpai', 'ldcm') only move the microphone
// clock to the high-power configuration.
#pragma once
#include "alwayson/audio/drivers/pdm_stream.h"
#include "alwayson/audio/drivers/shim_channel.h"
#include "alwayson/audio/framework/transport_node.h"
#include "alwayson/audio/nodes/pdm_paths.h"

namespace af {

enum PdmNodeProperty : uint32_t {
    kPdmLowPowerConfig = 200,
    kPdmHighPowerConfig = 201,
    kPdmDefaultFilter = 210,
    // Fixed when the graph is built: 202 zero, 203 the high-power
    // configuration's third word ('I2Sm' when it is 0), 205 the upstream
    // channel count, at most the five microphones.
    kPdmGraphWord = 202,
    kPdmHighPowerRoute = 203,
    kPdmInputChannels = 205,
};

// Property 200's block (626 bytes); this node reads the source, the
// frequency, the per-decimator polarity and phase, the filter block and the
// settle table.
struct __attribute__((packed)) PdmLowPowerConfig {
    uint32_t reserved0;
    uint32_t clockSource;
    uint32_t pdmFrequency;
    uint8_t reserved12[12];
    uint8_t polarity[5];
    uint8_t phase[5];
    uint8_t filter[496];
    PdmSettleTable settle;
    uint8_t blocks207to209[72];
};
static_assert(sizeof(PdmLowPowerConfig) == 626);

struct PdmHighPowerConfig {
    uint32_t clockSource;
    uint32_t pdmFrequency;
    uint32_t word8;
};

class CorvaneRadezAudioPDMNode : public TransportNode,
                                 private PdmClockHooks,
                                 private PdmDataHooks,
                                 private PdmInputHooks {
public:
    // The graph's store for 'pdm0': room for what it carries and five more.
    using Properties = PropertyStore<28>;
    static constexpr uint32_t kPllReferenceHz = 24000000;
    static constexpr uint32_t kBurst = 4;

    CorvaneRadezAudioPDMNode(PropertyTable* properties, ClientInfo* clients, NodeList* upstream, NodeList* downstream,
                             StreamFormat downstreamFormat, PDMStream& stream, ShimChannelNVXZ5540& shim);

    uint32_t _requestStateChange(uint32_t client, uint32_t state, bool* pending) override;
    uint32_t _inputFramesAvailable(bool* flag) override;
    uint32_t _readInputFrames(void* buffer, uint32_t frames, uint64_t* timestamp, uint64_t* position) override;
    void setChannelMask(uint32_t mask) { mChannelMask = mask; }
    const PdmPaths& paths() const { return mPaths; }
    const PdmClockPolicy& policy() const { return mPolicy; }

protected:
    uint32_t _setProperty(uint32_t id, const void* data, size_t size) override;
    uint32_t _handleEvent(uint32_t type, const void* payload, size_t size) override;

private:
    uint32_t doCfgClk(uint32_t source, uint64_t hz) override;
    uint32_t doEnableClk(bool enable) override;
    uint32_t doCfgData() override;
    uint32_t doEnableData(bool enable) override;
    uint32_t bytesAvailable(uint32_t& bytes) override;
    uint32_t readBytes(void* buffer, uint32_t& bytes) override;
    uint32_t frameBytes() const { return mDownstreamFormat.channels * mDownstreamFormat.bytesPerSample; }
    uint64_t now() const;
    void refreshPathConfig();

    PDMStream& mPdmStream;
    ShimChannelNVXZ5540& mRxShim;
    PdmLowPowerConfig mLowPowerConfig{};
    bool mHasLowPowerConfig = false;
    PdmHighPowerConfig mHighPowerConfig{fourcc("xi0 "), 2400000, fourcc("main")};
    alignas(4) uint8_t mDefaultFilter[496] = {};
    // Aligned copies of the packed block's filter and settle table.
    alignas(4) uint8_t mLowPowerFilter[496] = {};
    PdmSettleTable mSettle{};
    uint32_t mChannelMask = 0x1F;
    PdmPathConfig mPathConfig{};
    PdmClockPolicy mPolicy;
    PdmPaths mPaths;
    bool mClockRunning = false;
};

}  // namespace af
