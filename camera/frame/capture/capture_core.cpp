// The capture filter's object: construction, its task, set-up and
// tear-down, the per-stream initialisation, the devices it is given and
// the sensor it discovers.
#include "camera/frame/capture/capture_core.h"

#include <stddef.h>
#include <string.h>

#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/board_records.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "framework/buffers/buffer.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint32_t kBootArgStats = 1;
// The trace events of the filter's life (the kernel-trace table's ids).
constexpr uint32_t kKTraceSensorDiscover = 320, kKTraceCreated = 322, kKTracePowerOn = 323;
// The discovery's fixed tables are indexed by camera channel.
constexpr uint64_t kCameraChannels = 6;
// A filter's one camera channel, and its buffer-pool ports.
constexpr unsigned long kChannelsPerFilter = 1;
constexpr uint32_t kPoolPorts = 14;
// The capture section's fixed words: the bit-depth word after reset, the
// raw format index (5, pixel-format code 3), the strobe temperature status
// without a strobe reading.
constexpr uint8_t kCaptureBitDepth = 14;
constexpr uint16_t kRawFormatIndex = 5;
constexpr uint8_t kNoStrobeTemperature = 255;
// The curve gains are 8.8.
constexpr int64_t kCurveGainOne = 256;
constexpr uint32_t kBootArgFeatures = 16, kFrameEndFromDmaBit = 0x4;

// Until the sensor drivers exist the boards' probe lists hold only their
// end mark: discovery then probes the simulated sensor's driver.
const sSensorProbe kStandInProbes[] = {{&CImageSensorSim::IsAttached, nullptr}, {nullptr, nullptr}};

// Walks a probe list (ended by an entry without attach) cyclically from
// `start`, every entry once at most, until `attach` finds a sensor; the
// index where it stopped (where the sensor was found, or back at `start`).
template <typename Probe, typename Attach>
uint64_t ProbeFrom(const Probe* list, uint64_t start, CImageSensor** found, Attach attach) {
    *found = nullptr;
    uint64_t i = start;
    if (!list[i].attach) return i;
    for (;;) {
        if ((*found = attach(list[i]))) return i;
        i = list[i + 1].attach ? i + 1 : 0;
        if (i == start) return i;
    }
}

}  // namespace

CImageCaptureCore::CImageCaptureCore(const char* name, CObject* parent, int priority, unsigned long channel,
                                     bool autoRun)
    : CICBase(name, parent, priority, channel, kChannelsPerFilter, kPoolPorts),
      mChannel(channel),
      mSifIndex(static_cast<int32_t>(channel)),
      mAutoRun(autoRun) {
    TimerAcquire(&mTimer);
    TimerAcquire(&mFrameDoneTimer);
    mFocusMove = new CCaptureFocus;
    for (uint32_t s = 0; s < kICSignals; ++s) {
        if (CSignalPool::instance && !CSignalPool::instance->Acquire()) continue;
        mSig[s] = ruzPooledSemaphoreTake();
    }
    // Boot argument 16 bit 2: the interface's DMA completion ends a frame too.
    uint32_t features = 0;
    mFrameEndFromDma = CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgFeatures, &features) == 0 &&
                       (features & kFrameEndFromDmaBit);
    // A replayed frame is written by the interface's DMA unless that DMA's
    // completion ends frames (then it is copied in; command 195 chooses).
    mReplaySifDma = mFrameEndFromDma ? 0 : 1;
    ProcessPowerUp();
    // The stream controller sizes its metadata pools before the set-up:
    // the default layout answers until the devices are known.
    HostMetadataSectionInit();
    Trace(kKTraceCreated);
    if (autoRun) Run();
}

CImageCaptureCore::~CImageCaptureCore() {
    SensorBootWait();
    if (mAutoRun) TearDown();
    HandshakeRelease();
    if (mInitialised) DeInitialization();
    FlashDelete();
    delete mFocusMove;
    ReplayFilesFree();
    ReplayHeldReturn();
    TimerReturn(&mReplayWatchdog);
    delete mReplay;
    TimerReturn(&mTimer);
    TimerReturn(&mFrameDoneTimer);
    for (auto*& s : mSig) {
        if (!s || mSemaphoresHandedOver) continue;
        ruzPooledSemaphoreGive(s);
        if (CSignalPool::instance) CSignalPool::instance->Return();
    }
    StrobeRelease();
    DiscoveredFocusDelete();
    NVStorageForget();
    SensorTemperatureRelease();
    TuningRelease();
    if (mDiscoveredSensor && mDiscoveredSensor != static_cast<CImageSensor*>(mDummy)) {
        SensorRailRelease();
        delete mDiscoveredSensor;
    }
    delete mDummy;
}

