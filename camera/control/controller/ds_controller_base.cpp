// The stream controller's base: construction and common initialisation of
// the six channel records, the reset-time defaults of one record, the
// controller's Setup (the sensor-interface queues sized by data rate) and
// TearDown, and the informational operations.
#include "camera/control/controller/ds_controller_base.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/flow/image_flow.h"
#include "camera/frame/jobflow/flow_base.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/timer/timer_manager.h"
#include "ziv/thread.h"

namespace {
constexpr uint32_t kSifQueuesTooMany = 15;
// The interfaces themselves use owners 0 to 5, so sideband 0 gets owner 6 and sideband 1 owner 7.
constexpr uint32_t kSidebandOwner = 6;  // sideband interface b owns queue owner b + 6
constexpr uint32_t kFaceDetectCapacity = 10, kAeMaxGain = 4096, kVioMode = 2048;
constexpr uint32_t kRawFormat = 3, kRawPackType = 1, kAuxPyramidLevels = 4, kAuxPyramidFormat = 22;
constexpr int64_t kInfoPauseUs = 10000, kFlowInfoPauseUs = 5000;

// Platforms whose statistics set-up differs (read by the Rilo layer).
bool platformByte(uint32_t id) { return (id >= 1 && id <= 3) || (id >= 180 && id <= 183) || id == 228 || id == 229; }

}  // namespace

// The channel count is cut to kMaxChannels, the size that the per-channel code counts on. No
// channel record is allocated here; CommonInitialization has to run before a channel can be used.
CDSControllerBase::CDSControllerBase(const char* name, CObject* parent, bool sharedCached,
                                     CBufferPoolDynamicManager* poolManager, uint64_t channelCount, bool printEnabled,
                                     bool flag)
    : CObject(name, parent),
      mPrintEnabled(printEnabled),
      mFlag(flag),
      mSharedCached(sharedCached),
      mPoolManager(poolManager),
      mChannelCount(channelCount > kMaxChannels ? kMaxChannels : channelCount),
      mTimeProfiler(CTimeProfiler::instance) {}

CDSControllerBase::~CDSControllerBase() {
    // The pool arrays have to go before the records that point to them. What is freed is each
    // array of pointers, not the pools named in it. The test allows for an object whose records
    // were never allocated.
    for (uint64_t c = 0; mChannels && c < mChannelCount; ++c) _ruzFree(mChannels[c].bufferPools);
    _ruzFree(mChannels);
    delete mDummyPool;
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->IspClockOff();
    delete mServices;
}

// ---- common initialisation

void CDSControllerBase::CommonInitialization() {
    mMsGroupMode = mMsSync = mAfWindowDisplay = false;
    mContrastFocus = true;
    mMultiCamSession = false;
    CispTracePoint(ktrace::kMscServicesCreated);
    char n[kObjectNameBytes];
    mDummyPool = new CBufferPoolDynamicDummy(NameAppend(n, "BPDummy"), this, mPoolManager, mSharedCached, kDummyPoolId,
                                             kDummyPoolBuffers, false);
    mPoolsPerChannel = kPoolsPerChannel;
    // Equal rates tell PipelineDutyCyclControlInit that the preview needs no entry of its own.
    mPreviewFrameRate = mPreviewRateReference;
    // The records come as zeroed memory and no constructor runs, so every field of sDSCChannelInfo
    // must be valid as all zero bytes, and a field not set below starts at 0. If the allocation
    // fails, mChannels stays null and the loop is skipped.
    mChannels = static_cast<sDSCChannelInfo*>(_ruzCalloc(mChannelCount, sizeof(sDSCChannelInfo)));
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    for (uint64_t c = 0; mChannels && c < mChannelCount; ++c) {
        sDSCChannelInfo& r = mChannels[c];
        // The array starts with null entries; the destructor frees it.
        r.bufferPools = static_cast<CBufferPoolDynamic**>(_ruzCalloc(mPoolsPerChannel, sizeof(CBufferPoolDynamic*)));
        r.recycleEmptyOnly = 1;
        r.auxPyramidEnable = r.auxPyramidSecond = 1;
        r.auxPyramidLevels = kAuxPyramidLevels;
        r.auxPyramidFormat = kAuxPyramidFormat;
        r.auxPyramidPackType = 1;
        r.platformByte = platformByte(FW_platformID) ? 1 : 0;
        // Without a configurator these sizes stay 0. The values are cut to 16 bits to fit the
        // fields.
        if (sc) {
            r.fesOutputWidth = r.pendingFesWidth = r.maxFesWidth = static_cast<uint16_t>(sc->MaxChannelFrameWidth());
            r.fesOutputHeight = r.pendingFesHeight = r.maxFesHeight =
                static_cast<uint16_t>(sc->MaxChannelFrameHeight());
        }
        // ChannelCommonInit holds the defaults that are restored at a reset. What the loop sets
        // above it, including the pool array, is not touched there and so survives another call.
        ChannelCommonInit(c);
    }
    mSessionChannelCount = mSessionChannelMask = 0;
    mSessionWord = 0;
    mSessionMode = 3;
    // 0xFF in each byte marks a channel as in no sync group; SlaveCameraFrameSkippingControl
    // returns early for such a channel.
    memset(mSyncGroup, 0xFF, sizeof mSyncGroup);
}

