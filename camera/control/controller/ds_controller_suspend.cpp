// The suspend hook: before the core sleeps, the stream controller, rails,
// buses, rings and any multi-camera session are quiesced; after it wakes,
// the drivers, register defaults and tunables come back and the stream
// controller resumes. Each major step leaves its progress code in
// general-purpose register 6 for the host; a missing object's step is
// skipped and the sequence always runs to its end.
#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tunables.h"
#include "camera/hardware/engine/driver/isp_driver.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/timer/timer_manager.h"

namespace {

constexpr uint32_t kProgressRegister = 6;
constexpr uint32_t kBuses = 16, kResumeBuses = 4, kSpmiBuses = 3, kLensChannels = 5, kChannels = 6;
constexpr uint32_t kSuspendDomain = 9, kResumeProperty = 0x541;

void progress(uint32_t code) {
    if (CEnvironment::instance) CEnvironment::instance->LogToGPR(code, kProgressRegister);
}

}  // namespace

void CDSControllerBase::SuspendHook(bool resume) {
    if (resume) ResumeSequence();
    else SuspendSequence();
}

void CDSControllerBase::Mark(const char* label) {
    if (mTimeProfiler) mTimeProfiler->Profiling(label);
}

void CDSControllerBase::SuspendSequence() {
    Reset();
    progress(0x5A040100);
    if (CPowerSupply* ps = CPowerSupply::instance) {
        ps->TurnOffAllRail();
        ps->DeInit();
    }
    progress(0x5A040200);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    for (uint32_t bus = 0; sc && bus < kBuses; ++bus)
        if (CSMBusController* smb = sc->SMBInstanceGet(bus)) {
            smb->Reset();
            Mark("SMB_Reset_Done");
        }
    if (CPowerControlService* pc = CPowerControlService::instance)
        if (!pc->GetPowerStatus(kSuspendDomain)) pc->PowerControl(kSuspendDomain, true);
    if (sc) {
        sc->GpioSuspend();
        sc->SaveHWRegConfigs();
        for (uint32_t bus = 0; bus < kSpmiBuses; ++bus)
            if (CSpmiControllerRidez* spmi = sc->SpmiInstanceGet(bus)) spmi->Suspend();
    }
    progress(0x5A040300);
    MotionRingReset();
    if (CLensController* lc = LensController()) {
        for (uint64_t ch = 0; ch < kLensChannels; ++ch) lc->Suspend(ch);
        lc->DeInitRadezRingBuffer();
    }
    progress(0x5A040400);
    if (CISPMSProcDrv::suspendFunc) CISPMSProcDrv::suspendFunc();
    if (CISPBESProcDrv::suspendFunc) CISPBESProcDrv::suspendFunc();
    progress(0x5A040500);
    CLogger::Print("[%s] Destroy Session\n", Name());
    for (uint64_t ch = 0; ch < mChannelCount; ++ch) SetMultiCamBit(ch, 0, false);
    EnableMultiCamSession(false, nullptr);
    if (CIspRTResourceManager* rm = CIspRTResourceManager::instance) rm->DestroySession(nullptr);
    Mark("CISP_CMD_SUSPEND_Done");
    CLogger::Print("free heap size=%zu\n", _ruzHeapfree());
}

void CDSControllerBase::ResumeSequence() {
    CConfigDrv* cd = CConfigDrv::instance;
    if (cd) cd->TimerConfig(true, 0);
    if (mTimeProfiler) mTimeProfiler->ProfilingBegin();
    Mark("RESUME_BEGIN");
    if (cd) cd->Reset();
    progress(0x5A060000);
    Mark("ConfigDrv_Reset_Done");
    CPIODMA* const engines[] = {CPIODMA::pInstance, CPIODMA::pInstance2};
    for (CPIODMA* p : engines)
        if (p) p->Init(true);
    progress(0x5A060100);
    Mark("Piodma_Reset_Done");
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (sc) {
        sc->GpioReset();
        Mark("Gpio_Reset_Start");
        for (uint32_t bus = 0; bus < kResumeBuses; ++bus)
            if (CSMBusController* smb = sc->SMBInstanceGet(bus)) {
                smb->Reset();
                smb->SetSMBRegisters(bus, false);
            }
    }
    progress(0x5A060500);
    Mark("SMB_Reset_Done");
    if (sc) {
        sc->LoadHWRegConfigs();
        Mark("LoadHWRegConfigs_Done");
        progress(0x5A0603FF);
        sc->ResetParams();
        Mark("ResetParams_Done");
    }
    TunablesReload();
    progress(0x5A060400);
    Mark("Tunables_Reload_Done");
    for (uint64_t ch = 0; ch < kChannels; ++ch) PropertyWrite(ch, kResumeProperty, 1);
    if (CLPDP* link = sc ? sc->LPDPInstanceGet() : nullptr) link->Reset();
    progress(0x5A060600);
    Mark("Sensor_Reset_Done");
    if (CFEStatsDrv::resumeFunc) CFEStatsDrv::resumeFunc();
    Mark("FE_stats_Done");
    if (CISPMSProcDrv::resumeFunc) CISPMSProcDrv::resumeFunc();
    Mark("ISP_procpipe_Done");
    if (CISPBESProcDrv::resumeFunc) CISPBESProcDrv::resumeFunc();
    Mark("ISP_BEpipe_Done");
    if (CPowerControlService* pc = CPowerControlService::instance) pc->Resume();
    Mark("Power_control_service_done");
    Resume();
    Mark("Cdualstreamcontrollerbase_done");
    if (sc) {
        sc->GpioResetWait();
        Mark("Gpio_Reset_Done");
        progress(0x5A0602FF);
    }
    if (CPowerSupply* ps = CPowerSupply::instance) ps->Reset();
    progress(0x5A060700);
    Mark("PowerSupply_Reset_Done");
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        PropertyWrite(ch, kResumeProperty, 5);
        PropertyWrite(ch, kResumeProperty, 7);
    }
    progress(0x5A060800);
    Mark("CISP_CMD_RESUME_Done");
    if (mTimeProfiler) {
        mTimeProfiler->Show();
        mTimeProfiler->ProfilingEnd();
    }
}

// Each triple {register, mask, value} of the tunable table sets the masked
// bits of the register's default value and keeps the others.
void CDSControllerBase::TunablesReload() {
    TunableManager* tm = TunableManager::GetInstance();
    if (!tm) return;
    tm->ReLoadAllTunables();
    uint32_t words = 0;
    const uint32_t* t = tm->GetTunableTable(words, 0);
    CIspHWRegConfig* regs = CIspHWRegConfig::pDefaultHWRegValue;
    if (!t || !words || !regs) return;
    for (uint32_t i = 0; i + 3 <= words; i += 3) {
        uint32_t current = 0;
        regs->ReadRegValue(t[i], current);
        regs->WriteRegValue(t[i], (t[i + 2] & t[i + 1]) | (current & ~t[i + 1]));
    }
}