volatile unsigned long* const* CImageCaptureCore::SignalSemaphoresGet(uint32_t* count) const {
    if (count) *count = kSignalSlots;
    return mSig;
}

void CImageCaptureCore::Trace(uint32_t event) const { IspTracePoint(event); }

uint64_t CImageCaptureCore::NowUs() const { return CConfigDrv::ClockToMicroSecondConvertHz(IspTimeCodeGet()); }

const sConnectivity* CImageCaptureCore::Connectivity() const {
    return CSystemConfigurator::instance
               ? CSystemConfigurator::instance->ConnectivitiesGet(static_cast<uint32_t>(mChannel))
               : nullptr;
}

int CImageCaptureCore::Run() {
    mAutoRun = true;
    // The wait list ends at its first empty slot: only the taken ones go.
    uint32_t n = 0;
    while (n < kSignalSlots && mSig[n]) ++n;
    Spawn(kTaskStackWords, n, mSig, true);
    mSemaphoresHandedOver = true;
    Setup();
    return 0;
}

void CImageCaptureCore::SetupExecute() {
    CPowerSupply* ps = CPowerSupply::instance;
    // A board whose capture skips discovery leaves the channel's rails as
    // they are.
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool skip = sc && sc->SkipDeviceDiscovery() != 0;
    if (ps && !skip && !ps->IsPowerOn(mChannel, ePowerRailAll)) {
        ps->TurnOnPower(mChannel, ePowerRailAll);
        ps->WaitHWReady();
    }
    Trace(kKTracePowerOn);
    InstallDevices();
    ProcessReset();
    // Without a machine registry (a bare test rig) the filter runs unposted;
    // a machine or queue the heap refused fails the set-up: a start would
    // run a stream no machine sequences, or drop every exposure update.
    if (CFSM::instance && !mMachine.Create(Name())) {
        RUZ_ERR("CImageCaptureCore", "%s: no state machine, set-up failed", Name());
        mSetupFailed = true;
    }
    for (const auto& q : mAeQueues)
        if (!q.Allocated()) {
            RUZ_ERR("CImageCaptureCore", "%s: no update queues, set-up failed", Name());
            mSetupFailed = true;
            break;
        }
    mMachine.ParkHookSet(&FocusParkHook, this);
    CCaptureMachine::sDevice device;
    device.start = &MachineStartHook;
    device.risingSync = &MachineRisingSyncHook;
    device.stopping = &MachineStoppingHook;
    device.stopped = &MachineStoppedHook;
    device.newFrame = &MachineNewFrameHook;
    device.modeGo = &MachineModeGoHook;
    device.frameDone = &MachineFrameDoneHook;
    device.recover = &MachineRecoverHook;
    device.abort = &MachineAbortHook;
    device.context = this;
    mMachine.DeviceSet(device);
    CommandsToMachine();
    MachinePost(CCaptureMachine::evSetup);
}

// The machine reads the stream as it stands at the post.
int CImageCaptureCore::MachinePost(int event) {
    if (!mMachine.Created()) return 0;
    CCaptureMachine::sStream& s = mMachine.stream;
    s.sensor = mSensor != nullptr;
    s.sensorStreaming = mStreamingStarted;
    s.streamingMode = mStreamingMode;
    s.sideBand = mFeatureFlags;
    s.errorHandling = mDebugControl;
    s.channel = mChannel;
    sStopAnswerHold hold(*this);
    return event == CCaptureMachine::evCommand ? mMachine.PostCommand() : mMachine.Post(event);
}

CImageCaptureCore::sStopAnswerHold::~sStopAnswerHold() {
    if (--ic.mStopAnswerHolds || !ic.mStopAnswerHeld) return;
    ic.mStopAnswerHeld = false;
    ic.CmdAcknowledge();
}

void CImageCaptureCore::StopAnswer() {
    if (mStopAnswerHolds) mStopAnswerHeld = true;
    else CmdAcknowledge();
}

void CImageCaptureCore::SensorPowerOn() {
    CPowerSupply* ps = CPowerSupply::instance;
    if (!ps) return;
    ps->TurnOnPower(mChannel, ePowerRailAll);
    ps->WaitHWReady();
}

