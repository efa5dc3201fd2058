// CImageCaptureCoreRidez: the capture filter on this hardware generation.
// It supplies which front-end interrupt sources a channel listens to and
// their handlers (interrupt context: they stamp times, record status words
// and signal the task, nothing more), masking and unmasking them as
// streaming starts and stops, the devices a channel installs, the
// sensor-interface go and unarm, and the front end's busy polls.
//
// A member of a multi-camera wrapper forwards Cmd and the acknowledgements
// to its wrapper, so that all members' commands run on the wrapper's task.
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/frame/capture/capture_core.h"
#include "framework/buffers/buffer_pool.h"

class CConfigDrv;
class CImageCaptureMultiCamWrapper;
class CRPCClient;

class CImageCaptureCoreRidez : public CImageCaptureCore {
public:
    static constexpr uint32_t kSourceAxi = 1, kSourceSif0 = 2, kSourceDmaChain = 23, kSourceSrcDone = 61,
                              kSourceSifDma0 = 66, kSourceFepDma0 = 77;
    static constexpr uint32_t kAxiErrorBits = 0x1EF3F, kSifErrorBits = 0xCE0;
    static constexpr uint32_t kSifFrameStart = 1u << 2, kSifBit4 = 1u << 4, kSifFrameEnd = 1u << 3,
                              kSifUnarmed = 1u << 8, kSifGo2 = 1u << 9;
    static constexpr uint32_t kDestinationFep0 = 0x21C, kDestinationSif0 = 0x217;
    static constexpr uint64_t kBusyRegister = 0x22B800710ull, kDestinationRegister = 0x22B800718ull;
    static constexpr uint64_t kFrontEndBase = 0x22B800000ull, kGoRegister0 = 0x308;

    CImageCaptureCoreRidez(const char* name, CObject* parent, int priority, unsigned long channel,
                           CImageCaptureMultiCamWrapper* wrapper, bool runNow);
    ~CImageCaptureCoreRidez() override;

    int Cmd(sCIOObjectCmd* cmd, int timeout) override;
    void CmdDeferringRequest() override;
    void CmdAcknowledge() override;
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int SignalProcessor(volatile unsigned long* sem) override;
    void Info() const override;

    // Interrupt handlers (user data: the filter).
    static void AxiErrorISR(void* user, uint32_t status, uint32_t source);
    static void SensorInterfaceISR(void* user, uint32_t status, uint32_t source);
    static void SifDMAISR(void* user, uint32_t status, uint32_t source);
    static void FepDMAISR(void* user, uint32_t status, uint32_t source);
    static void SrcDoneISR(void* user, uint32_t status, uint32_t source);
    static void DmaChainOverFlowISR(void* user, uint32_t status, uint32_t source);
    static void MIPIInterruptCallback(void* user, uint32_t, uint32_t status);
    // The depth projector's strobe line (platform line 14): its time, then
    // the filter's task reads the fault.
    static int RtosStrobeISR(void* user);
    uint32_t StrobeLineHandle() const { return mRtosStrobeHandle; }
    uint64_t StrobeInterruptTimeUs() const { return mZuririIntTime; }
    // Side-band output and input k (0-4), sources 9 + 2k and 8 + 2k.
    static constexpr uint32_t kSideBands = 5, kSourceSideBandIn0 = 8, kSourceSideBandOut0 = 9;
    static void SideBandOutISR(void* user, uint32_t k, uint32_t status);
    static void SideBandInISR(void* user, uint32_t k, uint32_t status);
    uint64_t SdpData() const { return mSdpData; }
    uint32_t SideBandSyncCount() const { return mSideBandSyncCount.load(); }
    uint32_t SideBandOutHandle(uint32_t k) const { return k < kSideBands ? mHandleSideBandOut[k] : 0; }
    uint32_t SideBandInHandle(uint32_t k) const { return k < kSideBands ? mHandleSideBandIn[k] : 0; }

