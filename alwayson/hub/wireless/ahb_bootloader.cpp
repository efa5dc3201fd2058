#include "alwayson/hub/wireless/ahb_bootloader.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/endpoints/smc_link.h"
#include "alwayson/hub/service/dram_access.h"
#include "alwayson/hub/service/qel_types.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint32_t kResetPinMode = 1;  // output
constexpr uint32_t kAddressBookBytes = 60;

}  // namespace

const AHBBootloader::ControlRow AHBBootloader::kControl[] = {
    {kIdle, kAfterCooling, kCooling, {&AHBBootloader::startReset, &AHBBootloader::armDelayedBootloadTimer}},
    {kIdle, kNow, kResetHeld, {&AHBBootloader::startReset, &AHBBootloader::scheduleResetHold}},
    {kCooling, kCoolingOver, kResetHeld, {&AHBBootloader::startReset, &AHBBootloader::scheduleResetHold}},
    {kResetHeld, kExhausted, kIdle, {&AHBBootloader::stopReset, &AHBBootloader::handleFWDownloadSkipped}},
    {kResetHeld, kNoImage, kIdle, {&AHBBootloader::stopReset, &AHBBootloader::handleFWUnprepared}},
    {kResetHeld, kImageReady, kDownloading, {&AHBBootloader::stopReset, &AHBBootloader::startFWDownload}},
};

const AHBBootloader::DownloadRow AHBBootloader::kDownload[] = {
    {kDlIdle, 0, kDlStarting, &AHBBootloader::beginDownload},
    {kDlStarting, 1, kDlCrashlog, &AHBBootloader::toCrashlog},
    {kDlCrashlog, 2, kDlCrashlog, &AHBBootloader::readCrashlogOneBatch},
    {kDlCrashlog, 3, kDlWriting, &AHBBootloader::toWriting},
    {kDlWriting, 4, kDlWritePending, &AHBBootloader::requestWindow},
    {kDlWritePending, 5, kDlWriting, &AHBBootloader::writeStep},
    {kDlWriting, 6, kDlVerifying, &AHBBootloader::toVerifying},
    {kDlVerifying, 7, kDlVerifyPending, &AHBBootloader::requestWindow},
    {kDlVerifyPending, 5, kDlVerifying, &AHBBootloader::verifyStep},
    {kDlVerifying, 8, kDlRunning, &AHBBootloader::startFirmware},
    {kDlRunning, 9, kDlIdle, &AHBBootloader::finishDownload},
};

uint32_t AHBBootloader::init(RunLoop* runLoop, const Callbacks& callbacks, TamrelLogSink log) {
    if (!throughSmc_) Qel_gpio_configure(resetPin_, kResetPinMode);
    for (uint8_t i = 0; i < kTimers; ++i) {
        timers_[i].owner = this;
        timers_[i].which = i;
        Callout::init(&timers_[i].callout, onTimer, &timers_[i]);
        if (runLoop) runLoop->addEventSource(&timers_[i].callout.source);
    }
    callbacks_ = callbacks;
    log_ = log;
    return 0;
}

uint32_t AHBBootloader::bootload() {
    if (throughSmc_ && !smcReady_) return kQelNotReady;
    return controlEvent(kNow);
}

uint32_t AHBBootloader::bootloadWithCooling() {
    if (throughSmc_ && !smcReady_) return kQelNotReady;
    return controlEvent(kAfterCooling);
}

void AHBBootloader::smcReady() {
    if (smcReady_) return;
    smcReady_ = 1;
    if (throughSmc_) bootload();
}

uint32_t AHBBootloader::controlEvent(uint8_t event) {
    for (const ControlRow& row : kControl) {
        if (row.state != control_ || row.event != event) continue;
        control_ = row.next;
        for (Action action : row.actions) (this->*action)();
        return 0;
    }
    return kQelNotReady;
}

void AHBBootloader::downloadEvent(uint8_t event) {
    for (const DownloadRow& row : kDownload) {
        if (row.state != download_ || row.event != event) continue;
        download_ = row.next;
        int next = (this->*row.action)();
        if (next >= 0) download_ = uint8_t(next);
        if (download_ == kDlIdle) finish();
        return;
    }
}

