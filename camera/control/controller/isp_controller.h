// The camera's top controller "ISP" on "IO": every command is named,
// logged and routed; the configuration query and the two control-bus
// commands run in place on its task, START, STOP and RESET are events of
// its machine, channel commands events of the channels' machines; an id
// that is no controller command (or a channel command while no stream
// controller exists) answers status 1 with its line. Each request is answered once, by
// Post, in ring order. The command handlers
// are free functions over the message so the full controller can call
// them as they stand.
#pragma once
#include <stdint.h>

#include "camera/control/controller/cmd_message.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "framework/controller/controller.h"
#include "framework/statemachine/fsm.h"
#include "ziv/timer.h"

inline constexpr uint16_t kCispCmdStart = 0x0000;
inline constexpr uint16_t kCispCmdStop = 0x0001;
inline constexpr uint16_t kCispCmdReset = 0x0002;
inline constexpr uint16_t kCispCmdConfigGet = 0x0003;
inline constexpr uint16_t kCispCmdPrintEnable = 0x0004;
inline constexpr uint16_t kCispCmdBuildInfo = 0x0006;
inline constexpr uint16_t kCispCmdTimeProfileStart = 0x0007, kCispCmdTimeProfileStop = 0x0008,
                          kCispCmdTimeProfileShow = 0x0009;
inline constexpr uint16_t kCispCmdDmaInfoShow = 0x000A, kCispCmdClockSet = 0x000B, kCispCmdRuvin2ClockSet = 0x000C,
                          kCispCmdFrameCoalesce = 0x000D, kCispCmdFwRunMode = 0x000E, kCispCmdGetBesPara = 0x000F,
                          kCispCmdPowerDown = 0x0010;
inline constexpr uint16_t kCispCmdSetIspPmuBase = 0x0011;
inline constexpr uint16_t kCispCmdRpcCheck = 0x0012;
inline constexpr uint16_t kCispCmdRpcEnable = 0x0013;
inline constexpr uint16_t kCispCmdFlickerFreqSet = 0x0014, kCispCmdPreviewFrameRate = 0x0015,
                          kCispCmdPlatformInfo = 0x0016, kCispCmdConfigGetExt = 0x0019, kCispCmdPowerDeviceOn = 0x001A,
                          kCispCmdPowerDeviceOff = 0x001B, kCispCmdZuraCtrlSet = 0x001C;
inline constexpr uint16_t kCispCmdTraceEnable = 0x001D;
inline constexpr uint16_t kCispCmdStatsMasterSet = 0x001E, kCispCmdIrRgbStereoDepth = 0x001F,
                          kCispCmdIspClockSet = 0x0020, kCispCmdSuspend = 0x0021;
inline constexpr uint16_t kCispCmdIpcEndpointSet = 0x300A, kCispCmdIpcEndpointUnset = 0x300B,
                          kCispCmdIpcEndpointSet2 = 0x300C, kCispCmdIpcEndpointUnset2 = 0x300D;
inline constexpr uint16_t kCispCmdSpmiRead = 0x3200, kCispCmdSpmiWrite = 0x3201, kCispCmdSpmiBase = 0x3202,
                          kCispCmdDsIdClrBase = 0x3203, kCispCmdDsIdClrBase2 = 0x3204, kCispCmdDsIdClrBcBase = 0x3205;
inline constexpr uint16_t kCispCmdMultiCamSessionCreate = 0x3400, kCispCmdMultiCamSessionDestroy = 0x3401,
                          kCispCmdMultiCamZoom = 0x3402, kCispCmdMultiCamSessionStatus = 0x3403;
inline constexpr uint16_t kCispCmdI2CRead = 0x3608;
inline constexpr uint16_t kCispCmdI2CWrite = 0x3609;
inline constexpr uint16_t kCispCmdMcFirst = 0x4601;  // CISP_CMD_CH_MC_ACCELERATE_SET
inline constexpr uint16_t kCispCmdMcObsolete = 0x4602, kCispCmdMcEndpointSet = 0x4603;
inline constexpr uint16_t kCispCmdMcRateSet = 0x4604, kCispCmdMcRateGet = 0x4605;
inline constexpr uint16_t kCispCmdMcEndpointSet2 = 0x4606;
inline constexpr uint16_t kCispCmdMcLast = 0x4606;
inline constexpr uint32_t kCispConfigGetBytes = 28;
inline constexpr uint32_t kCispI2CBytes = 32;

