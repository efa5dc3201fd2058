// The AV service's life, idle power-off and interface restart.
#include "display/av/service/lyx_av_service.h"

#include "display/av/device/lyx_av_device.h"
#include "display/av/displayid/lyx_av_displayid_delegate.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/elements/lyx_av_element.h"
#include "display/av/service/lyx_av_service_settings.h"

namespace {
// Both are in milliseconds; the callers multiply by 1000 for signal(), so 10000 becomes 10,000,000
// and 300 becomes 300,000.
constexpr uint64_t kIdleDelayMs = 10000, kUnplugDelayMs = 300;
constexpr uint32_t kTraceLifecycle = 1u << 3;
}  // namespace

// Called from start(), which fails when this returns null, so an override has to return a log.
LyxAVEventLog* LyxAVService::createEventLog() { return LyxAVEventLog::withName("VidraService", "service"); }

bool LyxAVService::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    log_.load("VidraService");
    eventLog_ = createEventLog();
    // The actions capture a bare `this` and take no reference through it; stop() has to cancel and
    // remove the sources before the service goes away.
    powerOff_ =
        LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { powerOffOccurred(); }, this, "poweroff");
    restartTimer_ = LyxAVAsyncEventSource::withAction([this](LyxAVAsyncEventSource*) { restartInterfacesOccurred(); },
                                                      this, "restartIntfc");
    registerSets_ = QumbArray::create();
    elements_ = QumbArray::create();
    timings_ = QumbArray::create();
    colors_ = QumbArray::create();
    audio_ = QumbArray::create();
    layouts_ = QumbArray::create();
    published_ = QumbArray::create();
    preferred_ = LyxAVElementArray::create();
    edid_ = new LyxAVEDIDDecoder(this, *this);
    displayID_ = new LyxAVDisplayIDParserDelegate(this, *this, log_);
    // Checked before anything is added to the workloop, so a failed start has no source to take
    // out again. What was already made stays in the members for free() to release.
    if (!eventLog_ || !powerOff_ || !restartTimer_ || !registerSets_) return false;
    getWorkloop()->addEventSource(powerOff_);
    getWorkloop()->addEventSource(restartTimer_);
    publishProperties();
    return true;
}

void LyxAVService::stop(QumbService* provider) {
    // The device holds this service as a raw context pointer, so the callback is cleared before
    // teardown goes on. A provider that is not a LyxAVDevice was never given one.
    if (auto* device = qumb_cast<LyxAVDevice>(getProvider())) device->setLinkEventCallback(nullptr, nullptr, 0);
    for (LyxAVAsyncEventSource* source : {powerOff_, restartTimer_, errorMonitor_, errorInject_}) {
        if (!source) continue;
        // Cancelled before removal so that a delay still running does not fire into a stopping
        // service. The references stay until free().
        source->cancel();
        if (getWorkloop()) getWorkloop()->removeEventSource(source);
    }
    // A restart cut off between its two steps would otherwise stay at 3, and
    // restartInterfacesGated() would answer busy from then on.
    restartState_ = 0;
    // The interfaces went with the service (its children) and hold it: let them go.
    if (interfaces_) interfaces_->flushCollection();
    hasInterfaces_ = false;
    QumbService::stop(provider);
}

void LyxAVService::free() {
    qumb_release(powerOff_);
    qumb_release(restartTimer_);
    qumb_release(errorMonitor_);
    qumb_release(errorInject_);
    qumb_release(eventLog_);
    qumb_release(registerSets_);
    // The list holds the addresses of the members, not copies of them, so qumb_release() works on
    // the members themselves.
    for (QumbArray** list : {&elements_, &timings_, &colors_, &audio_, &layouts_, &published_}) qumb_release(*list);
    qumb_release(preferred_);
    delete edid_;
    delete displayID_;
    displayID_ = nullptr;
    qumb_release(virtualEDIDData_);
    qumb_release(hdrMetadata_);
    qumb_release(interfaces_);
    edid_ = nullptr;
    // The base goes last: no member may be touched after it.
    QumbService::free();
}