    // The sensor interface's thumbnail and pixel-path output DMAs, taken
    // from it when first asked (null without an interface).
    CDMADrv* GetThumbOutputDMA();
    CDMADrv* GetFEPOutputDMA();
    // The projector's power-on time (microseconds); a frame whose projector
    // came on less than 40 ms less one frame ago waits out the rest. The
    // pause in microseconds (0 for none).
    void ProjectorInitTimeSet(uint64_t us) { mProjectorInitUs = us; }
    // A replayed frame's go in place of the interface's: paced by the
    // replay's frame-rate override (else the frame's period), in whole
    // milliseconds; the memory input DMA's source routed to the pixel path
    // and the interface and started; the frame's rising sync raised. True
    // when the go was taken.
    bool ReplayFrameTrigger();
    // A split frame's second half (on sigReplaySifr, once its first half
    // was read): bank 1 of the memory input enabled and its source started.
    void ReplayTriggerSIFRFrame() override;
    bool ReplaySplitForced() const override { return ForcedSifr(); }
    CBuffer* ReplaySplitBuffer() override;
    bool ReplayInputDone(uint32_t status);
    // This generation's memory sources of a recorded raw format index.
    uint32_t InputSourceGet(uint32_t kind) const override {
        return kind == 1 || kind == 3 ? 34 : kind >= 4 && kind <= 8 ? 0 : 255;
    }
    void RawImageProcessSizeSetup(const sCImageSensorConfig* config, const hostmeta::sRecordView& rec) override;
    std::atomic<uint32_t> mReplayInputPending{0};
    uint64_t CheckProjectorInitTime(uint64_t nowUs);

    uint32_t CollectDMA() const { return mIntCollectDMA.load(); }
    uint32_t CollectedDMA() const { return mIntCollectedDMA.load(); }
    void CollectDMASet(uint32_t expected) { mIntCollectDMA.store(expected); }
    uint32_t SifHandle() const { return mHandleSif; }
    // Where a time-of-flight frame's record goes in `b`, the buffer its side
    // band filled: at the stream's metadata offset, behind the sensor's
    // values, when `b` holds it whole; null otherwise.
    static uint8_t* TofRecordAt(CBuffer* b, const sSensorStreamInfo* info);

