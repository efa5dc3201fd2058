// CMotionCaptureRadez "MotionCaptureRadez": the camera's end of the four
// ring pairs the host lays to the always-on processor. Its task runs the
// motion commands, drains the incoming rings of endpoints 0-2 (motion
// samples, relayed control-bus replies, proximity) and posts one pool
// buffer per sample to every output. Requests that expect a reply (motion
// rate, relayed bus transfers, proximity subscriptions) run on the caller's
// thread: they write their packet, then wait for the drain to match the
// reply by its sequence and signal them. Endpoint 3's ring belongs to the
// lens controller's motion reader; here it only marks that the last five
// outputs go quiet.
//
// The three incoming rings share interrupt line 103: one handler serves
// them all, each ring's handler acknowledging and signalling its drain.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "camera/foundation/records/motion_meta.h"
#include "camera/hardware/motion/radez_packets.h"
#include "framework/active/io_object.h"
#include "framework/core/ruz_lock.h"
#include "ziv/timer.h"

class CIOPRingBuffer;

enum eCIspCmdRadezIspEndpointType : uint32_t {
    CISP_CMD_EBRIXISP_ENDPOINT_TYPE_MOTIONDATA = 0,
    CISP_CMD_EBRIXISP_ENDPOINT_TYPE_CONTROL = 1,
    ENDPOINT_ZURIRI = 2,
    CISP_CMD_EBRIXISP_ENDPOINT_TYPE_LENSMOTION = 3,
    kRadezEndpoints = 4,
};

enum eZuririCmd : uint32_t {
    kZovaroReportSub = 0,
    kZovaroReportUnsub = 1,
    kDetectionModeSub = 2,
    kDetectionModeUnsub = 3
};

class CMotionCaptureBase : public CFilter {
public:
    enum eOpcode : uint32_t {
        kOpStartCapture = 0,
        kOpStopCapture,
        kOpPropertyWrite,
        kOpPropertyRead,
        kOpAccelerateSet,
        kOpRingBufferSet,
        kOpRingBufferReset,
        kOpRateSet,
        kOpRateGet,
        kOpPostPause,
    };

    CMotionCaptureBase(const char* name, CObject* parent, int priority, unsigned long outputs);
    ~CMotionCaptureBase() override;