bool LyxAVService::addRegisterSet(const char* name, uint32_t type, uint32_t registerSize, uint64_t deviceAddress,
                                  uint64_t offset, uint32_t count, LyxAVRegisterSetRead read) {
    // The array exists only once start() has run, so an earlier call is answered with false.
    if (!registerSets_) return false;
    LyxAVRegisterSet* set =
        LyxAVRegisterSet::withRegisters(name, type, registerSize, deviceAddress, offset, count, 0, std::move(read), 0);
    if (!set) return false;
    registerSets_->addObject(set);
    // Drops the creation reference; the array's own keeps the set alive.
    set->release();
    return true;
}

bool LyxAVService::addEDIDRegisterSets() {
    constexpr uint32_t kEDIDAddress = 0x50, kBlockBytes = 128, kByteRegisters = 1;
    // The requested size is ignored and a whole block is read each time, so the buffer must have
    // room for 128 bytes. Going through the virtual ddcRead() lets a transport's override serve
    // these reads too.
    auto read = [this](uint64_t, LyxAVRegisterSet*, uint64_t& offset, void* buffer, uint64_t) -> uint32_t {
        return ddcRead(kEDIDAddress, uint32_t(offset), static_cast<uint8_t*>(buffer), kBlockBytes);
    };
    // Block 0 covers bytes 0 to 127 and block 1 bytes 128 to 255. If the first cannot be added the
    // second is not tried; if only the second fails, the first stays in the list.
    return addRegisterSet("EDID Block 0", 1, kByteRegisters, kEDIDAddress, 0, kBlockBytes, read) &&
           addRegisterSet("EDID Block 1", 1, kByteRegisters, kEDIDAddress, kBlockBytes, kBlockBytes, read);
}

void LyxAVService::transmitterIsBusy() {
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Stopping idle power off timer");
    if (powerOff_) powerOff_->cancel();
}

void LyxAVService::transmitterIsIdle() {
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Starting idle power off timer (%d ms delay)", int(kIdleDelayMs));
    if (powerOff_) powerOff_->signal(kIdleDelayMs * 1000);
}

void LyxAVService::transmitterIsIdleDueToUnplug() {
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Starting idle power off timer (%d ms delay)", int(kUnplugDelayMs));
    if (powerOff_) powerOff_->signal(kUnplugDelayMs * 1000);
}

// Only arms the timer when idle; it does not cancel one already running, which is left to
// transmitterIsBusy().
void LyxAVService::idleCheck() {
    if (powerOff_ && isTransmitterIdle()) transmitterIsIdle();
}

void LyxAVService::powerOffOccurred() {
    if (!isTransmitterIdle()) return;
    LYX_AV_LOG(log_, 5, this, "Idle power off triggered");
    uint32_t status = setPower(false);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "setPower() ret=0x%08x", status);
    // The event log gets the status of success and failure alike, while the error line above is
    // written for a failure only.
    if (eventLog_) eventLog_->logSetPower(status, false, 1);
}

void LyxAVService::deviceEventCallback(void* context, LyxAVDevice* device, uint64_t reference) {
    // The cast is right only if the context was stored as a LyxAVService pointer, as
    // attachDeviceEvents() does. The class has two bases, so a pointer to the second one passed as
    // void* would come back at the wrong address.
    if (context) static_cast<LyxAVService*>(context)->handleDeviceEvent(device, reference);
}

void LyxAVService::attachDeviceEvents() {
    if (auto* device = qumb_cast<LyxAVDevice>(getProvider()))
        device->setLinkEventCallback(deviceEventCallback, this, 0);
}

void LyxAVService::handleDeviceEvent(LyxAVDevice* device, uint64_t reference) {
    LYX_AV_DEBUG(log_, kTraceLifecycle, this, "device=%p reference=%llu", static_cast<void*>(device),
                 static_cast<unsigned long long>(reference));
}

// Success means the restart was accepted, not that it is done: the interfaces are removed and
// added later, from the timer's action.
uint32_t LyxAVService::restartInterfaces(uint32_t reason) {
    uint32_t status = gated([&] { return restartInterfacesGated(reason); });
    if (eventLog_) eventLog_->logCommand(status, 18);
    return status;
}