    void InstallDevices() override;
    void InterruptsRegister() override;
    void InterruptsControl(bool mask, int sif) override;
    void InterruptsUnregister() override;
    void InterruptsUnregisterSideband() override;
    uint32_t CheckBusySource() override;
    uint32_t CheckDestinations(uint32_t polls) override;
    bool SensorInterfaceGo(int sif) override;
    // The second go of a split frame, at its second go point: the source
    // again, its second bank the other way round.
    bool SensorInterfaceGo2(int sif);
    void SensorInterfaceUnArm(bool keep) override;
    uint32_t RawHeightGet(uint32_t h) const override;
    uint32_t IsSifrFrameDisableInDMA() const override;
    uint32_t RawBufferRequest(bool request) override;
    // The raw output is the interface's whole input.
    void SetOutputSize(const sCImageSensorConfig* config, uint16_t width, uint16_t height) override;
    // Bytes a raw line takes in the stream's format (packed, compressed).
    static uint32_t RawLineBytes(uint32_t width, uint32_t pixelFormat, uint32_t packType, bool compressed);
    CBuffer* RawBufferCurrent() const { return mRawBufferCurrent; }
    void CaptureDataStop(bool keep) override;
    void RawBuffersDrop() override;
    // One view a frame of a raw buffer's second half, where a two-readout
    // stream writes its second readout ("RawProxy", with the compression
    // layout of the stream's pool), and of the pixel path's ("FEPProxy").
    void InitSifrBuffer() override;
    CBuffer* SifrRawBuffer() const { return mSifrRawBuffer; }
    CBuffer* FepSplitBuffer() const { return mFepSplitBuffer; }
    const CBufferPoolProxy* FepProxy() const { return mFepProxy; }
    bool SifrSplitGoPending() const { return mSifrSplitGoPending != 0; }
    // The high-resolution path's thumbnail of the frame armed last.
    CBuffer* ThumbBuffer() const { return mThumbBuffer; }
    // Up in streaming modes 1 and 2 (automatic), always (mode 1), or
    // never; none while the statistics unit reads from memory or a replay
    // runs.
    void DMAChainSetup() override;

protected:
    // A member of a group issues the frames its wrapper decides.
    bool FrameIssued() override;
    int FrameMasterMark() const override;

private:
    CBuffer* RawBufferTake(bool request);
    void RawTooSmall(uint64_t capacity, uint64_t need) const;
    CBuffer* RawBufferFromPorts();
    bool ForcedSifr() const;
    bool FrameAsksSeparateSifr() const;
    bool SifrRegionFits();
    void FepSplitTake();
    void FepBankArm(CDMADrv* dma, CBuffer* b, uint32_t width);
    const CBufferPool::sCompressBufferConfig* CompressionOf(const CBuffer* b) const;
    void FepBufferRequest();
    bool SetupSifrRawBuffer();
    void SifrBankArm(bool on, const CBufferPool::sCompressBufferConfig* raw);
    // A split frame's high-resolution path (capture_thumbnail.cpp): its
    // thumbnail armed and the phase pixel map set, else the path off.
    void ThumbnailStep();
    bool ThumbnailRequest(const sMetaData& m);
    void ThumbnailOff();
    void PdmSetup();
    CBuffer* mThumbBuffer = nullptr;
    bool mThumbOn = false;
    void RawRouting();
    void Complete();
    void BandwidthUpdate();
    uint32_t FepIndex() const;
    void SideBandInterruptsRegister(CConfigDrv* cfg);
    void InterruptsRegisterFrontEnd(CConfigDrv* cfg);
    void InterruptsUnregisterFrontEnd(CConfigDrv* cfg);
    void StrobeInterruptRegister();
    void StrobeInterruptUnregister();
    void StrobeInterruptServe();
    void EmitterInterruptRegister();
    void EmitterInterruptUnregister();
    void EmitterFaultServe();
    void EmitterFaultNotify(CRPCClient& rpc);
    void SdpDataProcess();
    void SideBandErrorReport();
    void SideBandFrameArm();
    void SideBandArmNote(const void* buffer);
    bool NonImageBufferRequest(uint32_t size);
    bool SplitPdDecimated() const;
    void SplitPdFrameRecord(sMetaData* m) const;
    void TofSideBandArm();
    const uint8_t* TofSideBandValues() const;
    uint8_t* TofRecordPlace() const;

    CImageCaptureMultiCamWrapper* mWrapper;
    bool mOwnSif = false;
    uint32_t mHandleAxi = 0, mHandleSif = 0, mHandleSifDma = 0, mHandleFepDma = 0, mHandleSrcDone = 0,
             mHandleDmaChain = 0;
    uint32_t mRtosStrobeHandle = 0;
    uint32_t mVavevoInterruptEnabled = 0;  // all bits set while the emitter's fault line is enabled
    volatile uint64_t mZuririIntTime = 0;
    std::atomic<uint32_t> mIntCollectDMA{0}, mIntCollectedDMA{0};
    std::atomic<uint32_t> mSrcDonePending{0};
    uint16_t mRawStride = 0;
    CBuffer* mRawBufferCurrent = nullptr;  // the one armed last, retained once
    uint32_t mRawPayload = 0;              // the bytes its DMA writes
    void RawWrittenMark();
    CBufferPoolProxy* mRawProxy = nullptr;
    CBufferPoolProxy* mFepProxy = nullptr;
    volatile uint64_t mTSifBit4 = 0;
    uint32_t mHandleSideBandIn[kSideBands] = {}, mHandleSideBandOut[kSideBands] = {};
    std::atomic<uint32_t> mSideBandInStatus[kSideBands] = {}, mSideBandOutStatus[kSideBands] = {};
    volatile uint64_t mSideBandInTime[kSideBands] = {}, mSideBandOutTime[kSideBands] = {};
    volatile uint64_t mSdpData = 0, mSdpIntStatus = 0, mSdpTimeUs = 0;  // the last packet, its status and time
    volatile uint64_t mSdpTime = 0;                                     // the packet's time code
    bool mTofSideBandArmed = false;                                     // the raw buffer takes this frame's side band
    std::atomic<uint32_t> mSideBandSyncCount{0};
    uint64_t mProjectorInitUs = 0;
    CDMADrv* mFepDma = nullptr;
};