void CDSControllerBase::ChannelCommonInit(uint64_t ch) {
    // A channel number past the records is logged and ignored.
    sDSCChannelInfo* r = Channel(ch);
    if (!r) {
        CLogger::Print("%s: channel %llu past the %llu records, not initialised\n", Name(),
                       static_cast<unsigned long long>(ch), static_cast<unsigned long long>(mChannelCount));
        return;
    }
    r->channel = ch;
    // Marks that no sensor configuration is selected yet, as 0 would name a real one.
    r->resetConfigIndex = r->configIndex = kNoConfig;
    r->resetWord = -1;
    r->faceDetectState = 0;
    r->faceDetectCapacity = r->faceDetectConfig = kFaceDetectCapacity;
    r->faceDetectEnableMask = 1;
    // 4096 is the same unity gain that GetAEMaxGain falls back to; AEConfigure replaces it when a
    // configuration is selected.
    r->aeMaxGain = r->aeMaxGainLimited = kAeMaxGain;
    r->ltmEnable = 1;
    r->frameVaultDepth = 0;
    r->maxFrameRateAllowed = 0;
    r->previewScaler = 0;
    r->previewStream = 1;
    r->multiCamBit = 0;
    r->resumed = r->streaming = 0;
    r->rawReprocessMode = 0;
    r->rawFormat = kRawFormat;
    r->rawPackType = kRawPackType;
    r->compression = r->companding = 0;
    r->vioMode = kVioMode;
    r->auxCascade = 0;
    r->outOfBoundDepth = 0;
    // The raw size starts at the largest frame a channel can have. Without a configurator it keeps
    // its earlier value, which is 0 after the first allocation.
    if (const CSystemConfigurator* sc = CSystemConfigurator::instance) {
        r->rawWidth = static_cast<uint16_t>(sc->MaxChannelFrameWidth());
        r->rawHeight = static_cast<uint16_t>(sc->MaxChannelFrameHeight());
    }
    r->fesCropPending = r->fesSizePending = 0;
    r->multiCamWords[0] = r->multiCamWords[1] = 0;
    r->zoomSequence = 0;
    r->besVirtualCrop = r->clrBeTileEnable = r->bMSTFScale0En = r->fusionTypeSet = 0;
    r->fusionType = r->registrationMode = r->registrationScheme = 0;
    r->registrationBypass = 0;
    r->registrationRateNeeded = r->registrationRateHeld = 0;
    r->pdeOutputEnable = 0;
    r->compressionOverride = 0xFF;  // the host's choice
    r->bracketingMode = 0xFF;
    r->setFileAllowed = 1;
    // The ideal words start at 1.0, but their valid flag is not set here. Until it is,
    // GetAbsColorCalBias gives unity biases and GetIdealColorCalData sends zeros.
    for (uint16_t& v : r->idealColorCal.v) v = 0x4000;
}

