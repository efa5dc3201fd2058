// "radez-audio": the audio service. It owns the audio framework controller
// and the low-power capture path ('pdm0' into 'in0 ', which paces into the
// host's mailbox 'mbx0' and the voice trigger's 'vt0 '), and the DSP path
// 'hpai' powers ('apsr', 'lacd' loading the image 'lpfw' holds), maps the
// hub's life cycle onto the framework's, keeps the service properties
// 100-110 in the controller's table, forwards framework command packets
// (32), suspends and resumes (39, 279) and turns the host's power
// notifications into 'pwch' broadcasts to every node.
#pragma once
#include "alwayson/audio/app/driver_info_node.h"
#include "alwayson/audio/app/dsp_path_client.h"
#include "alwayson/audio/app/ulka_devices.h"
#include "alwayson/audio/app/firmware_asset.h"
#include "alwayson/audio/app/local_interface.h"
#include "alwayson/audio/app/lp_audio_input.h"
#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/shim_channel.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/drivers/mca_drivers.h"
#include "alwayson/audio/drivers/ulka_platform.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/client_info.h"
#include "alwayson/audio/framework/property_table.h"
#include "alwayson/audio/nodes/data_callback.h"
#include "alwayson/audio/nodes/history_buffer.h"
#include "alwayson/audio/nodes/mailbox.h"
#include "alwayson/audio/nodes/pdm_node.h"
#include "alwayson/audio/nodes/timer_io.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/qel_service.h"

class Cntl : public QelService, private af::MailboxOutput {
public:
    static constexpr uint32_t kCallbackProperty = 106;
    static constexpr uint32_t kFrameworkCommand = 32, kSuspendResume = 39;
    static constexpr uint32_t kProcIdAP = 0x61702020;  // 'ap  '
    static constexpr uint32_t kPowerStateOff = 0, kPowerStateOn = 1;
    static constexpr char kVersion[] = "19.11";
    static constexpr char kBoardName[] = "tabrik4";

    Cntl();

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* argument) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) override;
    uint32_t command279(uint32_t value, uint64_t, uint64_t) override;

    af::AFCntl& controller() { return mCntl; }
    af::CorvaneRadezDataCallback& voiceNode() { return mVt0; }
    af::CorvaneRadezAudioMailbox& mailboxNode() { return mMbx0; }

