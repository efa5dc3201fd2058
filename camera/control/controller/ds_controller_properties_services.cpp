// Channel properties that reach the firmware's services and debugging
// facilities rather than a filter of the channel: the event loggers, the
// task profiler, the tunable manager's DMA monitor, a bus's transfer
// trace, the frame history's one-frame snapshot, the sensor tuning
// parameters, the overlay and ROI display settings, the phase-detection
// filter and the MMU's log. A missing service makes its id a no-op (0);
// list indices and bus numbers are checked before use.
#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/event_logger.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tunables.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/timer/task_profiler.h"

namespace {

enum : uint32_t {
    kLoggerList = 0x20,
    kLoggerInfo = 0x21,
    kLoggerStart = 0x22,
    kLoggerStop = 0x23,
    kLoggerResume = 0x24,
    kLoggerPause = 0x25,
    kLoggerReport = 0x26,
    kSnapShot = 0x506,
    kBusTrace = 0x598,
    kTuningFirst = 0xC00,
    kTuningLast = 0xC02,
    kMonitorSpawn = 0xF00,
    kMonitorAbort = 0xF01,
    kMonitorDma = 0xF02,
    kDmaInfo = 0xFFF,
    kProfiler = 0x1000,
    kProfilerWindow = 0x1001,
    kProfilerPeriod = 0x1002,
    kProfilerTask = 0x1003,
    kProfilerReport = 0x1004,
    kDeviceReady = 0x6080,
    kMmuLog = 0x6000,
    kMmuLogAll = 0x6001,
    kOverlayFlags = 0x6903,
    kOverlaySetting = 0x6904,
    kRoiDisplay = 0x6905,
    kVioSuspend = 0x6090,
};
constexpr uint32_t kBuses = 16;
// The bus controller's debug constant: with it the trace also raises the
// controller's debug level.
constexpr unsigned long long kBusTraceGuard = 51739;
constexpr uint8_t kNoBracketing = 0xFF;

struct sRange {
    uint32_t first, last;
};
constexpr sRange kPdaf[] = {{0x717, 0x717}, {0x71E, 0x721}, {0x725, 0x725}, {0x780, 0x780}, {0x782, 0x797}};
bool Pdaf(uint32_t p) {
    for (const sRange& r : kPdaf)
        if (p >= r.first && p <= r.last) return true;
    return false;
}

CSensorTuningParam* TuningParam(uint64_t ch) {
    CTuningParamService* t = CTuningParamService::instance;
    return t ? t->ChannelParam(static_cast<uint32_t>(ch)) : nullptr;
}

COverlayService* Overlay() { return COverlayService::Get(); }

// The logger at a list entry, null past the list or at an empty entry.
EventLogger* Logger(uint32_t index) {
    return EventLogger::mEventLoggerList && index < EventLogger::mEventLoggerCnt ? EventLogger::mEventLoggerList[index]
                                                                                 : nullptr;
}

}  // namespace

// The bus's transfer trace: the value's bytes name the devices it logs.
int CDSControllerBase::busTraceSet(uint64_t bus, uint32_t devices) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CSMBusController* smb = bus < kBuses && sc ? sc->SMBInstanceGet(static_cast<uint32_t>(bus)) : nullptr;
    if (bus >= kBuses || !smb) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("invalid I2C: [0, %d]\n", static_cast<int>(kBuses - 1));
        return -1;
    }
    smb->SpecialFn(0, devices, 0, kBusTraceGuard);
    return 0;
}

int CDSControllerBase::debugWrite(uint32_t p, uint32_t v) {
    CTaskProfiler* profiler = CTaskProfiler::mInstance;
    switch (p) {
        case kLoggerList: EventLogger::ShowEventLoggerList(); return 0;
        case kLoggerInfo: EventLogger::ShowEventLoggerInfo(v); return 0;
        case kLoggerStart:
        case kLoggerStop:
            if (EventLogger* l = Logger(v)) p == kLoggerStart ? l->Start() : l->Stop();
            return 0;
        // Resume and pause act on a set entry only, and no logger registers
        // in this firmware: the list has none.
        case kLoggerResume:
        case kLoggerPause: return 0;
        case kLoggerReport: EventLogger::ReportAll(); return 0;
        case kProfiler: v ? CTaskProfiler::Start() : CTaskProfiler::Stop(); return 0;
        case kProfilerWindow:
        case kProfilerPeriod:
        case kProfilerTask:
        case kProfilerReport:
            if (!profiler) break;
            if (p == kProfilerWindow) profiler->SetWindowSize(v);
            if (p == kProfilerPeriod) profiler->SetFrequency(v);
            if (p == kProfilerTask) profiler->SetTask2Monitor(v);
            if (p == kProfilerReport) profiler->Report();
            return 0;
        default: return tunablesWrite(p, v);
    }
    Print("CTaskProfiler is not running\n");
    return 0;
}

