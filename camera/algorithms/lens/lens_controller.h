// The lens controller "RidezLensController": one filter for the lens
// devices of every camera channel. Per channel it owns a lens-control
// driver and usually an AF driver, starts and stops them through an
// asynchronous handshake, hands them every motion sample and a 1 kHz
// control tick (an ISP timer, running while any channel is started), keeps
// the actuators' shared supply just above what their currents need
// (dynamic voltage) and lets one channel's AF driver follow another's
// focus. Every operation other parts ask of it is a numbered command run
// on its task (lens_commands.cpp); all but focus moves wait for it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/active/io_object.h"

class CAutoFocusDevice;
class COisDevice;
class CImageSensor;
class CISPTimer;
class CBuffer;

// The move record of a channel, reused by its next move: a move posted
// while the last is still queued only updates it.
struct sLCMoveRecord {
    uint16_t position;
    uint16_t step;
    bool stepped;
    bool queued;
};

class CLensController : public CMultiFilter {
public:
    static constexpr uint32_t kChannels = 6;
    static constexpr uint32_t kSignalsPerChannel = 7;
    enum eChState : uint8_t { kStopped = 0, kStarted = 1, kStopping = 2, kStarting = 3 };
    enum eSignal : uint32_t {
        kSigShort = 0,
        kSigBlankEnd,
        kSigBlankStart,
        kSigOisClear,
        kSigAfStop,
        kSigStartStop,
        kSigTemp
    };

    CLensController(const char* name, CObject* parent, int priority, uint32_t a, uint32_t channels, uint32_t inPins,
                    uint32_t outPins, uint32_t pools);
    ~CLensController() override;