uint32_t AHBBootloader::onTimer(void* context) {
    auto* timer = static_cast<Timer*>(context);
    AHBBootloader* self = timer->owner;
    switch (timer->which) {
        case kResetHold:
            if (!self->imagePresent_) return self->controlEvent(kNoImage), 0;
            self->controlEvent(self->attempts_ < self->config_->maxBootloadAttempts ? kImageReady : kExhausted);
            return 0;
        case kCoolingTimer: self->controlEvent(kCoolingOver); return 0;
        case kStart: self->downloadEvent(1); return 0;
        case kCrashlogStep:
            self->downloadEvent(self->crashlogPresent_ && self->crashlogOffset_ < self->crashlogSize_ ? 2 : 3);
            return 0;
        case kWriteStep:
            self->downloadEvent(self->imagePresent_ && self->imageOffset_ < self->imageLength_ ? 4 : 6);
            return 0;
        case kVerifyStep:
            self->downloadEvent(self->imagePresent_ && self->imageOffset_ < self->imageLength_ ? 7 : 8);
            return 0;
        case kRun: self->downloadEvent(9); return 0;
        case kWindowRetry: self->requestWindow(); return 0;
        default: return 0;
    }
}

void AHBBootloader::onDramWindow(void* context) { static_cast<AHBBootloader*>(context)->downloadEvent(5); }

uint32_t AHBBootloader::writeKey(uint32_t value) {
    QelServiceTableEntry* smc = nullptr;
    if (!Qel_service_find_by_name("smc", &smc)) return kQelNotFound;
    SmcKeyRequest request = {nullptr, nullptr, resetKey_, 1, {}, 4};
    memcpy(request.data, &value, 4);
    return Qel_service_command(smc, kSmcKeyCommand, qel_arg(&request), sizeof request, 0, 0, 0);
}

void AHBBootloader::startReset() {
    log_("%s", __PRETTY_FUNCTION__);
    if (throughSmc_) writeKey(kResetOn);
    else Qel_gpio_write(resetPin_, 0);
}

void AHBBootloader::stopReset() {
    log_("%s", __PRETTY_FUNCTION__);
    if (throughSmc_) writeKey(kResetOff);
    else Qel_gpio_write(resetPin_, 1);
}

void AHBBootloader::armDelayedBootloadTimer() {
    log_("%s", __PRETTY_FUNCTION__);
    schedule(kCoolingTimer, config_->coolingDelayS * 1000000);
}

void AHBBootloader::startFWDownload() {
    log_("%s", __PRETTY_FUNCTION__);
    ++attempts_;
    downloadEvent(0);
}

void AHBBootloader::handleFWUnprepared() {
    log_("%s", __PRETTY_FUNCTION__);
    if (callbacks_.unprepared) callbacks_.unprepared(callbacks_.context);
}

void AHBBootloader::handleFWDownloadSkipped() {
    log_("%s", __PRETTY_FUNCTION__);
    if (callbacks_.skipped) callbacks_.skipped(callbacks_.context);
}

void AHBBootloader::handleFWDownloadFinished() {
    log_("%s", __PRETTY_FUNCTION__);
    if (callbacks_.finished) callbacks_.finished(callbacks_.context);
}

void AHBBootloader::finish() {
    if (control_ != kDownloading) return;
    control_ = kIdle;
    handleFWDownloadFinished();
}

int AHBBootloader::beginDownload() {
    if (imagePresent_) imageOffset_ = 0;
    if (crashlogPresent_) crashlogOffset_ = 0;
    schedule(kStart, config_->downloadStartDelayUs);
    return -1;
}

int AHBBootloader::toCrashlog() {
    schedule(kCrashlogStep, config_->downloadStepDelayUs);
    return -1;
}