int CDSControllerBase::tunablesWrite(uint32_t p, uint32_t v) {
    TunableManager* t = TunableManager::GetInstance();
    switch (p) {
        case kMonitorSpawn:
        case kMonitorAbort:
        case kMonitorDma:
        case kDmaInfo: break;
        default: return kNotForwarded;
    }
    if (!t) return 0;
    if (p == kMonitorSpawn) t->Spawn(v);
    if (p == kMonitorAbort) t->Abort();
    if (p == kMonitorDma) t->SelectDma(v);
    if (p == kDmaInfo) t->DumpDmaInfo(v != 0);
    return 0;
}

int CDSControllerBase::serviceWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t p, uint32_t v) {
    if (p >= kTuningFirst && p <= kTuningLast) {
        if (CSensorTuningParam* t = TuningParam(ch)) t->PropertyWrite(p, v);
        return 0;
    }
    if (Pdaf(p)) {
        CPDAF* pdaf = mImageFlow ? mImageFlow->PDAFGet() : nullptr;
        return pdaf ? (pdaf->PropertyWrite(ch, p, v, -1), 0) : -1;
    }
    switch (p) {
        case kSnapShot: return snapShotOne(ch);
        case kDeviceReady: return r->hIC ? static_cast<int>(r->hIC->WaitDeviceReady(ch, 0)) : -1;
        case kOverlayFlags: Overlay()->setOverlayFlags(v); return 0;
        case kOverlaySetting: Overlay()->setLogMask(v); return 0;
        case kRoiDisplay:
            if (CROIService* roi = CROIService::instance) roi->DisplayConfigSet(v);
            return 0;
        case kVioSuspend:
            if (!mImageFlow) return -1;
            v == 0 ? mImageFlow->BindVFlowOutputVio(ch) : mImageFlow->UnbindVFlowOutputVio(ch);
            Print("[%s] CH = 0x%zx PropertyWrite VIO set suspend: %d\n", Name(), static_cast<size_t>(ch),
                  static_cast<int>(v));
            return 0;
        default: return debugWrite(p, v);
    }
}

// One frame, the oldest, kept for the host as its still.
int CDSControllerBase::snapShotOne(uint64_t ch) {
    CFrameVault* fv = mImageFlow ? mImageFlow->FrameVaultGet() : nullptr;
    if (!fv) return -1;
    CFrameVault::sFrameVaultSnapShot q = {};
    q.numOfReqFrames = 1;
    q.bracketingMode = kNoBracketing;
    fv->SnapShot(ch, &q);
    return 0;
}

int CDSControllerBase::serviceRead(uint64_t ch, uint32_t p, uint32_t* value) {
    if (p >= kTuningFirst && p <= kTuningLast) {
        if (CSensorTuningParam* t = TuningParam(ch)) *value = t->PropertyRead(p);
        return 0;
    }
    if (Pdaf(p)) {
        if (CPDAF* pdaf = mImageFlow ? mImageFlow->PDAFGet() : nullptr) pdaf->PropertyRead(ch, p, value);
        return 0;
    }
    switch (p) {
        case kMmuLog:
        case kMmuLogAll:
            if (CMMULogger* log = CMMU::instance ? CMMU::instance->GetLoggerInstance() : nullptr)
                log->MmuLog(p == kMmuLogAll, &CLogger::Print);
            return 0;
        case kOverlayFlags: *value = Overlay()->Flags(); return 0;
        case kOverlaySetting: *value = Overlay()->LogMask(); return 0;
        case kRoiDisplay:
            Print("[%s] CH = 0x%x read not implemented for property [0x%x]\n", Name(), static_cast<uint32_t>(ch), p);
            return 0;
        default: return kNotForwarded;
    }
}
