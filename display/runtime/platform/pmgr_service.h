// PMGRService: the display firmware's power manager for its own devices:
// reference-counted device switching over the power tree, device power
// modes and resets, and pixel clocks. Every operation runs gated on the
// service's workloop "nuvexpmgr". PMGRServiceZ5540 adds the start-up
// synchronisation with a display the boot loader left running.
#pragma once
#include "display/runtime/platform/pmgr_library.h"
#include "display/runtime/service/qumb_service.h"

class LyxExpert;

struct PmgrVideoClockState {
    uint16_t pipeIndex;
    uint32_t frequency;
    uint16_t referenceSource;
    uint32_t divider;
    uint32_t flags;
    PmgrPllSetting pll;
};

class PMGRService : public QumbService {
    QUMB_DECLARE_CLASS(PMGRService)
public:
    explicit PMGRService(QumbDictionary* properties) : QumbService(properties) {}
    void free() override;
    bool start(QumbService* provider) override;
    virtual uint32_t pmgrInit();
    virtual uint32_t pmgrPlatformInit();
    virtual uint32_t _pmgrConfigVideoClock(uint32_t display, uint32_t* frequency, void* unused, uint32_t* checkOnly);

    uint32_t pmgrSetPowerState(uint32_t index, uint32_t mode);
    uint32_t pmgrGetPowerState(uint32_t index, uint32_t* mode);
    uint32_t pmgrConfigVideoClock(uint32_t display, uint32_t* frequency, void* unused, uint32_t* checkOnly);
    uint32_t reset_device(uint32_t number);

    const PmgrVideoClockState& videoClockState() const { return video_clock_; }
    uint32_t bootStage() const { return boot_stage_; }

protected:
    QumbWorkloop* pmgr_workloop_ = nullptr;
    LyxExpert* expert_ = nullptr;
    uint32_t pipe_index_ = 0;
    uint32_t boot_stage_ = 0;
    PmgrVideoClockState video_clock_ = {};
};

class PMGRServiceZ5540 : public PMGRService {
    QUMB_DECLARE_CLASS(PMGRServiceZ5540)
public:
    explicit PMGRServiceZ5540(QumbDictionary* properties) : PMGRService(properties) {}
    uint32_t pmgrPlatformInit() override;
};