private:
    // Five microphones of 16-bit samples at 16 kHz.
    static constexpr af::StreamFormat kDefaultFormat{0x50434D4C, 16000, 5, 2};
    static constexpr uint32_t kStagingFrames = 1600, kMaxChannels = 5;
    static constexpr uint64_t kHistoryElementBytes = 128, kHistoryElements = 2500;

    void sendLive(uint64_t timestamp, const void* record, uint32_t length) override;
    uint32_t sendHistory(const Segment* segments, uint32_t count) override;
    static void setCaptureMask(void* context, uint32_t mask);
    static af::ChannelPaths channelPaths(Cntl* self);

    // The requester is the voice-trigger service itself.
    static bool fromVoiceTrigger(uint64_t client);
    void defineProperties();
    uint32_t frameworkCommand(const void* in, uint64_t inLength, void* out, QelAnswerLength* length);
    uint32_t suspend(uint32_t value) { return mLocal.suspendBroadcast(value == 0 ? 1 : 0); }
    // The controller's own properties (10-13) share the table with 100-110.
    bool inServiceTable(uint32_t id) { return mCntlProperties.lookup(id) != nullptr; }

    static constexpr uint32_t kNodeCapacity = 16;
    uint32_t mNodeKeys[kNodeCapacity] = {};
    void* mNodeValues[kNodeCapacity] = {};
    uint32_t mLoopKeys[2] = {};
    void* mLoopValues[2] = {};
    af::KeyTable mNodes, mLoops;
    af::PropertyStore<16> mCntlProperties;
    af::AFCntl mCntl{&mCntlProperties, &Qel_get_current_timestamp};
    LocalInterface mLocal{&mCntl};
    uint32_t mDebug = 0;
    char mBoardName[16] = {};
    char mIdentification[60] = {};
    af::Node* mNone[1] = {};
    af::NodeList mEmpty{mNone, 0};
    af::Node* mUpStore[1] = {};
    af::Node* mMbxUpStore[1] = {};
    af::Node* mDownStore[2] = {};
    af::NodeList mVtUp{mUpStore, 1}, mMbxUp{mMbxUpStore, 1}, mIn0Down{mDownStore, 2};
    af::ClientInfo mNoClients{nullptr, 0};
    // The low-power inputs: 'lpai' for the host, 'lai ' behind the voice trigger.
    static constexpr uint32_t kBothInputs[2] = {af::fourcc("lpai"), af::fourcc("lai ")};
    static constexpr uint32_t kVoiceInput[1] = {af::fourcc("lai ")};
    // The DSP path's client: the device nodes and the microphones' clock.
    static constexpr uint32_t kPdmClientIds[5] = {af::fourcc("hpai"), af::fourcc("lpai"), af::fourcc("lai "),
                                                  af::fourcc("ldcm"), af::fourcc("hawk")};
    static constexpr uint32_t kDspClients[3] = {af::fourcc("hpai"), af::fourcc("ldcm"), af::fourcc("hawk")};
    static constexpr uint32_t kHpai[1] = {af::fourcc("hpai")}, kLdcm[1] = {af::fourcc("ldcm")},
                              kHawk[1] = {af::fourcc("hawk")};
    af::ClientInfo mPdmClients{kPdmClientIds, 5}, mIn0Clients{kBothInputs, 2}, mMbxClients{kBothInputs, 2},
        mVtClients{kVoiceInput, 1}, mApsrClients{kDspClients, 3}, mLacdClients{kDspClients, 3}, mHpdcClients{kHpai, 1},
        mLddcClients{kLdcm, 1}, mHkdcClients{kHawk, 1};
    // The host keeps every microphone; the voice trigger hears the first.
    af::ChannelSelector mMailboxPath{10, 10, 0x1F}, mVoicePath{10, 2, 0x1};
    af::LPAudioInput mLpai, mLai;
    af::DriverInfoNode mDriverInfo;
    // The DSP's firmware: room for the largest image, the built-in one copied in at init.
    static constexpr size_t kFirmwareCapacity = 65536;
    alignas(8) uint8_t mFirmwareStorage[kFirmwareCapacity] = {};
    af::NuvexAudioFirmwareAsset mLpfw{af::fourcc("lpfw"), mFirmwareStorage, kFirmwareCapacity};
    af::CorvaneRadezDataCallback::Properties mVtProperties;
    af::CorvaneRadezAudioTimerIO::Properties mIn0Properties;
    af::CorvaneRadezAudioMailbox::Properties mMbxProperties;
    af::CorvaneRadezDataCallback mVt0;
    uint16_t mStaging[kStagingFrames * kMaxChannels] = {};
    af::CorvaneRadezAudioTimerIO mIn0;
    uint8_t mHistoryStorage[kHistoryElementBytes * kHistoryElements] = {};
    af::CorvaneRadezAudioLocalCircularBuffer mHistory{mHistoryStorage, kHistoryElementBytes, kHistoryElements,
                                                      &mMailboxPath};
    af::CorvaneRadezAudioMailbox mMbx0;

    // The capture path: its register blocks, drivers, receive shim and node.
    af::SoCBusHandler mClockBlock{0x23D200000ull, 0x80000};
    af::SoCBusHandler mPowerBlock{0x23D280000ull, 0x70028};
    af::SoCBusHandler mAudioConfigBlock{0x24A800000ull, 0x308};
    // The controller's block ends where the shim's stream channel begins.
    af::SoCBusHandler mPdmcBlock{0x24AA3C000ull, 0x1000};
    af::SoCBusHandler mDecimatorBlocks[5] = {{0x24A85C000ull, 0x1400},
                                             {0x24A860000ull, 0x1400},
                                             {0x24A864000ull, 0x1400},
                                             {0x24A868000ull, 0x1400},
                                             {0x24A86C000ull, 0x1400}};
    af::PdmPathDrivers mDrivers;
    af::UlkaPlatform mUlka{mClockBlock, mPowerBlock, mDrivers.plla(), mDrivers.pllf()};
    af::McaDrivers mMca{
        mClockBlock, mPowerBlock,
        af::McaClockRoots{mDrivers.xi0(), mDrivers.plla(), mDrivers.pllf(), mDrivers.dvn0(), mUlka.lpck()}};
    // Register-data room of the DSP's loader, and the mute words in its memory.
    static constexpr uint64_t kUlkaHeap = 4096, kGainWord = 0x1201B8, kRampWord = 0x110388;
    static constexpr unsigned kMuteSwitchEntry = 19;  // of the board's pin table
    af::PMGRSource mApsr{af::fourcc("apsr"), &mApsrClients, mUlka.ashm(), af::fourcc("pw1 "), true};
    af::UlkaMuteControlDevice mLacd{af::fourcc("lacd"),
                                    &mLacdClients,
                                    mLpfw,
                                    mUlka.audioControl(),
                                    uint32_t(kUlkaHeap),  // 204: the parameter block's first word
                                    kUlkaHeap,
                                    kGainWord,
                                    kRampWord,
                                    af::fourcc("pw1 "),
                                    &mUlka.compositeConfig(),
                                    sizeof(af::UlkaCompositeConnectConfig)};
    af::UlkaDataControlDevice mHpdc{af::fourcc("hpdc"), &mHpdcClients, mUlka.firstDataControl(),
                                    af::UlkaPlatform::kFirstConfig, af::fourcc("pwrd")};
    af::UlkaDataControlDevice mLddc{af::fourcc("lddc"), &mLddcClients, mUlka.secondDataControl(),
                                    af::UlkaPlatform::kSecondConfig, af::fourcc("pwrd")};
    af::UlkaDataControlDevice mHkdc{af::fourcc("hkdc"), &mHkdcClients, mUlka.thirdDataControl(),
                                    af::UlkaPlatform::kThirdConfig, af::fourcc("pwrd")};
    // Each DSP client: the power source, the DSP, the microphones' clock and its data path; down in reverse.
    static constexpr uint32_t kHpaiUp[4] = {af::fourcc("apsr"), af::fourcc("lacd"), af::fourcc("pdm0"),
                                            af::fourcc("hpdc")};
    static constexpr uint32_t kHpaiDown[4] = {af::fourcc("hpdc"), af::fourcc("pdm0"), af::fourcc("lacd"),
                                              af::fourcc("apsr")};
    static constexpr uint32_t kLdcmUp[4] = {af::fourcc("apsr"), af::fourcc("lacd"), af::fourcc("pdm0"),
                                            af::fourcc("lddc")};
    static constexpr uint32_t kLdcmDown[4] = {af::fourcc("lddc"), af::fourcc("pdm0"), af::fourcc("lacd"),
                                              af::fourcc("apsr")};
    static constexpr uint32_t kHawkUp[4] = {af::fourcc("apsr"), af::fourcc("lacd"), af::fourcc("pdm0"),
                                            af::fourcc("hkdc")};
    static constexpr uint32_t kHawkDown[4] = {af::fourcc("hkdc"), af::fourcc("pdm0"), af::fourcc("lacd"),
                                              af::fourcc("apsr")};
    af::DspPathClient mHpai{af::fourcc("hpai"), kHpaiUp, kHpaiDown, 4};
    af::DspPathClient mLdcm{af::fourcc("ldcm"), kLdcmUp, kLdcmDown, 4};
    af::DspPathClient mHawk{af::fourcc("hawk"), kHawkUp, kHawkDown, 4};
    af::ZIVMutex mShimLock;
    af::ShimChannelNVXZ5540 mRxShim;
    af::Node* mPdmDownStore[1] = {};
    af::NodeList mPdmDown{mPdmDownStore, 1};
    af::Node* mIn0UpStore[1] = {};
    af::NodeList mIn0Up{mIn0UpStore, 1};
    af::CorvaneRadezAudioPDMNode::Properties mPdmProperties;
    af::CorvaneRadezAudioPDMNode mPdm0;
};