void CImageCaptureCore::SensorPowerOff() {
    if (CPowerSupply* ps = CPowerSupply::instance) ps->TurnOffPower(mChannel, ePowerRailAll);
}

void CImageCaptureCore::TearDownExecute() {
    ProcessTearDown();
    MachinePost(CCaptureMachine::evTearDown);
    if (CPowerSupply::instance) CPowerSupply::instance->TurnOffPower(mChannel, ePowerRailAll);
}

void CImageCaptureCore::Stopped() {
    PendingControlFlush();
    CICBase::Stopped();
}

void CImageCaptureCore::PendingControlFlush() {
    for (auto& q : mAeQueues) q.UpdateFlush();
}

void CImageCaptureCore::Initialization() {
    HostMetadataSectionInit();
    FocusMoveSetup();
    ContextSwitchSetup();
    mSide.TableSet(CCaptureSideMachines::eReplay, kReplayTable, this);
    // A bare rig without a machine registry runs without them.
    if (CFSM::instance && !mSide.Create(Name())) {
        RUZ_ERR("CImageCaptureCore", "%s: side machines not made, set-up failed", Name());
        mSetupFailed = true;
    }
    if (CFSM::instance) FlashCreate();
    mInitialised = true;
    if (!mBootTaskRunning) mSensorBootState = 0;
}

void CImageCaptureCore::DeInitialization() {
    FocusMoveParked();
    FlashDelete();
    ReplayFilesFree();
    if (mReplay) mReplay->End();
    mSide.Delete();
    mInitialised = false;
}

void CImageCaptureCore::HostMetadataSectionInit() {
    uint32_t arg = 0;
    hostmeta::sLayoutInputs in{};
    in.statsSection = CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgStats, &arg) == 0 && arg;
    in.statsBytes = MaxStatSizeGet();
    // The module's strobe word is the information record's last word.
    uint32_t last = 0;
    memcpy(&last, mModuleInfo + kModuleInfoBytes - 4, sizeof last);
    in.projectorSection = mStrobe && (last == 1 || last == 2);
    in.powerMonitor = false;
    mHostMetaSize = hostmeta::SectionTableInit(mSections, in);
}

const void* CImageCaptureCore::MetaDataOffsetGet(const void* base, unsigned long section) const {
    if (!base || section >= hostmeta::kSections) return nullptr;
    return static_cast<const uint8_t*>(base) + mSections[section].offset;
}

CAutoFocusDevice* CImageCaptureCore::FocusDeviceGet() { return static_cast<CAutoFocusDevice*>(mFocus); }

void CImageCaptureCore::AttachDevice(eDeviceType type, CDeviceDriver* device) {
    switch (type) {
        case eDeviceSmbus: mSmb = static_cast<CSMBusController*>(device); break;
        case eDeviceMipi: mMipi = static_cast<CMipiCsi2*>(device); break;
        case eDeviceSensorInterface: mSif = static_cast<CSensorInterface*>(device); break;
        case eDeviceInputDma: mSifDmaIn = static_cast<CDMADrv*>(device); break;
        case eDeviceOutputDma: mOutDma = static_cast<CDMADrv*>(device); break;
        case eDeviceImageSensor: mSensor = static_cast<CImageSensor*>(device); break;
        case eDeviceFocus:
            mFocus = device;
            if (!device && mFocusMove) mFocusMove->DeviceSet(nullptr, mChannel);
            break;
        case eDeviceStrobe: mStrobe = static_cast<CStrobeDriver*>(device); break;
        case eDeviceSerialLink: mLpdp = static_cast<CLPDP*>(device); break;
        case eDeviceThumbnailDma: mThumbDma = static_cast<CDMADrv*>(device); break;
        default: break;
    }
}

// The channel's tuning entry: a new object replaces (and deletes) the one
// this filter registered before. Only with the tuning service.
void CImageCaptureCore::TuningInstall(CObject* tuning) {
    TuningRelease();
    CTuningParamService* service = CTuningParamService::instance;
    if (!service || !tuning || mChannel >= CTuningParamService::kChannels) {
        delete tuning;
        return;
    }
    mTuning = static_cast<CSensorTuningParam*>(tuning);
    service->TuningParamRegister(static_cast<uint32_t>(mChannel), mTuning);
    mTuning->SetImageSensorHandle(mSensor);
}