    // Facades (result 0, the driver's status, or -1 when refused or not posted).
    int SetupLensDeviceByChannel(uint64_t ch, CAutoFocusDevice* focus, COisDevice* ois, CImageSensor* sensor,
                                 void* context);
    int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value);
    int PropertyRead(uint64_t ch, uint32_t id, uint32_t* value);
    int Recover(uint64_t ch) { return Send(76, ch, 0x14); }
    int ApsReCalSet(uint64_t ch, const void* data, uint32_t size) {
        return Send(36, ch, 0x1C, reinterpret_cast<uintptr_t>(data), size);
    }
    // On the caller's thread, with the channel's lens driver; nothing without one.
    virtual int HostMetaDataEnable(uint64_t, uint32_t, bool) { return 0; }
    // The channel's lens control driver, null without one.
    virtual CLensCtrlDrv* LensDriver(uint64_t) const { return nullptr; }
    int LensTemperatureGet(uint64_t ch, int32_t* hundredths);
    int OisBoostModeSet(uint64_t ch, uint32_t mode) { return Send(16, ch, 0x1C, mode); }
    int DynamicVoltageEnable(bool on) { return Send(52, 0, 0x1C, on); }
    int DynamicVoltageMarginSet(int16_t q8) { return Send(53, 0, 0x1C, static_cast<uint16_t>(q8)); }
    int ChannelStartAsync(uint64_t ch) { return Send(64, ch, 0x1C, InputIndexGet(ch, 0, 0), mInPins); }
    int WaitForChannelStartDone(uint64_t ch) { return Send(65, ch, 0x1C); }
    int ChannelStopAsync(uint64_t ch) { return Send(66, ch, 0x1C); }
    int WaitForChannelStopDone(uint64_t ch) { return Send(67, ch, 0x1C); }
    int ApsMotionProcessStart(uint64_t ch, bool on) { return Send(68, ch, 0x1C, on); }
    // The focus loop's mode (0-9) and target (1/256 µm); the position record:
    // measured and the actuator's own position, its open-loop position and
    // the target.
    int ApsRunModeSet(uint64_t ch, uint32_t mode) { return Send(23, ch, 0x1C, mode); }
    int ApsRunModeGet(uint64_t ch, uint32_t* mode);
    int ApsPositionSet(uint64_t ch, int32_t position) { return Send(26, ch, 0x1C, static_cast<uint32_t>(position)); }
    int ApsPositionGet(uint64_t ch, CLensCtrlDrv::sApsPositionRecord* r) {
        return Send(27, ch, 0x1C, reinterpret_cast<uintptr_t>(r));
    }
    // The offset-calibration parameters (the record stays the caller's: the
    // command is waited for) and the offset-correction scheme.
    int ApsOffsetEstCalibrationSet(uint64_t ch, const CLensCtrlDrv::sOffsetEstCal& c) {
        return Send(43, ch, 0x1C, reinterpret_cast<uintptr_t>(&c));
    }
    int ApsOffsetEstCalibrationGet(uint64_t ch, CLensCtrlDrv::sOffsetEstCal* c) {
        return Send(44, ch, 0x1C, reinterpret_cast<uintptr_t>(c));
    }
    int ApsOffsetCorrectionSchemeSet(uint64_t ch, uint32_t scheme) { return Send(46, ch, 0x1C, scheme); }
    int OisMotionProcessStart(uint64_t ch, bool on) { return Send(69, ch, 0x1C, on); }
    virtual int InitRadezRingBuffer(uint64_t address) { return Send(70, 0, 0x14, address); }
    virtual int DeInitRadezRingBuffer() { return Send(71, 0, 5); }
    // Not waited for: the channel's own move record carries it.
    int MoveToPosition(uint64_t ch, uint16_t position) { return Move(ch, position, 0, false); }
    int MoveToPosition(uint64_t ch, uint16_t position, uint16_t step) { return Move(ch, position, step, true); }
    int FocusPositionSet(uint64_t ch, uint32_t position, uint16_t speed) { return Send(77, ch, 0x1C, position, speed); }
    virtual int Suspend(uint64_t ch) { return Send(78, ch, 0x14); }
    int FocusGravityZOverride(uint64_t ch, uint8_t on, int16_t value) {
        return Send(79, ch, 0x1C, on, static_cast<uint16_t>(value));
    }
    int SubscribeToChannel(uint64_t ch, uint64_t source, uint32_t level) { return Send(83, ch, 0x1C, source, level); }
    int UnsubscribeFromChannel(uint64_t ch, uint64_t source) { return Send(84, ch, 0x1C, source); }
    // Any other command with its arguments as words; -1 for 86 and up.
    int Command(uint32_t opcode, uint64_t ch, uint64_t a = 0, uint64_t b = 0) { return Send(opcode, ch, 0x1C, a, b); }
    int Command4(uint32_t opcode, uint64_t ch, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
        return Send(opcode, ch, 0x1C, a, b, c, d);
    }
    // A getter: its two answer words.
    int Query(uint32_t opcode, uint64_t ch, uint64_t* a, uint64_t* b = nullptr);
    // What the channel's lens devices have: a stabiliser, a position
    // sensor, gravity-compensated open loop; none without a lens driver.
    struct sPresence {
        bool ois, aps, gcol;
    };
    virtual sPresence Presence(uint64_t) const { return {}; }
    // The host's persistent AF-assist record (at most 4088 bytes) in and out.
    int AfAssistPFLCalibrationSet(uint64_t ch, const void* blob, uint32_t size, uint16_t crc, uint64_t recordTime,
                                  uint64_t now) {
        return Send(47, ch, 0x1C, reinterpret_cast<uintptr_t>(blob), size | uint64_t{crc} << 32, recordTime, now);
    }
    int AfAssistPFLCalibrationGet(uint64_t ch, void* blob, uint32_t room, uint32_t* size, uint16_t* crc,
                                  uint64_t* recordTime, uint8_t* flags);
    // (0, 0, 0, n): commands 81, 80 and 82 for n = 1, 2, 3; anything else 0.
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long n) override;

    virtual int CommonInit() { return 0; }
    virtual int DynamicVoltage(uint64_t) { return 0; }
    virtual int TearDown() { return 0; }
    // On the caller's thread.
    virtual int SetAdjacentLensPosition(uint64_t, const sLCOISPosition&) { return 0; }
    virtual uint64_t GetLensPosition(uint64_t) { return 0; }
    // The host's AF test script for the channel's lens driver, on the
    // caller's thread (the driver's script lock orders it with playback):
    // the driver's result, 0 without one.
    virtual int AfTestScriptSet(uint64_t, uint64_t, uint32_t, bool) { return 0; }

    CLCMotion* Motion() const { return mMotion; }
    uint32_t ChannelCount() const { return mChannelCountUsed; }