// ---- operations the hardware layer gives

void CDSControllerBase::notImplemented(const char* operation, size_t line) const {
    if (DbgLevel() >= kDbgLevelError)
        CLogger::Error("ERR: ", "common/controller/target/CDSControllerBase", line, "%s: %s not implemented!", Name(),
                       operation);
}

// Logs that the hardware layer has not supplied the operation, yet returns 0, so Setup carries on
// with sizing the queues.
int CDSControllerBase::ProcessBackEndInit() {
    notImplemented("ProcessBackEndInit", 1208);
    return 0;
}

int CDSControllerBase::ProcessBackEndDeInit() {
    notImplemented("ProcessBackEndDeInit", 1213);
    return 0;
}

void CDSControllerBase::PipelineFrequencyRequest(sDSCChannelInfo*) { notImplemented("PipelineFrequencyRequest", 1218); }

// Without the configuration's multi-stream byte (no configuration is
// selected yet) a channel takes connection 3 and no secondary statistics.
int CDSControllerBase::DetermineFlowType(sDSCChannelInfo* info) {
    if (!info) return -1;
    info->secondaryStatAF = 0;
    info->flowConnection = 3;
    return 0;
}

// The base knows no sensor: no information, none present, and a hardware set-up that succeeds by
// doing nothing.
const void* CDSControllerBase::ChannelSensorInfoGet(uint64_t) { return nullptr; }
bool CDSControllerBase::ChannelSensorPresent(uint64_t) { return false; }
int CDSControllerBase::ChannelHardwareSetup(uint64_t) { return 0; }

// Per channel of the mask: the sensor's per-lane link rate times its lanes
// (configuration 0's lane code, lanes less one). No sensor yet, or a lane
// code below 0, gives 0; the count of channels is not needed.
int CDSControllerBase::MaxDataRateGet(uint32_t mask, uint32_t, uint64_t* rates) {
    // Writes all kSifInterfaces entries, with 0 for those outside the mask, so rates must have
    // room for every interface.
    for (uint32_t i = 0; rates && i < kSifInterfaces; ++i) {
        rates[i] = 0;
        if (!(mask >> i & 1)) continue;
        const sDSCChannelInfo* r = Channel(i);
        // The record's own capture comes first; the image flow's is used while the record has
        // none.
        CICBase* ic = r && r->hIC ? r->hIC : mImageFlow ? mImageFlow->ICGet(i) : nullptr;
        CImageSensor* sensor = ic ? ic->ImageSensorGet() : nullptr;
        if (!sensor) {
            CLogger::Print("Possible error: maxDataRate[%d]= %lld sensor not detected!\n", static_cast<int>(i), 0ll);
            continue;
        }
        const uint64_t perLane = sensor->InterfaceType() != 0 ? sensor->LpdpFreqGet() : sensor->MipiFreqGet();
        sCImageSensorConfig config = {};
        sensor->ConfigGet(0, &config);
        // Widened to 64 bits before the 1 is added, so the largest code cannot overflow. Code 3
        // means 4 lanes, and at 1.5 Gbit/s each that makes 6,000,000,000, more than 32 bits hold.
        // Code -1 gives 0 lanes and rate 0.
        const int64_t lanes = int64_t{static_cast<int32_t>(config.laneCode)} + 1;
        rates[i] = lanes > 0 ? perLane * static_cast<uint64_t>(lanes) : 0;
    }
    return 0;
}