    virtual int SendI2CReadMsgToRadez(uint32_t, uint32_t, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
    virtual int SendI2CWriteMsgToRadez(uint32_t, uint32_t, uint8_t, uint16_t, uint8_t, const uint8_t*) { return 0; }
    virtual int ZovaroReportSubscribe() { return 0; }
    virtual int ZovaroReportUnsubscribe() { return 0; }
    virtual int DetectionModeSubscribe() { return 0; }
    virtual int DetectionModeUnsubscribe() { return 0; }
    virtual int SetMotionDataRate(uint32_t*) { return 0; }
    virtual int GetMotionDataRate(uint32_t*) { return 0; }

    // The command facades: each waits until the task ran it; -1 when not posted.
    int StartCapture() { return Post(kOpStartCapture, {}); }
    int StopCapture() { return Post(kOpStopCapture, {}); }
    virtual int PropertyWrite(uint32_t id, uint32_t value) { return Post(kOpPropertyWrite, {id, value}); }
    int PropertyRead(uint32_t id, uint32_t* value);
    int AccelerateSet(uint64_t time, int32_t x, int32_t y, int32_t z) {
        return Post(kOpAccelerateSet,
                    {time, static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
    }
    int RadezRingBufferSet(uint64_t readAddress, uint32_t readLength, uint64_t writeAddress, uint32_t writeLength,
                           uint64_t doorbellAddress, uint32_t doorbellValue, uint32_t endpoint) {
        return Post(kOpRingBufferSet,
                    {readAddress, readLength, writeAddress, writeLength, doorbellAddress, doorbellValue, endpoint});
    }
    int RadezRingBufferReset() { return Post(kOpRingBufferReset, {}); }
    int motionDataRateSet(uint32_t* rate);
    int motionDataRateGet(uint32_t* rate);
    int MotionDataPostPause() { return Post(kOpPostPause, {1}); }
    int MotionDataPostUnpause() { return Post(kOpPostPause, {0}); }
    static uint32_t GetRadezIspInt() { return kRadezInterrupt; }

    static constexpr uint32_t kRadezInterrupt = 103;
    static CMotionCaptureBase* pInstance;

protected:
    // A command's record: the task's result, then up to seven arguments.
    struct sArgs {
        int32_t result;
        uint32_t pad;
        uint64_t arg[7];
    };
    static_assert(sizeof(sArgs) <= kRuzMsgCmdPayloadBytes);
    int Post(uint32_t opcode, std::initializer_list<uint64_t> args, sArgs* back = nullptr);

private:
    uint64_t mFacadeCounter = 0;
};

class CMotionCaptureRadez : public CMotionCaptureBase {
public:
    static constexpr uint32_t kRelayEndpoint = CISP_CMD_EBRIXISP_ENDPOINT_TYPE_CONTROL;
    static constexpr uint32_t kStackWords = 4096;
    static constexpr uint32_t kReceiveBytes = 256;
    static constexpr uint32_t kRelayDataBytes = 280;
    static constexpr uint64_t kNoMotionUs = 3000000;
    static constexpr uint64_t kAckRegister = 0x22B40098Cull;
    static constexpr uint32_t kAckValue = 0x80;
    static constexpr uint32_t kExtraOutputs = 5;
    static constexpr uint32_t kMaxOutputs = 16;
    // The task's extra wait objects: one per drained endpoint, then the timer.
    enum eSignal : uint32_t { kSigMotion = 0, kSigControl, kSigZuriri, kSigTimer, kSignals };
    enum eRequest : uint32_t { kReqRateSet = 0, kReqRateGet, kReqRelayRead, kReqRelayWrite, kReqZuriri, kRequests };

    CMotionCaptureRadez(const char* name, CObject* parent, int priority, unsigned long outputs,
                        bool initedWriteRinbBuffer);
    ~CMotionCaptureRadez() override;
    using CObject::Info;
    void Info() const override;

    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

    int SendI2CReadMsgToRadez(uint32_t selector, uint32_t bus, uint8_t address, uint16_t reg, uint8_t count,
                              uint8_t* out) override;
    int SendI2CWriteMsgToRadez(uint32_t selector, uint32_t bus, uint8_t address, uint16_t reg, uint8_t count,
                               const uint8_t* data) override;
    int ZovaroReportSubscribe() override { return SendZuririCmdToRadez(kZovaroReportSub); }
    int ZovaroReportUnsubscribe() override { return SendZuririCmdToRadez(kZovaroReportUnsub); }
    int DetectionModeSubscribe() override { return SendZuririCmdToRadez(kDetectionModeSub); }
    int DetectionModeUnsubscribe() override { return SendZuririCmdToRadez(kDetectionModeUnsub); }
    int SetMotionDataRate(uint32_t* rate) override;
    int GetMotionDataRate(uint32_t* rate) override;
    int PropertyWrite(uint32_t id, uint32_t value) override;
    int SendZuririCmdToRadez(uint32_t command);
    int SendZuririSignalToZovaro(uint8_t a, uint8_t b, uint32_t c);

    bool validEndpoint(uint32_t type) const { return type < kRadezEndpoints && mWriter[type] != nullptr; }
    // The shared handler of line 103 (the interrupt's entry, also for tests).
    static int RingInterrupt(void* self);

    // The statistics Info prints.
    struct sStats {
        float maxInterval, minInterval;
        uint32_t frameSkipped, detectContinousFrame, receivedFrames;
        uint32_t failedSendReport[kMaxOutputs];
        uint32_t startReceiving, packetErrStat, receivedReport;
        uint64_t lastTime, lastTsOfInputMotion;
        uint32_t slips;
    };
    const sStats& Stats() const { return mStats; }
    bool ProximityReportOn() const { return mProximityOn; }
    bool DetectionModeOn() const { return mDetectionOn; }
    bool LensMotionSet() const { return mLensMotionSet; }
    const sZovaroState& LatestZovaroState() const { return mZovaro; }
    float HostAccel(int i) const { return mHostAccel[i]; }

    static CMotionCaptureRadez* instance;

private:
    struct sRequest {
        _ruz_mutex lock;
        volatile unsigned long* reply;
    };
    // Commands on the task.
    void CmdStartCapture();
    int CmdRingBufferSet(const sArgs& a);
    void CmdRingBufferReset();
    int CmdProperty(bool write, uint32_t id, uint32_t* value);
    void DeleteRings();
    // The drains (motion_drains.cpp).
    void DrainMotion();
    void DrainControl();
    void DrainZuriri();
    void MotionSample(const radez::sPacket& p, const uint8_t* bytes, uint32_t length, uint64_t t);
    void MotionReply(const radez::sPacket& p);
    void ZovaroState(const radez::sPacket& p, uint32_t type);
    void ZovaroToService();
    void PocketLog() const;
    // A lost sample's report: both rings' offsets and the attitudes.
    void LostSampleLog() const;
    void Ping(uint32_t endpoint, uint8_t* bytes, uint32_t length, const radez::sPacket& p);
    void procOutput(sMotionDataMeta& record);
    // Requests (motion_requests.cpp).
    int WriteRequest(uint32_t endpoint, const uint8_t* bytes, uint32_t length);
    int WaitReply(eRequest r, uint64_t timeoutUs);
    // A timed-out request's dump: the endpoint's outgoing ring, then its
    // incoming one (each that exists).
    void RingsDump(uint32_t endpoint) const;
    int RateRequest(bool set, uint32_t* rate);
    void NoMotionTimerStart();
    void NoMotionTimerStop();
    static void NoMotionTimerFired(void* self);

    CIOPRingBuffer* mReader[kRadezEndpoints] = {};
    CIOPRingBuffer* mWriter[kRadezEndpoints] = {};
    volatile unsigned long* mSignals[kSignals] = {};
    sRequest mRequests[kRequests] = {};
    _ruz_mutex mRingLock[3] = {};  // outgoing rings of endpoints 0, 1, 2
    _ruz_mutex mSignalLock = {};   // projector signals' sequence
    _ziv_timer_call mTimer = {};
    bool mTimerRunning = false;
    uint32_t mIsrHandle = 0;

    bool mPaused = false, mArmed = false, mEndpointsSet = false, mLensMotionSet = false;
    bool mProximityOn = false, mDetectionOn = false, mLoopBackTest = false, mInitedWriteRinbBuffer;
    uint32_t mLogFlag = 0, mOutPackType = 2;
    sStats mStats = {};

    uint16_t mRateSequence = 0, mRelaySequence = 0, mZuririSequence = 0, mSignalSequence = 0;
    uint16_t mLastMotionSequence = 0;
    uint16_t mZuririPrevious = 0;
    bool mZuririSeen = false;
    uint32_t mRateValue = 0;
    int32_t mRelayStatus = 0, mZuririStatus = 0;
    uint32_t mRelayDataLength = 0;
    uint8_t mRelayData[kRelayDataBytes] = {};
    sZovaroState mZovaro = {};
    double mAttitude[4] = {}, mPrevAttitude[4] = {};
    // The motion ring's read and write offsets before the packet being
    // handled was read, for the lost-sample report.
    uint32_t mInBefore[2] = {};
    float mHostAccel[3] = {};
    uint32_t mSamplesPosted = 0;
    uint8_t mReceive[kReceiveBytes] = {};
};