protected:
    // A command record: channel, flag, result, then up to four words.
    struct sCmd {
        uint64_t channel;
        uint8_t flag;
        uint8_t pad[3];
        int32_t result;
        uint64_t word[4];
    };
    static_assert(sizeof(sCmd) <= kRuzMsgCmdPayloadBytes);
    int Send(uint32_t opcode, uint64_t ch, uint32_t size, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0,
             uint64_t d = 0, sCmd* back = nullptr);
    int Move(uint64_t ch, uint16_t position, uint16_t step, bool stepped);

    uint32_t mA;
    uint32_t mChannelCountUsed;
    uint32_t mInPins;
    CLCMotion* mMotion;
    sLCMoveRecord mMoves[kChannels] = {};
    uint64_t mFacadeCounter = 0;
};

class CLensControllerPemba : public CLensController {
public:
    static constexpr uint32_t kStackWords = 4608;
    static constexpr uint32_t kTimerLog = 128;

    CLensControllerPemba(const char* name, CObject* parent, int priority, uint32_t a, uint32_t channels,
                         uint32_t inPins, uint32_t outPins, uint32_t pools);
    ~CLensControllerPemba() override;
    using CObject::Info;
    // The motion store's counters.
    void Info() const override;

    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    void ChannelStarted(unsigned long ch) override;
    void ChannelStopped(unsigned long ch) override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long port, unsigned long length, void* data) override;
    int CommonInit() override;
    int DynamicVoltage(uint64_t time) override;
    int TearDown() override;
    virtual int Initialization(volatile unsigned long* const* extra, uint32_t count, uint32_t);
    virtual int LensCtrlStart(uint32_t rateHz);
    virtual int LensCtrlStop();
    // The channel's sensor-interface interrupt: source 55 + c here, 2 + c on
    // this generation (InterruptSource).
    virtual int InterruptsRegister(uint64_t ch);
    virtual int InterruptsUnregister(uint64_t ch);

    // What tests and the flow read.
    uint8_t State(uint64_t ch) const { return ch < kChannels ? mCh[ch].state : 0xFF; }
    CLensCtrlDrv* LensDriver(uint64_t ch) const override { return ch < kChannels ? mCh[ch].lens : nullptr; }
    CLensCtrlAfDrv* AfDriver(uint64_t ch) const { return ch < kChannels ? mCh[ch].af : nullptr; }
    bool LensDeviceGet(uint64_t ch) const { return LensDriver(ch) != nullptr; }
    sPresence Presence(uint64_t ch) const override;
    // A channel whose focus filter's requests move its lens directly, each
    // echoed once carried out, instead of through the AF driver's updates.
    void FilterRequestsSet(uint64_t ch) {
        if (ch < kChannels) mAfFilterRequests[ch] = true;
    }
    int HostMetaDataEnable(uint64_t ch, uint32_t field, bool on) override;
    int SetAdjacentLensPosition(uint64_t ch, const sLCOISPosition& p) override;
    // The stabiliser's position, read once with its bias on: x low, y high;
    // 0 without a stabiliser.
    uint64_t GetLensPosition(uint64_t ch) override;
    int AfTestScriptSet(uint64_t ch, uint64_t size, uint32_t address, bool append) override {
        CLensCtrlDrv* lens = LensDriver(ch);
        return lens ? lens->CmdAFTestScriptSet(static_cast<unsigned long>(ch), size, address, append, append) : 0;
    }
    // The record of the per-frame message to the contrast AF filter: six
    // fields at the start of the frame's first AF record.
    struct sAfFrameMessage {
        uint16_t status, request, counter, words[2], position[2];
        uint8_t spare, moving;
    };
    static_assert(sizeof(sAfFrameMessage) == 16);
    // The frame's second AF record: the object distance of the channel's
    // lens, then each channel's logical focus position for it.
    struct sAfDistanceRecord {
        int32_t distance;
        int32_t position[kChannels];
    };
    uint64_t Ticks() const { return mTicks; }
    uint32_t TimerRate() const { return mTimerRate; }
    uint16_t RunningChannels() const { return mRunning; }
    bool DynamicVoltageOn() const { return mDvEnable; }
    float Margin() const { return mMargin; }
    uint32_t LastOutput() const { return mLastOutput; }
    uint16_t FollowerMask(uint64_t ch) const { return ch < kChannels ? mCh[ch].followers : 0; }
    uint32_t PriorityWord(uint64_t ch) const { return ch < kChannels ? mCh[ch].priorities : 0; }
    const sLCAfSharedData* SharedData(uint64_t ch) const { return ch < kChannels ? &mCh[ch].shared : nullptr; }