// The controller of an I2C row's bus: the configurator's channel when it
// exists, else the registered controller.
class CBufferPoolDynamicManagerSynch;
class CParallelTaskProc;
class CPipe;
class CDSControllerBase;
class CDSControllerRidez;
class CRPCClient;
class CSMBusController;
class CTimeProfiler;
CSMBusController* CispBusGet(uint32_t bus);

// Each handler answers the status and sets the reply length; `room` is
// what the host gave for the answer.
uint16_t CispConfigGet(uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength);
uint16_t CispI2CRead(const char* name, uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength);
// The stream controller, when there is one, says whether the write may
// reach its device.
uint16_t CispI2CWrite(const char* name, uint8_t* message, uint32_t length, uint32_t room, uint32_t& replyLength,
                      CDSControllerBase* msc = nullptr);
// The name for log lines: "UNKNOWN ID" when the id has none.
const char* CispCmdStringGet(uint32_t id);

class CIspController : public CController {
public:
    static constexpr int kPriority = 56;
    static constexpr unsigned long kStackWords = 0x3800;

    // A host channel: its manager and index.
    struct sChannelRef {
        CChannelManager* manager;
        unsigned long index;
    };
    CIspController(const char* name, CObject* parent, int priority, CChannelManager* io, unsigned long ioIndex,
                   CChannelManager* t2h, unsigned long t2hIndex, sChannelRef bufH2T = {}, sChannelRef bufT2H = {});
    ~CIspController() override;
    const char* CmdStringGet(uint32_t id) override;
    int CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) override;
    using CController::Info;
    void Info() const override;
    const CCispCmdLog& CmdLog() const { return mCmdLog; }
    CRPCClient* Rpc() const { return mRpc; }
    CDSControllerRidez* StreamController() const { return mMsc; }
    CBufferPoolDynamicManagerSynch* PoolManager() const { return mPoolManager; }

    // The controller machine "<name>FSM": 0 off, 1 ready, 2 ready (never
    // entered), 3 started; events 0 start, 1 stop, 2 reset, 3 power on,
    // 4 power off.
    enum eState : int { eStateOff = 0, eStateReady = 1, eStateReadyToo = 2, eStateStarted = 3 };
    enum eEvent : int { eEventStart = 0, eEventStop = 1, eEventReset = 2, eEventPowerOn = 3, eEventPowerOff = 4 };
    int State() const;  // -1 without a machine
    uint32_t RequestedMask() const { return mRequestedMask; }
    int ChannelState(uint32_t channel) const;  // -1 without a machine
    // The channel commands that may run on a channel that is not set up.
    static bool IsCommandAppliedNow(uint32_t id);
    uint32_t ActiveMask() const { return mActiveMask; }

    // The power-on event, posted before the task serves requests: the
    // buffer-pool manager "<name>PoolMan" and the stream controller "MSC"
    // with the system configurator "MSCSysConfigurator" (the board, its
    // buses and GPIO lines, the tunables), the real-time resource manager
    // "MSCResourceMgr" and the ISP engine. False when the board could not
    // be configured (the controller is ready all the same).
    bool PowerOn();
    // The power-off event: the stream controller and the pool manager go.
    void PowerOff();
    // Spawns the task, waiting on its requests and on the six channels'
    // notification pipes.
    int SpawnTask(unsigned long stackWords);
    int SignalProcessor(volatile unsigned long* sem) override;
    // A notification of `channel`'s pipe, by its kind word.
    int NotificationProcessor(uint32_t channel, const uint8_t* message, uint32_t length);
    // The 2 s command-done watchdog: armed by START while it is handled.
    void WatchdogArm();
    void WatchdogDisarm();
    bool WatchdogArmed() const { return mWatchdogArmed; }
    // The environment's suspend hook: the stream controller's sequence.
    void SuspendHook(bool resume);
    CPipe* NotificationPipe(uint32_t channel) const {
        return channel < kCispChannels ? mChannels[channel].notifyPipe : nullptr;
    }
    CParallelTaskProc* Worker(uint32_t channel) const {
        return channel < kCispChannels ? mChannels[channel].worker : nullptr;
    }

    static bool printEnabled;