void CImageCaptureCore::TuningRelease() {
    if (!mTuning) return;
    CTuningParamService* service = CTuningParamService::instance;
    if (service && service->ChannelParam(static_cast<uint32_t>(mChannel)) == mTuning)
        service->TuningParamUnregister(static_cast<uint32_t>(mChannel));
    delete mTuning;
    mTuning = nullptr;
}

// Walks the channel's probe list cyclically from the index where a sensor
// was found last, so that it is probed first; every entry once at most.
uint64_t CImageCaptureCore::SensorDiscover() {
    static std::atomic<uint64_t> discoverIndex[kCameraChannels];
    if (!mSmb || !mSmb->SmbHwOK()) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR("CImageCaptureCoreDevices", "%s: SMB HW not ok!", Name());
        if (CTuningParamService::instance) TuningInstall(CSensorTuningParam::Create("SensorTuning", this));
        return 0;
    }
    const uint64_t ch = mChannel < kCameraChannels ? mChannel : kCameraChannels - 1;
    const uint64_t start = discoverIndex[ch].load();
    // The probes talk to parts that run from the sensor input clock; the
    // chip has one for each of channels 0-3, channels 4 and 5 none to start.
    constexpr uint32_t kSensorClockMHz = 18;
    const bool clocked = mChannel < CConfigDrvRidez::kSensorClocks;
    const uint32_t clock =
        clocked ? IspSensorInputClockInit(static_cast<uint32_t>(mChannel), kSensorClockMHz, false) : 0;
    SensorModuleConfigSet(static_cast<uint32_t>(mChannel), NVStorageModuleConfig());
    const sConnectivity* c = Connectivity();
    const sSensorProbe* list = c && c->sensorList && c->sensorList[0].attach ? c->sensorList : kStandInProbes;
    char n[kObjectNameBytes];
    NameAppend(n, "Sensor");
    CImageSensor* sensor = nullptr;
    const uint64_t i = ProbeFrom(list, start, &sensor, [&](const sSensorProbe& probe) {
        return probe.attach(mSmb, n, this, static_cast<int>(mChannel));
    });
    if (sensor) NVStorageDiscoverOnce(sensor->BusAddress());
    if (sensor) {
        mSensor = sensor;
        if (CPowerSupply::instance) CPowerSupply::instance->RegisterDevice(sensor, mChannel, ePowerRailSensor);
        // The probe's own tuning; the generic one for a row without.
        if (CTuningParamService::instance)
            TuningInstall(list[i].tuning ? list[i].tuning("SensorTuning", this, static_cast<int>(mChannel))
                                         : CSensorTuningParam::Create("SensorTuning", this));
        NVStorageHandTo(sensor);
    } else {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("No sensor found on channel %zu !\n", static_cast<size_t>(mChannel));
        if (CTuningParamService::instance) TuningInstall(CSensorTuningParam::Create("SensorTuning", this));
    }
    if (clock != 0) IspSensorInputClockOff(static_cast<uint32_t>(mChannel));
    mDiscoveredSensor = sensor;
    discoverIndex[ch].store(i);
    Trace(kKTraceSensorDiscover);
    return i;
}

// Walks `table` cyclically from `index` with a module record naming the
// sensor; the entry's tuning is registered for the sensor found.
uint64_t CImageCaptureCore::FakeSensorDiscover(uint64_t index, const char* name, const fakeSensorDetection* table,
                                               uint32_t sensorId) {
    uint32_t words[2] = {sensorId, 1};
    memset(mFakeModule, 0, sizeof mFakeModule);
    memcpy(mFakeModule, words, sizeof words);
    if (!table) return index;
    char n[kObjectNameBytes];
    NameAppend(n, name);
    const uint8_t config = NVStorageModuleConfig();
    CImageSensor* sensor = nullptr;
    const uint64_t i = ProbeFrom(table, index, &sensor, [&](const fakeSensorDetection& probe) {
        return probe.attach(mSmb, n, this, mFakeModule, config, sensorId);
    });
    if (!sensor) return index;
    mDiscoveredSensor = sensor;
    mSensor = sensor;
    if (CTuningParamService::instance)
        TuningInstall(table[i].tuning ? table[i].tuning("SensorTuning", this, static_cast<int>(mChannel))
                                      : CSensorTuningParam::Create("SensorTuning", this));
    NVStorageHandTo(sensor);
    return i;
}