protected:
    struct sDvModel {
        float coil[2][3];  // OIS X, Y, AF per channel
        float path[2][4];
        float shared;
        float extra[2];
        float lower[2], upper[2], offset[2];
    };
    // Loads the model of a platform; false when it has none.
    static bool DvModelGet(uint32_t platform, bool ridez, sDvModel* out);
    virtual void DvOutput(float volts);
    virtual uint32_t InterruptSource(uint64_t ch) const { return kPembaSource0 + static_cast<uint32_t>(ch); }
    // The channel of an interrupt source.
    virtual uint64_t SourceChannel(uint32_t source) const;
    static void SensorInterfaceIsr(void* self, uint32_t status, uint32_t source);
    static constexpr uint32_t kPembaSource0 = 55, kBlankEndBit = 1u << 2, kBlankStartBit = 1u << 3;
    struct sChannel {
        CLensCtrlDrv* lens;
        uint32_t isrHandle;
        CLensCtrlAfDrv* af;
        uint8_t state, requested;
        bool apsMotion, oisMotion, blankSeen;
        uint16_t tempCountdown;
        uint64_t lastBlankEnd;
        volatile unsigned long* sig[kSignalsPerChannel];
        uint16_t followers;
        uint32_t priorities;
        sLCAfSharedData shared;
    };

    // The handshake (lens_controller.cpp).
    void StartChannel(uint64_t ch);
    void StopInitiate(uint64_t ch);
    void StopComplete(uint64_t ch);
    void PortsEnable(uint64_t ch, bool on);
    void TimerTick();
    void PollMotion();
    void ShareFocus(uint64_t ch);
    void FrameProcess(uint64_t ch, CBuffer* const* b, unsigned long count);
    void AfFrame(uint64_t ch, CBuffer* afA, CBuffer* afB, CBuffer* host, CBuffer* copy, uint64_t frameEnd);
    // The AF driver's lens status to the AF filter (its "LC2CAF" record).
    void AfStatusPost(uint64_t ch);
    void DistancesFill(uint64_t ch, CBuffer* afB);
    // The focus filter's request on "AF2LC" (its AF record: the counter
    // at byte 6, the lens position at 8) goes to the lens through the
    // channel's move record; the status on "LC2CAF" echoes the counter
    // once the move is carried out (at once when the lens is there).
    void AfRequest(uint64_t ch, CBuffer* record);
    void AfEcho(uint64_t ch, uint16_t from, uint16_t to);
    static void TimerCallback(uint64_t count, void* self);
    // The commands (lens_commands.cpp).
    int RunCommand(uint32_t op, sCmd& c);
    int Subscribe(uint64_t follower, uint64_t source, uint32_t level);
    int Unsubscribe(uint64_t follower, uint64_t source);
    int Property(bool write, uint64_t ch, uint32_t id, uint32_t* value);
    int SetupDevices(uint64_t ch, sCmd& c);
    int DriverOp(uint32_t op, CLensCtrlDrv* lens, sCmd& c);
    // A focus move given to the channel's driver, for the lens service's history.
    static void MoveRecord(uint64_t ch, uint16_t from, uint16_t to);
    int AssistCalibration(bool set, CLensCtrlAfDrv* af, sCmd& c);
    int AssistProperty(CLensCtrlAFAssist* a, uint32_t id, uint32_t value);

    sChannel mCh[kChannels] = {};
    uint16_t mAfCounter[kChannels] = {};
    bool mAfEchoOwed[kChannels] = {};
    bool mAfFilterRequests[kChannels] = {};
    volatile unsigned long* mTimerSig = nullptr;
    CISPTimer* mTimer = nullptr;
    uint32_t mTimerRate = 0;
    uint16_t mRunning = 0;
    uint64_t mTicks = 0;
    uint64_t mTimerLog[kTimerLog] = {};
    uint32_t mTimerLogged = 0;
    bool mDvEnable = false, mMarginSet = false;
    float mMargin = 0.2f;
    uint32_t mLastOutput = 0xFFFFFFFFu;
    sDvModel mDv = {};
    bool mRidez = false;
};

class CLensControllerRidez : public CLensControllerPemba {
public:
    CLensControllerRidez(const char* name, CObject* parent, int priority, uint32_t a, uint32_t channels);
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long room, void* payload) override;
    int CommonInit() override;

protected:
    void DvOutput(float volts) override;
    static constexpr uint32_t kRidezSource0 = 2;
    uint32_t InterruptSource(uint64_t ch) const override { return kRidezSource0 + static_cast<uint32_t>(ch); }
    uint64_t SourceChannel(uint32_t source) const override;
};