private:
    // The command in progress, from receipt until its reply is posted.
    struct sCommand {
        uint16_t id;
        uint32_t length, replyLength;
        uint8_t* message;
    };
    uint16_t controllerCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t channelCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t multiChannelCommand(const sCommand& c, uint32_t word, CCispChannelList& list, uint32_t& replyLength);
    uint16_t busDirect(const sCommand& c, uint32_t& replyLength);
    uint16_t channelStartStop(const sCommand& c, uint32_t channel, uint32_t& replyLength);
    uint16_t notBuilt(uint16_t id, uint32_t& replyLength) const;
    void notBuiltLine(uint16_t id) const;
    void reply(uint16_t status, uint32_t replyLength);
    uint16_t controllerEvent(int event, uint32_t& replyLength);
    uint16_t startStop(const sCommand& c, uint32_t& replyLength);
    void fasterTimerCheck(uint64_t timeCode, uint64_t us) const;
    // The rows of the controller's own services (isp_rows.cpp).
    bool wordRow(const sCommand& c) const;
    static bool ownCmdLine(uint16_t id);
    uint16_t printEnable(const sCommand& c, uint32_t& replyLength);
    uint16_t buildInfo(const sCommand& c, uint32_t& replyLength);
    uint16_t timeProfile(const sCommand& c);
    uint16_t rpcEnable(const sCommand& c, uint32_t& replyLength);
    uint16_t pmuBase(const sCommand& c, uint32_t& replyLength);
    uint16_t traceEnable(const sCommand& c, uint32_t& replyLength);
    // The system rows (isp_system_rows.cpp): the request reaches `end`,
    // the answer has `room`, else status 2.
    bool fits(const sCommand& c, uint32_t end, uint32_t room) const;
    uint32_t cadence(uint32_t us) const;
    uint16_t systemCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t besPara(const sCommand& c, uint32_t& replyLength);
    uint16_t platformInfo(const sCommand& c, uint32_t& replyLength);
    uint16_t configGetExt(const sCommand& c, uint32_t& replyLength);
    uint16_t devicePower(const sCommand& c, uint32_t& replyLength);
    uint16_t zuraControl(const sCommand& c, uint32_t& replyLength);
    uint16_t statsMaster(const sCommand& c, uint32_t& replyLength);
    uint16_t ispClock(const sCommand& c, uint32_t& replyLength);
    uint16_t rpcCheck(const sCommand& c, uint32_t& replyLength);
    uint16_t flickerFreq(const sCommand& c, uint32_t& replyLength);
    // SPMI and stream-clear rows (isp_spmi_rows.cpp).
    uint16_t spmiCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t spmiAccess(const sCommand& c, uint32_t& replyLength);
    uint16_t spmiBase(const sCommand& c, uint32_t& replyLength);
    uint16_t dsIdBase(const sCommand& c);
    // Sessions and the IPC endpoint (isp_session_rows.cpp).
    uint16_t sessionCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t multiCamZoom(const sCommand& c, uint32_t& replyLength);
    uint16_t sessionCreate(const sCommand& c, uint32_t& replyLength);
    uint16_t ipcEndpoint(const sCommand& c, uint32_t& replyLength);
    uint64_t mDsIdBroadcastBase = 0;
    // The motion capture's rows 0x4601-0x4606 (isp_motion_rows.cpp).
    uint16_t motionCommand(const sCommand& c, uint32_t& replyLength);
    uint16_t motionEndpoint(const sCommand& c);
    static constexpr uint16_t kAnsweredByCallback = 0xFFFF;
    static constexpr unsigned long kQueue = 32;

    // The controller machine's actions and its completion callback.
    static int powerOnEvent(void* self);
    static int startEvent(void* self);
    static int stopEvent(void* self);
    static int resetEvent(void* self);
    static int powerOffEvent(void* self);
    static int forcePowerOffEvent(void* self);
    static void cmdQuickCallback(void* self, int outcome);

    // One record per channel: the context of its machine.
    struct sChannel {
        uint32_t index;
        CIspController* owner;
        void* fsm;
        CDSControllerRidez* msc;  // from the power-on
        CPipe* notifyPipe;        // "<name>NotifCh<nn>"
        volatile unsigned long* notifySem;
        CParallelTaskProc* worker;  // "<name>ParallelTask<nn>"
    };
    void workersCreate();
    void workersDelete();
    void watchdogCreate();
    void watchdogDelete();
    static void watchdogTask();
    static void watchdogFired(void* self);
    static void suspendWrapper(void* controller, int resume);
    static int channelCmd(void* record);
    static int channelCmdInvalid(void* record);
    static int channelSetup(void* record);
    static int channelTearDown(void* record);
    static int channelReset(void* record);
    static int channelStart(void* record);
    static int channelStop(void* record);
    static int channelStandby(void* record);
    static void chCmdQuickCallback(void* record, int outcome);
    void channelsCreate();
    void channelsDelete();
    uint16_t channelEvent(uint32_t channel, int event, uint32_t& replyLength);
    uint16_t routeToChannel(const sCommand& c, uint32_t channel, uint32_t& replyLength);
    bool configure();
    void unconfigure();

    sCommand mCurrent = {};
    CCispCmdLog mCmdLog;
    void* mFsm = nullptr;
    CTimeProfiler* mProfiler = nullptr;  // "TimeProfiler": a mark per command
    CRPCClient* mRpc = nullptr;          // "RPCDaemon", the back channel
    int mPriority;
    sChannelRef mBufH2T, mBufT2H;
    CBufferPoolDynamicManagerSynch* mPoolManager = nullptr;  // "<name>PoolMan"
    CDSControllerRidez* mMsc = nullptr;                      // "MSC"
    volatile unsigned long* mNotifySems[kCispChannels] = {};
    bool mNotifySemsWithTask = false;
    uint8_t* mCcmd = nullptr;  // 'CCMD', 4372 bytes of host-shared memory
    _ziv_timer_call mWatchdog = {};
    volatile unsigned long* mWatchdogSem = nullptr;
    volatile unsigned long* mWatchdogDone = nullptr;
    bool mWatchdogArmed = false, mWatchdogRunning = false;
    volatile bool mWatchdogEnding = false;
    static constexpr int kPoolManagerBelow = 18, kStreamControllerBelow = 16;
    static constexpr unsigned long kPoolsPerChannel = 34;
    // The channel machines' events and state the controller's actions use.
    static constexpr int eChannelStop = 1, eChannelSetUp = 6, eChannelTearDown = 7, eChannelStreaming = 4;
    static constexpr int kProfileEntries = 256;
    static constexpr int kRpcDebugLevel = kDbgLevelWarning;
    uint32_t mRequestedMask = 0, mActiveMask = 0;
    // The stream controller's set-up stands until a stop tears it down,
    // whether or not a channel became active under it.
    bool mMscSetUp = false;
    uint32_t mEventReply = 0;     // the reply length of the event in progress
    bool mEventAnswered = false;  // its callback posted the reply
    // The status a channel row wrote (1 failed, 2 not ready): it stands
    // even when the row's result is 0.
    uint16_t mRowStatus = 0;
    // A channel of a multi-channel command whose answer is not the host's:
    // the callback keeps the status instead of posting it.
    bool mHoldReply = false;
    uint16_t mHeldStatus = 0;
    static constexpr uint16_t kChStopId = 0x0101;
    bool mConfigured = false;
    sChannel mChannels[kCispChannels] = {};
    static const sCFSMElem kMainTable[];
    static const sCFSMElem kChannelTable[];
};