// A sensor about to go leaves the supply's sensor rail, which would
// otherwise run the power sequences of a deleted driver.
void CImageCaptureCore::SensorRailRelease() {
    CPowerSupply* ps = CPowerSupply::instance;
    if (ps && ps->Device(mChannel, ePowerRailSensor) == mDiscoveredSensor)
        ps->RegisterDevice(nullptr, mChannel, ePowerRailSensor);
}

// The discovered sensor goes only once the power supply and the tuning,
// which both hold it, have let it go.
void CImageCaptureCore::DiscoveredSensorDelete() {
    if (!mDiscoveredSensor) return;
    SensorRailRelease();
    TuningRelease();
    if (mSensor == mDiscoveredSensor) mSensor = nullptr;
    delete mDiscoveredSensor;
    mDiscoveredSensor = nullptr;
}

bool CImageCaptureCore::InstallFakeSensor(uint32_t sensorId) {
    if (sensorId == 0) {
        CLogger::Print("restore sensor back is NOT supported yet\n");
        return false;
    }
    if (sensorId != CImageSensorDummy::kId) {
        static std::atomic<uint64_t> fakeSensorDiscoverIndex[6];
        std::atomic<uint64_t>& at = fakeSensorDiscoverIndex[mChannel < 6 ? mChannel : 5];
        CImageSensor* attached = mSensor;
        const bool ownAttached = attached == mDiscoveredSensor;
        DiscoveredSensorDelete();
        at.store(FakeSensorDiscover(at.load(), "FakeSensor", fakeSensorArray, sensorId));
        if (!mSensor && !ownAttached) mSensor = attached;  // none found: an attached sensor stays
        if (!mSensor) {
            CLogger::Print("%s: no fake sensor 0x%x\n", Name(), sensorId);
            return false;
        }
        memset(mModuleInfo, 0, sizeof mModuleInfo);
        mSensor->InfoGet(mModuleInfo);
        LensModuleInfoSend(mSensor->ModuleInfo());
        mSensor->AttachSema(mSig[sigRVSync], mSig[sigFrameDone], mSig[sigDmaDone]);
        CaptureDataReset();
        return true;
    }
    if (!mDummy) return false;
    mSensor = mDummy;
    memset(mModuleInfo, 0, sizeof mModuleInfo);
    mSensor->InfoGet(mModuleInfo);
    if (CTuningParamService::instance) TuningInstall(CSensorTuningParam::Create("SensorTuning", this));
    mSensor->AttachSema(mSig[sigRVSync], mSig[sigFrameDone], mSig[sigDmaDone]);
    CaptureDataReset();
    return true;
}

unsigned long long CImageCaptureCore::SpecialFn(unsigned long long kind, unsigned long long a, unsigned long long b,
                                                unsigned long long c) {
    constexpr unsigned long long kInjectMipiError = 0x18385879, kPauseHistogram = 0x57239174;
    constexpr unsigned long long kKindProjector = 1, kPulseHistory = 1;
    constexpr unsigned long long kStreamPause = 0;
    constexpr unsigned long kInputAE = 0;
    constexpr uint32_t kPauseWord = 0x30000000;
    constexpr unsigned long long kKindTestMode = 2, kKindAgileFreq = 5, kKindTofTunable = 6, kKindMachineDebug = 3513;
    if (kind == kKindTestMode) {
        mProjector.TestModeSet(a != 0);
        return 0;
    }
    if (kind == kKindMachineDebug) {
        constexpr unsigned long long kMostLevel = 0x7FFFFFFF;
        mMachine.DebugLevelSet(static_cast<int>(a < kMostLevel ? a : kMostLevel));
        return 0;
    }
    if (kind == kKindAgileFreq) return AgileFreqDebugSet(static_cast<uint32_t>(a), b, c);
    if (kind == kKindTofTunable) {
        if (a <= kTofLastDebugTunable) TofTunableDebugSet(static_cast<uint32_t>(a), b);
        return 0;
    }
    if (kind == kKindProjector && a == kPulseHistory) mProjector.HistoryDump();
    // The stream's pause (0) and resume (1), as the AE input would ask them.
    if (kind == kKindProjector && a == kStreamPause && b <= 1) {
        uint32_t w[2] = {kPauseWord | static_cast<uint32_t>(b), static_cast<uint32_t>(b)};
        DataProcessor(kInputAE, sizeof w, w);
    }
    if (kind != 0) return 0;
    if (a == capture_debug::kWindowOffSignal || a == capture_debug::kWindowOffTimed) {
        mProjector.WindowSwitch(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
        return 0;
    }
    if (a == kInjectMipiError) {
        mErrorFlags |= 1u << 8;
        ruzPooledSemaphoreSignal(mSig[sigMipiError]);
        return 0;
    }
    if (a == kPauseHistogram)
        return static_cast<unsigned long long>(mPauseHistogram[0]) << 32 |
               static_cast<unsigned long long>(mPauseHistogram[1]) << 16 | mPauseHistogram[2];
    return 0;
}

// The debug tool's agile clocking: the host's record (its 12-byte header
// unused) with the configuration index and the two values twice, through
// the filter's own command as the host's would go. Called from the debug
// task, never the filter's (the command waits for the filter).
unsigned long long CImageCaptureCore::AgileFreqDebugSet(uint32_t index, unsigned long long first,
                                                        unsigned long long second) {
    constexpr size_t kIndexAt = 12, kCountAt = 16, kWordsAt = 20;
    constexpr uint32_t kWords = 4;
    alignas(8) uint8_t record[kWordsAt + kWords * 4] = {};
    const uint32_t words[kWords] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second),
                                    static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
    memcpy(record + kIndexAt, &index, 4);
    memcpy(record + kCountAt, &kWords, 4);
    memcpy(record + kWordsAt, words, sizeof words);
    return SensorCurrentAgileFreqArraySet(mChannel, reinterpret_cast<sCIspCmdChCameraAgileFreqArraySet*>(record));
}

