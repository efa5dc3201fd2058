// The stream controller of this hardware generation, "MSC":
// CDSControllerBase > CDSControllerRilo > CDSControllerRidez. Its
// constructor makes the system configurator "MSCSysConfigurator" and the
// real-time resource manager "MSCResourceMgr", the ISP engine, and runs
// the base's common initialisation, then the dual-channel machine and the
// image flow.
#pragma once
#include <stdint.h>

#include "camera/control/controller/ds_controller_rilo.h"

class CSystemConfiguratorRidez;
class CIspRTResourceManagerRidez;
class CImageFlowRidez;
class CSensorTuningParam;
class CVideoBufferPoolDynamicDummy;
class CIspEngineSanityCheckRidez;
class CVektClient;
struct sDSCCmd;

class CDSControllerRidez : public CDSControllerRilo {
public:
    // This generation's switch (ds_controller_ridez_cmd.cpp): its rows,
    // then the Rilo layer's for every other id.
    int ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                       bool internal) override;
    // The lens-motion ring (endpoint 3) for the lens controller's motion reader.
    int LensMotionRingSet(uint64_t address);
    CDSControllerRidez(const char* name, CObject* parent, int priority, bool flag, CBufferPoolDynamicManager* manager,
                       uint64_t channels, bool printEnabled, bool unitTest);
    ~CDSControllerRidez() override;
    // The back end's filters come from the image flow; without one only
    // the state is kept.
    int ProcessBackEndInit() override;
    int ProcessBackEndDeInit() override;
    static CDSControllerRidez* ControllerCreate(const char* name, CObject* parent, int priority, bool flag,
                                                CBufferPoolDynamicManager* manager, uint64_t channels,
                                                bool printEnabled, bool unitTest);

    // False when the board could not be configured (the controller works
    // without the configurator's services).
    bool Configured() const { return mConfigurator != nullptr; }
    CSystemConfiguratorRidez* Configurator() const { return mConfigurator; }
    CIspRTResourceManagerRidez* ResourceManager() const { return mResourceManager; }
    // The ISP engine's request slots on `platform` (20 of them reserved).
    static uint32_t EngineSlots(uint32_t platform);
    static constexpr uint32_t kEngineReserved = 20;

    // The image flow's part (ds_controller_ridez_flow.cpp).
    int Setup(uint32_t mask) override;
    int TearDown(uint32_t mask) override;
    bool ChannelSensorPresent(uint64_t ch) override;
    int ChannelHardwareSetup(uint64_t ch) override;
    int ChannelSetup(uint64_t ch) override;
    int ChannelTearDown(uint64_t ch) override;
    // After a channel's stop: the configurator's hook once none streams.
    void PostCameraStopConfig(sDSCChannelInfo* info) override;
    CImageFlowRidez* Flow() const { return mFlow; }
    // The multi-camera enable that came before the sessions
    // (ds_controller_ridez_rows.cpp): the channel joins or leaves the
    // controller's session and, from the second member, its group.
    int OldMultiCamEnable(sDSCChannelInfo& r, bool enable);
    // The generic request to the user agent (ds_controller_ridez_generic.cpp).
    int GenericRequest(sDSCChannelInfo& r, sDSCCmd& c);

    // This generation's channel choices (ds_controller_ridez_channel.cpp).
    int DetermineFlowType(sDSCChannelInfo* info) override;
    int UpdateDecimationConfig(uint64_t ch);
    uint64_t LocalStreamingBufferCountGet(sDSCChannelInfo* info, bool shared, uint64_t* fepCount, uint64_t* extraCount,
                                          uint64_t* sifrCount) override;
    bool BackEndInitialised() const { return mBackEndInitialised; }
    void SensorInterfacesConfig(sDSCChannelInfo* info) override;
    // One synchronised session of a single channel pair (the depth camera
    // not counting) shares one temporal-filter set, whatever the channel.
    bool ShouldEnableSharedCTFPool(const sDSCChannelInfo* info) override;
    int FEStatPipeInit(uint64_t ch, uint32_t mode, CAlgoControlFEStat* stat) override;
    int ProcWindowRegionSet(uint64_t ch, uint32_t configIndex) override;
    void VisionResizeDefaults(const sDSCChannelInfo& r);
    int RawReprocessConfigurationUpdate(sDSCChannelInfo* info, const uint8_t* meta, uint64_t bytes,
                                        bool force) override;
    // A host data file by its type (ds_controller_ridez_files.cpp).
    int ProcessDataFile(sDSCChannelInfo* info, const sCIspCmdChDataFileLoad* file) override;
    int ProjectorSerialFile(sDSCChannelInfo* info, const sCIspCmdChDataFileLoad* file);
    int ProjectorParamsFile(sDSCChannelInfo* info, const sCIspCmdChDataFileLoad* file);
    int DepthCalibrationFile(const sCIspCmdChDataFileLoad* file);
    // The persistent-file commands' message (`length` bytes): saved from or
    // loaded into the lens controller's AF-assist record.
    int PersistFile(sDSCChannelInfo* info, uint8_t* message, uint32_t length, bool save) override;
    int PerformDiagnosis(sDSCChannelInfo* info, uint32_t mode, uint32_t word) override;
    // The ISP clock level for the streaming channels (ds_controller_ridez_clock.cpp).
    void PipelineFrequencyRequest(sDSCChannelInfo* info) override;
    static uint32_t BackEndClock(uint64_t rate, bool* over);
    static uint32_t PipelineClockLevel(uint64_t total, uint32_t* hz, bool* over);

    CBuffer* GeneralProcessDescriptorTake() override;
    uint32_t StripProcessingFrameCount() const override;

    // This generation's property groups in front of the Rilo layer's
    // (ds_controller_ridez_props.cpp).
    int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) override;
    int PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) override;
    static constexpr uint32_t kHijackEntries = 4;
    uint32_t HijackWbg(uint32_t k) const { return k < kHijackEntries ? mHijackWbg[k] : 0; }
    uint32_t HijackGain(uint32_t k) const { return k < kHijackEntries ? mHijackGain[k] : 0; }