uint32_t LyxAVService::restartInterfacesGated(uint32_t reason) {
    uint32_t status = 0;
    if (reason == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid restartInterfaces reason");
        status = kQumbBadArgument;
    } else if (restartState_ != 0) {
        // Any nonzero state refuses, including the wait between removal and re-adding, so two
        // restarts cannot overlap. The reason of the running one is left as it was.
        LYX_AV_LOG(log_, kLyxAVLogError, this, "already restarting interfaces (_restartInterfacesState=%d)",
                   int(restartState_));
        status = kLyxAVStatusBusy;
    } else {
        // Set before the timer is signalled, because the action acts only on states 1 and 3.
        restartState_ = 1;
        restartReason_ = reason;
        if (restartTimer_) restartTimer_->signalNow();
    }
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

void LyxAVService::message(uint32_t type, void* argument, QumbService* sender) {
    constexpr uint32_t kDisplaySleep = 0xe011500d, kDisplayWake = 0xe011500a;
    if (type == kDisplaySleep) {
        uint32_t status = sleepDisplay();
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "sleepDisplay error, ret=0x%08x", status);
    } else if (type == kDisplayWake) {
        uint32_t status = wakeDisplay();
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "wakeDisplay error, ret=0x%08x", status);
    } else {
        // Sleep and wake end here and are not passed to the base; since message() returns nothing,
        // their failures show only in the log.
        QumbService::message(type, argument, sender);
    }
}

uint32_t LyxAVService::sleepDisplay() {
    return gated([&]() -> uint32_t {
        removeInterfaces();
        // removeInterfaces() gives no status, so the command is always logged with 0.
        if (eventLog_) eventLog_->logCommand(0, 16);
        return 0;
    });
}

uint32_t LyxAVService::wakeDisplay() {
    return gated([&]() -> uint32_t {
        // Adds no interfaces itself: bringing them back is left to the transport's override, and
        // the base step just returns 0.
        uint32_t status = wakeTransport();
        if (eventLog_) eventLog_->logCommand(status, 17);
        return status;
    });
}

// Runs twice for each restart. The first firing takes the state 1, 2, 3 and removes the
// interfaces; the second takes it 3, 4, 0 and adds them again. States 2 and 4 mark work in
// progress, so a restart requested from inside it is refused as busy.
void LyxAVService::restartInterfacesOccurred() {
    LYX_AV_LOG(log_, kLyxAVLogError, this, "_restartInterfacesState=%d", int(restartState_));
    if (restartState_ == 1) {
        restartState_ = 2;
        removeInterfaces();
        restartState_ = 3;
        // The same timer is armed again for the second half. The setting is in milliseconds, so
        // 500 would give 500,000, and it is widened first so that the product is computed in 64
        // bits.
        restartTimer_->signal(uint64_t(LyxAVServiceSettings::shared().av_restart_interfaces_display_off_ms) * 1000);
    } else if (restartState_ == 3) {
        restartState_ = 4;
        addInterfaces();
        // Back to 0 whatever addInterfaces() answered, so that a later restart is accepted.
        restartState_ = 0;
    } else {
        // Reached, for example, by a firing that finds the state already reset to 0 by stop();
        // nothing is removed or added.
        LYX_AV_LOG(log_, kLyxAVLogError, this, "unexpected _restartInterfacesState=%d", int(restartState_));
    }
}

void LyxAVService::processDisplayIDExtension(const uint8_t* block) {
    if (!displayID_) return;
    // Source and parser live only for this call; what they find stays in displayID_, where the
    // tile queries below read it.
    LyxAVBufferDataSource source(block, &log_, this);
    uint32_t status = DisplayID::Parser(&source, displayID_).parse();
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "err=0x%08x", status);
}

const uint8_t* LyxAVService::getTiledDisplayInfo() {
    // Null both before start() has made the delegate and when no tiled display was found, so a
    // caller has to check before reading.
    return displayID_ && displayID_->tiledDisplay().present ? displayID_->tiledDisplay().info : nullptr;
}

const uint32_t* LyxAVService::getTileLocation() {
    return displayID_ && displayID_->tiledDisplay().present ? displayID_->tiledDisplay().location : nullptr;
}
