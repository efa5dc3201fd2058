// "radez-audio" as far as the voice trigger needs it: the service owns the
// audio framework controller, the capture path's drivers and the low-power
// path's nodes ('pdm0' into 'in0 ', which paces into 'vt0 '), installs the voice trigger's callback on 'vt0 ' (property
// 106, from "radez-voicetrigger" only: it is a function the firmware will
// call) and answers property 109. Everything else it does not have yet
// answers "not found", as the row did before the service existed.
#pragma once
#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/shim_channel.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/client_info.h"
#include "alwayson/audio/framework/property_table.h"
#include "alwayson/audio/nodes/data_callback.h"
#include "alwayson/audio/nodes/pdm_node.h"
#include "alwayson/audio/nodes/timer_io.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/qel_service.h"

class CorvaneRadezAudioQelService : public QelService {
public:
    static constexpr uint32_t kCallbackProperty = 106;
    static constexpr uint32_t kAudioConfigProperty = 109;

    CorvaneRadezAudioQelService();

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* argument) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;

    af::AFCntl& controller() { return mCntl; }
    af::CorvaneRadezDataCallback& voiceNode() { return mVt0; }

private:
    static constexpr af::StreamFormat kMono{0x50434D4C, 16000, 1, 2};
    static constexpr uint32_t kStagingFrames = 1600;

    // The requester is the voice-trigger service itself.
    static bool fromVoiceTrigger(uint64_t client);

    uint32_t mNodeKeys[4] = {};
    void* mNodeValues[4] = {};
    uint32_t mLoopKeys[2] = {};
    void* mLoopValues[2] = {};
    af::KeyTable mNodes, mLoops;
    af::PropertyStore<16> mCntlProperties;
    af::AFCntl mCntl{&mCntlProperties, &Qel_get_current_timestamp};
    af::Node* mNone[1] = {};
    af::NodeList mEmpty{mNone, 0};
    af::Node* mUpStore[1] = {};
    af::Node* mDownStore[1] = {};
    af::NodeList mVtUp{mUpStore, 1}, mIn0Down{mDownStore, 1};
    af::ClientInfo mNoClients{nullptr, 0};
    af::PropertyStore<24> mVtProperties, mIn0Properties;
    af::CorvaneRadezDataCallback mVt0;
    uint16_t mStaging[kStagingFrames] = {};
    af::CorvaneRadezAudioTimerIO mIn0;

    // The capture path: its register blocks, drivers, receive shim and node.
    af::SoCBusHandler mClockBlock{0x23D200000ull, 0x80000};
    af::SoCBusHandler mPowerBlock{0x23D280000ull, 0x70028};
    af::SoCBusHandler mAudioConfigBlock{0x24A800000ull, 0x308};
    // The controller's block ends where the shim's stream channel begins.
    af::SoCBusHandler mPdmcBlock{0x24AA3C000ull, 0x1000};
    af::SoCBusHandler mDecimatorBlocks[5] = {{0x24A85C000ull, 0x1400}, {0x24A860000ull, 0x1400},
                                             {0x24A864000ull, 0x1400}, {0x24A868000ull, 0x1400},
                                             {0x24A86C000ull, 0x1400}};
    af::PdmPathDrivers mDrivers;
    af::ZIVMutex mShimLock;
    af::ShimChannelNVXZ5540 mRxShim;
    af::Node* mPdmDownStore[1] = {};
    af::NodeList mPdmDown{mPdmDownStore, 1};
    af::Node* mIn0UpStore[1] = {};
    af::NodeList mIn0Up{mIn0UpStore, 1};
    af::PropertyStore<24> mPdmProperties;
    af::CorvaneRadezAudioPDMNode mPdm0;
};
