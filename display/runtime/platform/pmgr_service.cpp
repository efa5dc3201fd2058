#include "display/runtime/platform/pmgr_service.h"

#include "display/runtime/platform/display_clock_manager.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/patch_records.h"

QUMB_DEFINE_CLASS(PMGRService, QumbService)
QUMB_DEFINE_CLASS(PMGRServiceZ5540, PMGRService)

namespace {
constexpr const char* kSource = "PMGRService";
}

void PMGRService::free() {
    qumb_release(pmgr_workloop_);
    QumbService::free();
}

bool PMGRService::start(QumbService* provider) {
    pmgr_workloop_ = QumbWorkloop::create(nullptr, "nuvexpmgr", 16384);
    QUMB_ASSERT(pmgr_workloop_, kSource);
    setWorkloop(pmgr_workloop_);
    if (pmgrInit() != 0 || pmgrPlatformInit() != 0) return false;
    registerService(0);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]PMGRService Started");
    QumbService::start(provider);
    return true;
}

uint32_t PMGRService::pmgrInit() {
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s", "pmgrInit");
    uint32_t level = 0;
    if (parse_boot_arg("nvxpmgr-loglvl", &level, 4) && level != 0) {
        QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s nvxpmgr-loglvl = %x", "pmgrInit", level);
        gPmgrLogLevel = level;
    }
    boot_stage_ = ziv_patch_read(_lyx_patch_STG_);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s VelboStage = %x", "pmgrInit", boot_stage_);
    return 0;
}

uint32_t PMGRService::pmgrPlatformInit() {
    uint32_t status = pmgr_platform_init(ziv_patch_read(_ziv_patch_ZIV_soc_revision));
    if (status != 0) {
        QUMB_LOG(kQumbLogNote, kSource, "[Qumb]PMGR platform init failed");
        return kQumbError;
    }
    return 0;
}

uint32_t PMGRServiceZ5540::pmgrPlatformInit() {
    uint32_t status = PMGRService::pmgrPlatformInit();
    if (status != 0) return status;
    expert_ = LyxExpert::sharedInstance();
    pipe_index_ = expert_ ? expert_->pipeIndex() : 0;
    if (boot_stage_ != 2) return 0;
    static constexpr uint8_t kPipe1[] = {126, 90, 91, 92, 93};
    static constexpr uint8_t kPipe0[] = {125, 123, 79, 80, 81, 82, 83, 84, 124};
    return pmgr_workloop_->runAction([this]() -> uint32_t {
        if (pipe_index_ == 1)
            for (uint8_t index : kPipe1) NVXPMGR_sync_hw_sw_device_state(index);
        else if (pipe_index_ == 0)
            for (uint8_t index : kPipe0) NVXPMGR_sync_hw_sw_device_state(index);
        return 0;
    });
}

uint32_t PMGRService::pmgrSetPowerState(uint32_t index, uint32_t mode) {
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s devID = 0x%X, devMode = 0x%X", "pmgrSetPowerState", index, mode);
    return pmgr_workloop_->runAction([&]() -> uint32_t {
        if (mode == 0xF || mode == 4) NVXPMGR_enable_device(index, mode);
        else if (mode == 0) NVXPMGR_disable_device(index);
        return 0;
    });
}

uint32_t PMGRService::pmgrGetPowerState(uint32_t index, uint32_t* mode) {
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s devID = 0x%X", "pmgrGetPowerState", index);
    uint32_t status = kQumbUnsupported;
    pmgr_workloop_->runAction([&]() -> uint32_t {
        NVXPMGR_get_powerstate(index, mode);
        status = 0;
        return 0;
    });
    return status;
}

uint32_t PMGRService::reset_device(uint32_t number) {
    return pmgr_workloop_->runAction([&]() -> uint32_t { return pmgr_reset_device(number); });
}

uint32_t PMGRService::pmgrConfigVideoClock(uint32_t display, uint32_t* frequency, void* unused, uint32_t* checkOnly) {
    return pmgr_workloop_->runAction(
        [&]() -> uint32_t { return _pmgrConfigVideoClock(display, frequency, unused, checkOnly); });
}

// The pipe's entries in table order: the first with the frequency itself
// ends the search; a PLL entry may be satisfied by a PLL setting; each entry
// looked at replaces the stored one.
uint32_t PMGRService::_pmgrConfigVideoClock(uint32_t display, uint32_t* frequency, void*, uint32_t* checkOnly) {
    DisplayClockManager* manager = DisplayClockManager::instance();
    if (!manager || manager->tableSize() == 0 || !frequency) return kQumbError;
    uint32_t requested = *frequency;
    uint32_t pipe = LyxExpert::sharedInstance() ? LyxExpert::sharedInstance()->pipeIndex() : pipe_index_;
    bool satisfied = false;
    for (uint32_t i = 0; i < manager->tableSize(); ++i) {
        const DisplayClockConfig& c = manager->table()[i];
        if (c.pipeIndex != pipe) continue;
        video_clock_.pipeIndex = c.pipeIndex;
        video_clock_.frequency = c.frequency;
        video_clock_.referenceSource = c.referenceSource;
        video_clock_.divider = c.divider;
        video_clock_.flags = c.flags;
        if (c.frequency == requested) {
            video_clock_.frequency = requested;
            satisfied = true;
            break;
        }
        if ((c.flags & kDisplayClockFromPll) && requested != 0) {
            PmgrPllSetting pll = pmgr_find_pll(requested);
            video_clock_.pll = pll;
            if (pll.frequency != 0) {
                video_clock_.frequency = pll.frequency;
                video_clock_.divider = pll.outputDivider;
                satisfied = true;
            }
        }
    }
    if (!satisfied) return kQumbError;
    if (checkOnly && *checkOnly) return 0;
    if (requested == 0) return 0;
    uint32_t source, divider;
    bool from_pll = video_clock_.flags & kDisplayClockFromPll;
    if (!from_pll) {
        source = video_clock_.referenceSource | (video_clock_.flags & kDisplayClockSourceFlag);
        divider = video_clock_.divider;
    } else {
        pmgr_clock_select(display, 0, 1);
        NVXPMGR_config_video_clock(display, video_clock_.pll);
        source = video_clock_.referenceSource;
        divider = 2u * video_clock_.pll.outputDivider;
    }
    if (gPmgrLogLevel >= 3)
        QUMB_LOG(kQumbLogNote, "pmgr", "%s: disp_index= %d,  configPll= %d, srcSel= %d, divider= %d",
                 "NVXPMGR_config_video_clock", int(display), int(from_pll), int(source), int(divider));
    pmgr_clock_select(display, source, divider);
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]%s newFreq= %d", "_pmgrConfigVideoClock", int(requested));
    return 0;
}
