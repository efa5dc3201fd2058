// The wireless-charging chip's boot loader: holds the chip in reset (through
// the SMC in this system), copies the host's firmware image into the chip's
// memory in 256-byte chunks, reads it back in 252-byte chunks, starts it
// by writing 1 to 0x4000341C, and reads the chip's crash log on the way.
// Two table-driven machines do the work: the control machine (reset,
// cooling, the decision) and the download machine (crash log, write,
// verify, run), every step paced by a callout and every write and verify
// step run inside a DRAM access window.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/wireless/tamrel_ahb.h"
#include "ziv/mc.h"

class AHBBootloader {
public:
    using Callback = void (*)(void* context);
    struct Callbacks {
        Callback unprepared = nullptr, finished = nullptr, skipped = nullptr;
        void* context = nullptr;
    };
    enum ControlState : uint8_t { kIdle, kCooling, kResetHeld, kDownloading };
    enum ControlEvent : uint8_t { kNow, kAfterCooling, kCoolingOver, kImageReady, kNoImage, kExhausted };
    enum DownloadState : uint8_t {
        kDlIdle,
        kDlStarting,
        kDlCrashlog,
        kDlWriting,
        kDlWritePending,
        kDlVerifying,
        kDlVerifyPending,
        kDlRunning
    };
    static constexpr uint32_t kImageBytes = 98304;
    static constexpr uint32_t kWriteChunk = 256, kVerifyChunk = 252, kCrashlogChunk = 64;
    static constexpr uint32_t kRunRegister = 0x4000341C;
    static constexpr uint64_t kRunDelayUs = 50000;
    static constexpr uint32_t kResetOn = 1, kResetOff = 0x101;

    AHBBootloader(TamrelAHBRegisterAccess* access, const TamrelChipConfig* config, uint16_t resetPin, uint32_t resetKey,
                  bool resetThroughSmc)
        : access_(access), config_(config), resetPin_(resetPin), resetKey_(resetKey), throughSmc_(resetThroughSmc) {}

    uint32_t init(RunLoop* runLoop, const Callbacks& callbacks, TamrelLogSink log);
    uint32_t bootload();
    uint32_t bootloadWithCooling();
    void resetAttempts() { attempts_ = 0; }
    void smcReady();
    uint32_t populateConfig(const void* record, uint64_t length);

    uint8_t controlState() const { return control_; }
    uint8_t downloadState() const { return download_; }
    uint32_t attempts() const { return attempts_; }
    bool imagePresent() const { return imagePresent_ != 0; }
    uint32_t imageLength() const { return imageLength_; }
    uint32_t crashlogOffset() const { return crashlogOffset_; }

private:
    using Action = void (AHBBootloader::*)();
    struct ControlRow {
        uint8_t state, event, next;
        Action actions[2];
    };
    // An action answering a state overrides the row's next state.
    using DownloadAction = int (AHBBootloader::*)();
    struct DownloadRow {
        uint8_t state, event, next;
        DownloadAction action;
    };
    struct Timer {
        Callout callout;
        AHBBootloader* owner;
        uint8_t which;
    };
    enum Which : uint8_t {
        kResetHold,
        kCoolingTimer,
        kStart,
        kCrashlogStep,
        kWriteStep,
        kVerifyStep,
        kRun,
        kWindowRetry,
        kTimers
    };
    static constexpr uint64_t kWindowRetryUs = 1000;
    static const ControlRow kControl[];
    static const DownloadRow kDownload[];

    uint32_t controlEvent(uint8_t event);
    void downloadEvent(uint8_t event);
    static uint32_t onTimer(void* context);
    static void onDramWindow(void* context);
    void schedule(Which which, uint64_t delayUs) { Callout::schedule(&timers_[which].callout, delayUs, 0); }
    uint32_t writeKey(uint32_t value);
    void finish();

    // Control actions.
    void startReset();
    void stopReset();
    void armDelayedBootloadTimer();
    void scheduleResetHold() { schedule(kResetHold, config_->resetHoldUs); }
    void startFWDownload();
    void handleFWUnprepared();
    void handleFWDownloadSkipped();
    void handleFWDownloadFinished();
    // Download actions.
    int beginDownload();
    int toCrashlog();
    int readCrashlogOneBatch();
    int toWriting();
    int requestWindow();
    int writeStep();
    int toVerifying();
    int verifyStep();
    int startFirmware();
    int finishDownload();
    uint32_t writeOneChunk();
    uint32_t verifyOneChunk();

    TamrelAHBRegisterAccess* access_;
    const TamrelChipConfig* config_;
    uint16_t resetPin_;
    uint32_t resetKey_;
    bool throughSmc_;
    uint8_t smcReady_ = 0;
    uint32_t attempts_ = 0;
    uint8_t control_ = kIdle, download_ = kDlIdle;
    Timer timers_[kTimers] = {};
    Callbacks callbacks_;
    TamrelLogSink log_;
    uint8_t imagePresent_ = 0;
    _ziv_mc_cookie cookie_ = ZIV_MC_INVALID_COOKIE;
    uint64_t hostAddress_ = 0, hostSize_ = 0;
    uint32_t loadAddress_ = 0, imageLength_ = 0, imageOffset_ = 0;
    uint8_t image_[kImageBytes] = {};
    uint8_t crashlogPresent_ = 0;
    uint32_t crashlogAddress_ = 0, crashlogSize_ = 0, crashlogOffset_ = 0;
};