void CImageCaptureCore::HostMetaDataWrite(uint8_t* buffer, size_t size) const {
    if (!buffer || size < mHostMetaSize) return;
    const int32_t frame = mFrameCount.load();
    hostmeta::HeaderWrite(buffer, size, static_cast<uint16_t>(ChipIDGet()), mTSifTimeCode,
                          static_cast<uint32_t>(frame));
    const hostmeta::sSection& exposure = mSections[hostmeta::kSectionExposure];
    // A replayed frame's exposure is the recording's (written below).
    if (exposure.enable && exposure.offset < size && !ReplayActive())
        mExposure.HostMetaExposureWrite(buffer + exposure.offset,
                                        exposure.size < size - exposure.offset ? exposure.size : size - exposure.offset,
                                        WhiteLevelScaleQ8());
    const hostmeta::sSection& shading = mSections[hostmeta::kSectionShading];
    if (shading.enable && shading.offset < size)
        LensShadingSectionWrite(buffer + shading.offset,
                                shading.size < size - shading.offset ? shading.size : size - shading.offset);
    FocusHostWrite(buffer, size);
    SifrSplitSectionWrite(buffer, size);
    const hostmeta::sSection& motion = mSections[hostmeta::kSectionMotion];
    if (motion.enable && motion.size >= sizeof hostmeta::kMotionVersion && motion.offset + motion.size <= size)
        memcpy(buffer + motion.offset, &hostmeta::kMotionVersion, sizeof hostmeta::kMotionVersion);
    // The slave summaries algorithm control fills later: a buffer the pool
    // hands round again must not show another frame's.
    const hostmeta::sSection& slaves = mSections[hostmeta::kSectionSlaves];
    if (slaves.enable && slaves.offset < size)
        memset(buffer + slaves.offset, 0, slaves.size < size - slaves.offset ? slaves.size : size - slaves.offset);
    if (!mSections[hostmeta::kSectionCapture].enable) return;
    uint8_t* s = buffer + mSections[hostmeta::kSectionCapture].offset;
    auto put32 = [s](size_t at, uint32_t v) { memcpy(s + at, &v, sizeof v); };
    auto put16 = [s](size_t at, uint16_t v) { memcpy(s + at, &v, sizeof v); };
    put32(hostmeta::kCapSensorIdAt, mSensor ? static_cast<uint32_t>(mSensor->IDGet()) : 0);
    put32(hostmeta::kCapAfIdAt, mFocus ? static_cast<uint32_t>(mFocus->IDGet()) : 0);
    put32(hostmeta::kCapStrobeIdAt, mStrobe ? static_cast<uint32_t>(mStrobe->IDGet()) : 0);
    put16(hostmeta::kCapFlashWordAt, FlashWord());
    s[hostmeta::kCapFlashByteAt] = FlashByte();
    put16(hostmeta::kCapWidthAt, mInputWidth);
    put16(hostmeta::kCapHeightAt, mInputHeight);
    s[hostmeta::kCapBitDepthAt] = kCaptureBitDepth;
    s[hostmeta::kCapRawBitsAt] = static_cast<uint8_t>(RawBitsOfFormat(mPixelFormat));
    put32(hostmeta::kCapBlackLevelAt, uint32_t{mBlackPedestal} >> (kPedestalBits - RawBitsOfFormat(mPixelFormat)));
    s[hostmeta::kCapConfigAt] = static_cast<uint8_t>(mConfigIndex);
    s[hostmeta::kCapFrameSkipAt] = static_cast<uint8_t>(mFrameSkipInterval);
    put32(hostmeta::kCapRateAt, mFrameRateQ8);
    put16(hostmeta::kCapPixelFormatAt, static_cast<uint16_t>(mRawFormatCode));
    put16(hostmeta::kCapPackAt, static_cast<uint16_t>(mPackType));
    put32(hostmeta::kCapTimestampHzAt, CConfigDrv::instance ? CConfigDrv::instance->IspTimestampFrequency() : 0);
    put16(hostmeta::kCapRawFormatAt, kRawFormatIndex);
    put16(hostmeta::kCapChannelAt, static_cast<uint16_t>(mChannel));
    if ((mFeatureFlags & kFeatureImage) && !Replaying()) put32(hostmeta::kCapSyncWordAt, mFrameSyncTag);
    // The tuning's binning of the configuration: its width shift.
    s[hostmeta::kCapBinningModeAt] = static_cast<uint8_t>(mSifBinShiftX);
    s[hostmeta::kCapStrobeTempAt] = kNoStrobeTemperature;
    put16(hostmeta::kCapErrorsAt, mErrorFlags);
    const uint32_t crop[6] = {mCrop.x, mCrop.y, mCrop.width, mCrop.height, mCrop.width, mCrop.height};
    const uint32_t region[4] = {mRegion.x, mRegion.y, mRegion.width, mRegion.height};
    for (uint32_t i = 0; i < 6; ++i) put16(hostmeta::kCapInputCropAt + 2 * i, static_cast<uint16_t>(crop[i]));
    for (uint32_t i = 0; i < 4; ++i) {
        put16(hostmeta::kCapRegionAt + 2 * i, static_cast<uint16_t>(region[i]));
        if (mFeatureFlags & kFeatureImage) put16(hostmeta::kCapImageRegionAt + 2 * i, static_cast<uint16_t>(region[i]));
        put16(hostmeta::kCapCropAt + 2 * i, static_cast<uint16_t>(crop[i]));
    }
    SensorTemperatureWrite(s);
    CaptureModeFieldsWrite(s);
    const bool replayed = ReplayActive();
    put32(hostmeta::kCapReplayAt, replayed ? 1 : 0);
    // A replayed frame names the recording's sync word and exposure.
    if (replayed) put32(hostmeta::kCapSyncWordAt, ReplayRecordedWord(hostmeta::kCapSyncWordAt));
    if (replayed) ReplayHostRecordWrite(buffer, size);
}