// Asks each capture that has a device on the bus whether the address may be used. The first
// refusal or error ends the search and is returned; a bus on which no channel has a device is
// allowed.
int CDSControllerBase::DevBusAccessAllowed(uint32_t bus, uint32_t address, bool* allowed) {
    bool ok = true;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    for (uint64_t i = 0; sc && mChannels && i < mChannelCount; ++i) {
        const sConnectivity* row = sc->ConnectivitiesGet(static_cast<uint32_t>(i));
        CICBase* ic = mChannels[i].hIC;
        if (!row || !ic) continue;
        // The position in this array is also the device number given to DevAccessAllowed, so the
        // order must not change: sensor 0, focus 1, strobes 2 and 3.
        const int32_t buses[] = {row->sensorBus, row->focusBus, row->strobeABus, row->strobeBBus};
        for (uint32_t d = 0; d < 4; ++d) {
            // A negative bus number means the channel has no such device. It is tested before the
            // cast, which would turn it into a large bus number.
            if (buses[d] < 0 || static_cast<uint32_t>(buses[d]) != bus) continue;
            const int res = static_cast<int>(ic->DevAccessAllowed(i, d, address, &ok));
            if (res != 0 || !ok) {
                if (allowed) *allowed = ok;
                return res;
            }
        }
    }
    if (allowed) *allowed = true;
    return 0;
}

// ---- Setup and TearDown

uint32_t CDSControllerBase::SifQueueCount(uint64_t bitsPerSecond) {
    // Works out to one queue of 2^14 bytes for every 2.048 Gbit/s, rounded to the nearest. 6
    // Gbit/s gives 2.93 and so 3 queues; a rate below 1.024 Gbit/s gives 0, which sifQueuesSize
    // raises to 1.
    const double q = static_cast<double>(bitsPerSecond) * 0.8 * 0.125 / 1000000.0 * 80.0 * ldexp(1.0, -14);
    return static_cast<uint32_t>(llround(q));
}

int CDSControllerBase::Setup(uint32_t) {
    ProcessBackEndInit();
    const int result = 0;  // the image flow's Setup, SetupAE and SetupAWB come with it
    // Without a configurator or its record the mask is 0, and no interface gets a queue.
    const sSysConfig* config = CSystemConfigurator::instance ? CSystemConfigurator::instance->SysConfigGet() : nullptr;
    const uint32_t sifMask = config ? config->cameraEnableBits : 0;
    uint64_t rates[kSifInterfaces] = {};
    // Must come before sifQueuesSize, which takes its queue counts from these rates. An interface
    // without a detected sensor arrives there with rate 0.
    MaxDataRateGet(sifMask, mSessionChannelCount, rates);
    sifQueuesSize(sifMask, rates);
    CispTracePoint(ktrace::kImageflowSetupdone);
    return result;
}

// One line per interface of the mask; an interface past the six has no
// queues, connectivity or rate and is refused.
void CDSControllerBase::sifQueuesSize(uint32_t mask, const uint64_t* rates) {
    // The mask is kept as given, bits past the six included; the loop below handles the first six.
    mSifMask = mask;
    if (mask >> kSifInterfaces)
        CLogger::Print("%s: SIF mask %#x names interfaces past the %u, ignored\n", Name(), mask, kSifInterfaces);
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    CIspRTResourceManager* rm = CIspRTResourceManager::instance;
    for (uint32_t i = 0; i < kSifInterfaces; ++i) {
        if (!(mask >> i & 1)) continue;
        const sConnectivity* link = sc ? sc->ConnectivitiesGet(i) : nullptr;
        // The interface number is used for the log alone. The queues are owned by the channel
        // index i, not by sif.
        const int sif = link ? link->sif : -1;
        const long long rate = static_cast<long long>(rates[i]);
        uint32_t q = SifQueueCount(rates[i]);
        // A count of 15 or more, reached at about 29.7 Gbit/s, is reported but still requested
        // unchanged. A count of 0 is raised to 1, so that an interface whose sensor is not
        // detected yet has a queue.
        if (q >= kSifQueuesTooMany) {
            CLogger::Error("ERR: ", "common/controller/target/CDSControllerBase", 457,
                           "ch%d: sif %d, num of queues size %d datarate %lld\n", static_cast<int>(i), sif,
                           static_cast<int>(q), rate);
        } else if (q == 0) {
            CLogger::Print("SIF data rate low - %lld\n", rate);
            q = 1;
        }
        mSifQueues[i] = q;
        if (rm) rm->SIFQueueObtain(i, q);
        const int32_t sidebands[2] = {link ? link->sideBand : -1, link ? link->sideBandAlt : -1};
        // A link can have two sidebands, each taking one queue under its own owner number. A
        // negative number means there is none.
        for (int32_t b : sidebands) {
            if (b < 0 || !rm) continue;
            rm->SIFQueueObtain(static_cast<uint32_t>(b) + kSidebandOwner, 1);
            CLogger::Print("ch%d: Sideband[%d] sif queue mask %llx\n", static_cast<int>(i), b,
                           static_cast<unsigned long long>(rm->SIFQueueGet(static_cast<uint32_t>(b) + kSidebandOwner)));
        }
        CLogger::Print("ch%d: SIF %d (%s) - maxDataRate %lld Qnum %d mask %llx\n", static_cast<int>(i), sif,
                       link && link->lpdpRx != -1 ? "LPDP" : "MIPI", rate, static_cast<int>(q),
                       static_cast<unsigned long long>(rm ? rm->SIFQueueGet(i) : 0));
    }
}