int AHBBootloader::readCrashlogOneBatch() {
    uint32_t left = crashlogOffset_ < crashlogSize_ ? crashlogSize_ - crashlogOffset_ : 0;
    uint32_t n = left < kCrashlogChunk ? left : kCrashlogChunk;
    uint8_t bytes[kCrashlogChunk];
    uint32_t address = crashlogAddress_ + crashlogOffset_;
    uint32_t status = n ? access_->read(address, bytes, n) : kQelBadArgument;
    crashlogOffset_ += n;
    if (status == 0) {
        char text[2 * kCrashlogChunk + 1] = {};
        for (uint32_t i = 0; i < n; ++i) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
        log_("%s 0x%08x@0x%08x:%s", __PRETTY_FUNCTION__, n, address, text);
    }
    schedule(kCrashlogStep, config_->downloadStepDelayUs);
    return -1;
}

int AHBBootloader::toWriting() {
    schedule(kWriteStep, config_->downloadStepDelayUs);
    return -1;
}

// The image's one DRAM request source ignores a request while another
// client's is outstanding; the step waits for it to be free instead of
// waiting for a grant that would never come.
int AHBBootloader::requestWindow() {
    if (Qel_dram_state() != 0) schedule(kWindowRetry, kWindowRetryUs);
    else Qel_dram_request(onDramWindow, this, true);
    return -1;
}

uint32_t AHBBootloader::writeOneChunk() {
    if (!imagePresent_ || imageOffset_ >= imageLength_) return kQelError;
    uint32_t left = imageLength_ - imageOffset_, n = left < kWriteChunk ? left : kWriteChunk;
    uint32_t status = access_->write(loadAddress_ + imageOffset_, image_ + imageOffset_, n);
    imageOffset_ += n;
    return status;
}

// Write errors show in the verify pass.
int AHBBootloader::writeStep() {
    writeOneChunk();
    schedule(kWriteStep, config_->downloadStepDelayUs);
    return -1;
}

int AHBBootloader::toVerifying() {
    imageOffset_ = 0;
    schedule(kVerifyStep, config_->downloadStepDelayUs);
    return -1;
}

uint32_t AHBBootloader::verifyOneChunk() {
    if (!imagePresent_ || imageOffset_ >= imageLength_) return kQelError;
    uint32_t left = imageLength_ - imageOffset_, n = left < kVerifyChunk ? left : kVerifyChunk;
    uint8_t bytes[kVerifyChunk];
    uint32_t at = imageOffset_;
    uint32_t status = access_->read(loadAddress_ + at, bytes, n);
    imageOffset_ += n;
    if (status != 0) return status;
    return memcmp(bytes, image_ + at, n) == 0 ? 0u : uint32_t(kQelInternalError);
}

int AHBBootloader::verifyStep() {
    if (verifyOneChunk() != 0) return kDlIdle;
    schedule(kVerifyStep, config_->downloadStepDelayUs);
    return -1;
}

int AHBBootloader::startFirmware() {
    schedule(kRun, kRunDelayUs);
    uint32_t one = 1;
    access_->write(kRunRegister, &one, 4);
    return -1;
}

int AHBBootloader::finishDownload() { return -1; }

uint32_t AHBBootloader::populateConfig(const void* record, uint64_t length) {
    TamrelAddressBook book;
    if (length != kAddressBookBytes || !tamrel_parse_address_book(record, length, &book)) return kQelError;
    if (!crashlogPresent_) {
        crashlogPresent_ = 1;
        crashlogAddress_ = book.crashlogAddr;
        crashlogSize_ = book.crashlogSize;
    }
    if (book.loadSize == 0 || book.psize == 0 || book.paddr == 0 || imagePresent_ || book.psize <= book.loadSize)
        return kQelError;
    if (book.loadSize > kImageBytes) return kQelBadArgument;
    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    if (ZIV_mc_register_remote(book.paddr, book.psize, &address, &cookie, 0) != 0) return kQelError;
    if (ZIV_mc_assume(cookie) != 0) {
        ZIV_mc_unregister(cookie);
        return kQelError;
    }
    memcpy(image_, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), book.loadSize);
    ZIV_mc_release(cookie, 0);
    cookie_ = cookie;
    hostAddress_ = book.paddr;
    hostSize_ = book.psize;
    loadAddress_ = book.loadAddr;
    imageLength_ = book.loadSize;
    imageOffset_ = 0;
    imagePresent_ = 1;
    return 0;
}