// The capture section's words on the sensor's mode and the raw output:
// the binning factors, the configuration the stream started with, the HDR
// gain, the white-level scale over the pedestal, the SIFR ratio, and the
// raw output's compression and second DMA parameter.
void CImageCaptureCore::CaptureModeFieldsWrite(uint8_t* s) const {
    constexpr size_t kZeroAt = 12, kBinHAt = 28, kBinVAt = 30, kKindAt = 43, kStartedAt = 368, kHdrGainAt = 386,
                     kWhiteScaleAt = 388, kSifrRatioAt = 390, kHdrAt = 461, kCompressedAt = 660, kSecondDmaAt = 757;
    constexpr uint16_t kUnity = 256;
    auto put16 = [s](size_t at, uint16_t v) { memcpy(s + at, &v, sizeof v); };
    const uint32_t zero = 0;
    memcpy(s + kZeroAt, &zero, sizeof zero);
    sCImageSensorConfig c{};
    const bool mode = mSensor && mSensor->ConfigGet(static_cast<int16_t>(mConfigIndex), &c) == 0;
    put16(kBinHAt, mode ? c.binH : 0);
    put16(kBinVAt, mode ? c.binV : 0);
    s[kKindAt] = 0;
    memcpy(s + kStartedAt, &mLastProgrammed, sizeof mLastProgrammed);
    const bool hdr = mSensor && mSensor->IsHDRConfiguration(static_cast<int32_t>(mConfigIndex));
    put16(kHdrGainAt, hdr && mCurrentMeta && mCurrentMeta->hdrRatio ? mCurrentMeta->hdrRatio : kUnity);
    const uint32_t scale = WhiteLevelScaleQ8();
    put16(kWhiteScaleAt, static_cast<uint16_t>(scale < 0xFFFF ? scale : 0xFFFF));
    put16(kSifrRatioAt, mSensor ? static_cast<uint16_t>(mSensor->SifrSkipRatioGet()) : 0);
    s[kHdrAt] = hdr ? 1 : 0;
    s[kCompressedAt] = mCompressed ? 1 : 0;
    s[kSecondDmaAt] = static_cast<uint8_t>(mDmaParam & 0xF);
    SensorModeFieldsWrite(s);
}