protected:
    // The phase-detection correction's raw (pools 20 and 22) and the
    // focus-pixel data (pool 23) of the configuration being selected.
    void ConfigurationRecordTaken(sDSCChannelInfo* info, const uint8_t* cfg) override;
    CLensController* LensController() override;
    int MotionRingReset() override;
    CPDEProc* DepthProc() override;
    CDepthProcTof* DepthProcTof() override;
    int FlowBind(uint64_t ch) override;
    int FlowUnbind(uint64_t ch) override;
    int FlowBindSink(uint64_t ch) override;
    int FlowUnbindSink(uint64_t ch) override;

private:
    bool GroupPropertyWrite(uint64_t ch, uint32_t property, uint32_t value);
    void DebugPropertyWrite(uint32_t property, uint32_t value);
    void HijackPropertyWrite(uint32_t property, uint32_t value);
    void FaceBufferPoolConfigure(uint64_t ch);
    uint32_t mHijackWbg[kHijackEntries] = {}, mHijackGain[kHijackEntries] = {};
    void AttachFlow(int priority);
    void DetachFlow();
    void GenerationDefaults();
    static uint32_t FlowConnectionOf(const sDSCChannelInfo& info);
    // The detection filter's metadata size (the channel pools' buffers).
    uint32_t FlowFDBufferOutputSize() override;
    static uint32_t FlowTypeOf(const sDSCChannelInfo& info, CSensorTuningParam* t);
    void GenerationPoolsCreate(sDSCChannelInfo* info);
    void GenerationPoolsDelete(sDSCChannelInfo* info);
    void BackEndPoolsCreate();
    void BackEndPoolsDelete();
    struct sLinkedBuffers;
    uint16_t GenericRequestLink(sDSCCmd& c, uint32_t n, sLinkedBuffers& out);
    int GenericRequestPost(sDSCChannelInfo& r, uint32_t n, const sLinkedBuffers& linked, uint16_t& flags);
    CBufferPoolStatic* mGenProIODescr = nullptr;
    CBufferPoolStatic* mGenProcInfo = nullptr;
    CVideoBufferPoolDynamicDummy* mVideoDummy = nullptr;
    CIspEngineSanityCheckRidez* mSanityCheck = nullptr;
    CVektClient* mVektClient = nullptr;
    CImageFlowRidez* mFlow = nullptr;
    CSensorTuningParam* mDefaultTuning = nullptr;
    bool mBackEndInitialised = false;
    CSystemConfiguratorRidez* mConfigurator = nullptr;
    CIspRTResourceManagerRidez* mResourceManager = nullptr;
};