int CDSControllerBase::TearDown(uint32_t) {
    // Undoes the back end alone; the channel records and the dummy pool live on until the
    // destructor.
    ProcessBackEndDeInit();
    return 0;
}

// ---- information, printing, notifications

void CDSControllerBase::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  Channels = %d\n", static_cast<int>(mChannelCount));
    out("  hPoolMan = %p, [%s]\n", static_cast<void*>(mPoolManager), mPoolManager ? mPoolManager->Name() : "NULL");
    out("  sharedCached = %s\n", mSharedCached ? "YES" : "NO");
    if (CAlgoControl* algo = mImageFlow ? mImageFlow->AlgoControlGet() : nullptr) algo->Info();
    ZIV_scheduler_pause(kInfoPauseUs);
    for (uint64_t c = 0; mChannels && c < mChannelCount; ++c) {
        const sDSCChannelInfo& r = mChannels[c];
        if (r.streaming && r.hIC) {
            r.hIC->Info();
            ZIV_scheduler_pause(kInfoPauseUs);
        }
        out("   configNum=%d,rawFormat=%d,rawPackType=%d\n", static_cast<int>(r.configIndex),
            static_cast<int>(r.rawFormat), static_cast<int>(r.rawPackType));
    }
    if (!mImageFlow) return;
    if (CFlowBase* video = mImageFlow->VideoFlowGet()) video->Info();
    ZIV_scheduler_pause(kFlowInfoPauseUs);
    if (CFlowBase* still = mImageFlow->StillFlowGet()) still->Info();
}

void CDSControllerBase::Print(const char* format, ...) const {
    // Drops the text when printing is switched off, which includes the calibration warnings of
    // GetAbsColorCalBias. Messages sent straight to CLogger do not depend on this switch.
    if (!mPrintEnabled) return;
    va_list args;
    va_start(args, format);
    CLogger::VPrint(format, args);
    va_end(args);
}

// The capture facade posts the channel's notifications (its frame-done
// time-out) to the pipe; until the image flow exists there is nothing to
// bind.
int CDSControllerBase::NotificationPipeInstall(uint64_t ch, CPipe* pipe) {
    if (!Channel(ch)) return -1;
    // The pipe is not stored here. A call made before the image flow exists returns 0 without
    // effect, so it has to be repeated once the flow is there.
    return mImageFlow ? mImageFlow->BindNotificationChannel(ch, pipe) : 0;
}

int CDSControllerBase::NotificationAckProcess(uint64_t ch, uint32_t notification) {
    constexpr uint32_t kFocusDriverInitFailed = 2;
    const sDSCChannelInfo* r = Channel(ch);
    // Other notifications need no action and are acknowledged with 0, as is one for a channel
    // without a record or capture.
    if (notification != kFocusDriverInitFailed || !r || !r->hIC) return 0;
    // Device 1 is the focus driver, the same number that DevBusAccessAllowed gives to the focus
    // bus. The acknowledged failure is answered by resetting that device.
    return static_cast<int>(r->hIC->DeviceReset(ch, static_cast<eCICDevice>(1)));
}

int CDSControllerBase::BuffersToHost(void*, const ruzInterProcMsgBuff*) { return 0; }