// 2^bits x 256 / (2^bits - pedestal), the pedestal at the raw bits; 0
// when the pedestal fills the range.
uint32_t CImageCaptureCore::WhiteLevelScaleQ8() const {
    const uint32_t bits = RawBitsOfFormat(mPixelFormat), top = 1u << bits;
    const uint32_t pedestal = uint32_t{mBlackPedestal} >> (kPedestalBits - bits);
    return pedestal < top ? top * 256 / (top - pedestal) : 0;
}

// A split frame's second readout starts its readout offset's lines after
// the frame's start.
void CImageCaptureCore::SifrSplitSectionWrite(uint8_t* buffer, size_t size) const {
    const hostmeta::sSection& split = mSections[hostmeta::kSectionSifrSplit];
    if (!split.enable || split.offset >= size) return;
    const bool on = SifrSplitFrame(), hr = on && mCurrentMeta && mCurrentMeta->hrOn;
    const double lineUs = mSensor ? mSensor->LineTimeGet() : 0.0;
    const double hz = CConfigDrv::instance ? CConfigDrv::instance->IspTimestampFrequency() : 0.0;
    const uint64_t after = static_cast<uint64_t>(mExposure.Current().sifrReadoutOffset * lineUs * hz / 1e6);
    mExposure.HostMetaSifrWrite(buffer + split.offset,
                                split.size < size - split.offset ? split.size : size - split.offset, on, hr,
                                mTSifTimeCode + after);
}

void CImageCaptureCore::LensShadingSectionWrite(uint8_t* s, size_t bytes) const {
    lscf::sLscState st{};
    const CBuffer* held = mLscHeld;
    if (held && held->BlockCount() && held->BlockAddress(0) && held->BlockSize(0) >= sizeof(lscf::sLensShadingMeta))
        memcpy(&st, static_cast<const uint8_t*>(held->BlockAddress(0)) + offsetof(lscf::sLensShadingMeta, state),
               sizeof st);
    lscf::HostSectionWrite(st, s, bytes);
}

// The curves stretch [pedestal, white level] over the raw range: a white
// level at or below the pedestal (a sensor's HDR record not filled in, a
// pedestal override above it) has no such range, so the gains stay.
void CImageCaptureCore::HDRSlinCurveUpdate(const sSensorHDRInfo* info) {
    if (!info) return;
    const uint32_t bits = RawBitsOfFormat(mPixelFormat), shift = kPedestalBits - bits;
    const uint32_t pedestal =
        mPedestalOverride < 0 ? mBlackPedestal : (static_cast<uint32_t>(mPedestalOverride) << shift) + mBlackPedestal;
    const int64_t level = pedestal >> shift;
    const int64_t rangeA = static_cast<int64_t>(info->maxLong) - level;
    const int64_t rangeB = static_cast<int64_t>(info->maxShort) - level;
    if (rangeA <= 0 || rangeB <= 0) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__,
                           "%s: white level %u/%u not above the pedestal %u: range gains kept", Name(), info->maxLong,
                           info->maxShort, static_cast<unsigned>(level));
        return;
    }
    mCurveGainA = static_cast<uint32_t>((int64_t{1} << bits) * kCurveGainOne / rangeA);
    mCurveGainB = static_cast<uint32_t>((int64_t{1} << bits) * kCurveGainOne / rangeB);
    mCurvePedestal = static_cast<uint16_t>(pedestal);
}
