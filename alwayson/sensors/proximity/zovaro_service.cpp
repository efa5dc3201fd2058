// The proximity service's life cycle, scans and update step.
#include "alwayson/sensors/proximity/zovaro_service.h"

#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/zovaro_log.h"
#include "alwayson/hub/service/service_table.h"
#include "kernel/startup/patchbay.h"
#include "ziv/ioreport.h"

// The board-identity word the host loader patches in; zero as built (the
// service then stays without a sensor).
extern "C" {
// Drives the sensor one scan at a time in a loop that feeds itself: update() picks the mode,
// applies settings and starts or arms a scan, the driver's result enters scanFinish(), and that
// calls update() again. `phase_` tells where the loop stands: 0 idle, 1 starting, 2 ranging, 3
// finished, 4 updating, 5 waiting for a timer. Mode and rescan requests are left as flags under
// lock A and taken up by update(), so settings change between scans and not during one. init()
// creates the run loop and timers that start() later attaches.
__attribute__((section("_ziv_patchbay.0.20"), used, aligned(1))) volatile ziv_patch_record<uint32_t> _qel_patch_nexp = {
    ziv_tag("nexp"), sizeof(uint32_t), 0};
}

namespace {

constexpr uint64_t kDailyUs = 86400000000ull;
constexpr uint64_t kTuneEveryUs = 5000000, kTrimEveryUs = 10000000, kGateOpenEveryUs = 100000;
constexpr uint16_t kSensorPin = 26;  // board pin entry 11: always-on pin 26
constexpr unsigned kSensorPinEntry = 11;

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Report callback for one state class: answers its time up to now in µs and, when `second` is
// given, its entries. A channel past the last class reads as zero for both.
uint64_t class_value(void* context, uint32_t channel, uint64_t* second) {
    auto* stats = static_cast<ZovaroStatistics*>(context);
    if (channel >= ZovaroStatistics::kClasses) {
        if (second) *second = 0;
        return 0;
    }
    if (second) *second = stats->classEntries(channel);
    return stats->classTime(channel, Qel_get_current_timestamp());
}

// The board table's entry wins; pin 26 is used only where the board defines none.
uint16_t sensor_pin() {
    uint16_t pin = QelBoard::instance().pin(kSensorPinEntry);
    return pin == QelBoard::kNoPin ? kSensorPin : pin;
}

}  // namespace

ZovaroService::ZovaroService() : driver_(0, sensor_pin(), &stats_), dummy_(&coex_) {}

// Start-to-start time in µs: 50000 is 20 scans a second, 16667 is 60, 13333 is 75 and 333333 is 3.
// The remaining modes give 0.
uint32_t ZovaroService::periodOf(uint8_t mode) {
    switch (mode) {
        case 2: return 50000;
        case 3:
        case 7:
        case 15: return 16667;
        case 4:
        case 5: return 13333;
        case 6: return 333333;
        default: return 0;
    }
}

// Maps a mode to its statistics class. Modes 2, 3, 6 and 7 have two classes each, the even one for
// the second pulse setting, so `secondInUse_` must be up to date before the call. Mode 15 and
// unknown modes stay in the class already running.
uint32_t ZovaroService::stateClass(uint8_t mode) {
    bool second = secondInUse_;
    switch (mode) {
        case 0: return 1;
        case 1: return 0;
        case 4: return 10;
        case 5: return 11;
        case 2: return second ? 8 : 9;
        case 3: return second ? 2 : 3;
        case 6: return second ? 4 : 5;
        case 7: return second ? 6 : 7;
        default: return stats_.currentClass();
    }
}

uint32_t ZovaroService::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    uint32_t status = QelService::init(runLoop, row);
    if (status) return status;
    // Tested before anything is created, so an unpatched image fails here without a run loop or
    // any access to the sensor.
    if (ziv_patch_read(_qel_patch_nexp) == 0) {
        ZOVARO_LOG(3, "Zovaro", "Board ID check failed, abort init");
        return kQelError;
    }
    ZOVARO_LOG(5, "Zovaro", "Initializing Zovaro!\n");
    loop_ = RunLoop::create("prox", nullptr, 4096, 14);
    TimerRunLoopEventSource::init(&scanTimer_, onScanTimer, this);
    // Both timers end in scanStep(); the coexistence manager drives the second one, the service
    // itself the first.
    TimerRunLoopEventSource::init(&coexTimer_, onScanTimer, this);
    Callout::init(&daily_, onDaily, this);
    coex_.bind(&coexTimer_);
    detectionState_ = 0;
    mode_ = savedMode_ = requestedMode_ = 1;
    config_.hostMode = 1;
    clients_.setDetectionMode(1);
    // Gate value 2 makes the first update in mode 4 open the report gate at once, without waiting
    // out the 100 ms.
    reportGate_ = 2;
    reportSeq_ = 0;
    if (Qel_i2c_controller(0) == nullptr) {
        ZOVARO_LOG(3, "VL62L0", "Failed to get I2C handle");
        return kQelError;
    }
    driver_.attach(loop_, onResult, this);
    ZOVARO_LOG(5, "Zovaro", "Zovaro using %s", "I2C");
    found_ = driver_.probe();
    ZOVARO_LOG(5, "Zovaro", "%s device %sfound.", "VL62L0", found_ ? "" : "NOT ");
    // A missing sensor is not an init error: the service stays in place with a status flag, and
    // later steps test `found_` before they scan.
    if (!found_) {
        stats_.setStatus(kZovaroStatusNotFound, true);
        return 0;
    }
    status = driver_.bringUp();
    if (status == VL62L0::kBootCheckFailed) {
        stats_.setStatus(kZovaroStatusBootCheck, true);
        return status;
    }
    if (status) return status;
    // processScan() hands this flag to the detector as `nvmCalibration`.
    stats_.setStatus(kZovaroStatusNvmCalibration, true);
    ZovaroWorkingCalibration cal;
    zovaro_default_calibration(&cal);
    detector_.reset();
    detector_.setUp(cal);
    uint8_t counts[8];
    for (unsigned i = 0; i < 8; ++i) counts[i] = driver_.segmentCount(i);
    level_.setSegments(counts);
    level_.restart();
    // Starts the host's map as the driver's own, because applySettings() writes this copy back
    // whenever settings are pending.
    memcpy(config_.hostSpadMap, driver_.hostSpadMap(), sizeof config_.hostSpadMap);
    driver_.configureRanging();
    // The time is noted only on success. After a failure the older time stands, so maintenance()
    // tries again sooner.
    if (driver_.tuneLevel() == 0) lastTune_ = Qel_get_current_timestamp();
    stats_.clear(Qel_get_current_timestamp());
    return 0;
}

uint32_t ZovaroService::start(RunLoop* runLoop) {
    ZOVARO_LOG(6, "Zovaro", "%s:", "start");
    // `attached_` keeps a second start from adding the same sources twice, and without a run loop
    // there is nothing to attach to.
    if (loop_ && !attached_) {
        loop_->addEventSource(&scanTimer_.source);
        loop_->addEventSource(&coexTimer_.source);
        loop_->addEventSource(&daily_.source);
        Callout::schedule(&daily_, kDailyUs, kDailyUs);
        attached_ = true;
    }
    return QelService::start(runLoop);
}

uint32_t ZovaroService::configure(RunLoop* runLoop) {
    if (row()) {
        // The row's ID is cut to 28 bits and shifted by 4, so it stays inside the low 32 bits,
        // which the constant leaves zero: ID 5 gives 0x50 there.
        _ziv_ioreport_group g{0x52534E5300000000ull | uint64_t(row()->id & 0xFFFFFFF) << 4,
                              "Radez Sensors",
                              "prox",
                              0,
                              0,
                              ZovaroStatistics::kClasses,
                              ZIV_IOREPORT_KIND_STATE};
        ZIV_ioreport_add_state(&g, class_value, &stats_);
    }
    Qel_service_find_by_name("ispzuriri", &zuririRow_);
    Qel_service_find_by_name("radez-smart-cover", &coverRow_);
    if (found_) driver_.enableInterrupt(false);
    ZOVARO_LOG(6, "Zovaro", "Setting up Zuriri coex manager");
    if (loop_ != nullptr) {
        // With a run loop present this registration has to succeed. A null row counts as
        // kQelNotFound and ends in the assertion below, like any other failure.
        uint32_t status = zuririRow_ ? Qel_service_register_data_callback(zuririRow_, ZovaroZuririCoexManager::onPacket,
                                                                          &coex_, qel_arg(this))
                                     : kQelNotFound;
        if (status != 0) Qel_assert_fail(__FILE__, __LINE__, status);
    }
    ready_ = 1;
    return QelService::configure(runLoop);
}

uint32_t ZovaroService::onScanTimer(void* context) {
    static_cast<ZovaroService*>(context)->scanStep();
    return 0;
}

// Both sets of statistics restart together, so each covers at most about one day.
uint32_t ZovaroService::onDaily(void* context) {
    auto* self = static_cast<ZovaroService*>(context);
    self->stats_.clear(Qel_get_current_timestamp());
    self->modeStats_.clear(Qel_get_current_timestamp());
    return 0;
}

void ZovaroService::onResult(void* context, bool success, uint64_t timeUs) {
    static_cast<ZovaroService*>(context)->scanFinish(success, timeUs);
}

// Replaces any pending expiry. The interval is held in 32 bits, so `us` must stay below 2^32
// (about 71 minutes).
void ZovaroService::armScan(uint64_t us) {
    TimerRunLoopEventSource::cancel(&scanTimer_);
    scanTimer_.intervalUs = uint32_t(us);
    TimerRunLoopEventSource::start(&scanTimer_);
}

// Common entry of both timers. While a scan is running nothing is done, since its finish calls
// update(), which picks up the requests. Otherwise a request goes to update() first, because it
// may change the mode; without one, only phase 5 starts a scan, so a late timer in the idle phase
// has no effect.
void ZovaroService::scanStep() {
    if (phase_ == 2) return;
    lockA();
    bool request = hostRequest_ || rescan_;
    unlockA();
    if (!request) {
        if (phase_ == 5) startScan();
        return;
    }
    update();
}

void ZovaroService::startScan() {
    phase_ = 1;
    // Taken before the driver starts: the next period is measured from it, and the discard test
    // and report headers use it.
    scanStart_ = Qel_get_current_timestamp();
    ++scanCount_;
    // Without a sensor the test stops at `found_` and the driver is not touched.
    if (!found_ || driver_.startRanging(driver_.levelMask()) != 0) {
        // Retried at the next period rather than left waiting for good.
        phase_ = 5;
        armScan(currentPeriod());
        return;
    }
    phase_ = 2;
}

void ZovaroService::scanFinish(bool success, uint64_t timeUs) {
    scanEnd_ = timeUs;
    phase_ = 3;
    ZOVARO_LOG(7, "Zovaro", "Zovaro scan %lu finish = %llu", static_cast<unsigned long>(scanCount_), ull(timeUs));
    // discard() comes first so that it sees each finished scan, failed ones included. A discarded
    // or failed scan skips processing, but update() still runs; without it the loop would stop.
    if (!coex_.discard(scanStart_, scanEnd_) && success) processScan();
    update();
}

uint64_t ZovaroService::scanDuration() const {
    uint16_t pulse = driver_.pulseSetting();
    // The setting packs a multiplier in the low byte and a shift in the high byte: 0x0304 gives (4
    // << 3) + 1 = 33 pulses. A shift of 24 or more counts as a single pulse.
    uint32_t m = pulse & 0xFF, e = pulse >> 8;
    uint64_t pulses = (e < 24 ? (uint64_t(m) << e) : 0) + 1;
    double unit = driver_.timeUnit(driver_.frequencyIndex());
    double a = driver_.rangingA(), twoB = double(1u << (driver_.rangingB() & 31));
    return uint64_t(6 * unit * (a + twoB) * double(pulses));
}

// State subscribers replace the mode's own period with a fixed one in any scanning mode.
uint32_t ZovaroService::currentPeriod() {
    if (clients_.stateSubscribers() && scanning(mode_)) return kPeriodWithClients;
    return periodOf(mode_);
}

// Runs one result through the detector and turns it into state, statistics and reports. The
// detector and shared state are worked on under lock A; what has to be sent is noted in locals and
// goes out after the unlock, so the lock is not held across calls into other services. Each early
// return must unlock and sends nothing, and the report number then stays as it is.
void ZovaroService::processScan() {
    ZovaroScanInputs in = {};
    memcpy(in.r, driver_.results(), sizeof in.r);
    in.thermal = driver_.thermal();
    in.timeUnit = driver_.timeUnit(driver_.frequencyIndex());
    in.a = driver_.rangingA();
    in.b = driver_.rangingB();
    in.level = driver_.level();
    in.mask = driver_.levelMask();
    lockA();
    // The first result after scanning begins is dropped; changeMode() sets the flag.
    if (skipFirst_) {
        skipFirst_ = 0;
        unlockA();
        return;
    }
    ZovaroDetectorContext ctx = {};
    ctx.now = scanEnd_;
    ctx.mode = mode_;
    ctx.reportGate = reportGate_;
    ctx.nvmCalibration = stats_.status() & kZovaroStatusNvmCalibration;
    ctx.rangeOffset = driver_.calibration().rangeOffset;
    ctx.frequencyIndex = driver_.frequencyIndex();
    ctx.xtalkMode = config_.xtalkMode;
    ctx.levelComp = config_.levelCompEnable;
    // The second setting counts as in use only if the two differ; with equal settings a match
    // would say nothing.
    ctx.secondPulse = driver_.pulseSetting() == config_.pulseSettingB && config_.pulseSettingB != config_.pulseSettingA;
    ctx.baselineEnabled = config_.item164Flag;
    ctx.levelBase = driver_.calibration().levelBase;
    ctx.levelOffset = driver_.calibration().levelOffset;
    if (!detector_.process(in, ctx)) {
        // An unusable scan (no thermal reading, a value out of range): counted, the detector kept.
        stats_.countFailure(kZovaroFailureStatus);
        unlockA();
        return;
    }
    distance_ = detector_.distance();
    bool crosstalk = false;
    int32_t crosstalkPercent = 0;
    bool strongPending = false;
    if (mode_ == 7) {
        // Key 24 counts the strong signal rising while only clients watch.
        strongPending = detector_.strongSignal() && !strongWas_;
    } else if (mode_ >= 3 && mode_ <= 5 && reportGate_ != 1) {
        // Event 1 is counted as a hold with a recent near object, 2 as one without. Modes 3 to 5
        // reach this point, and mode 4 only while the report gate is open.
        if (detector_.holdEvent()) modeStats_.countHold(detector_.holdEvent() == 1);
        modeStats_.scan({detector_.flags(), detector_.rawDistance(), detector_.values().s1, detector_.weak(),
                         detector_.detected(), detector_.holdFlag()});
    }
    // Updated in each mode, so the rising-edge test above compares with the scan before, even
    // across a mode change.
    strongWas_ = detector_.strongSignal();
    float reference = detector_.calibration().referenceRate;
    // A reference of 0 would divide by zero, so such a calibration yields no crosstalk value.
    if (reference > 0) {
        // Deviation from the reference in percent: 55 against 50 gives 10, 45 gives -10. The clamp
        // keeps the cast to int32_t defined; 2147483520 is the largest float below 2^31.
        float percent = detector_.values().r3 / reference * 100 - 100;
        percent = percent < -2147483648.0f ? -2147483648.0f : percent > 2147483520.0f ? 2147483520.0f : percent;
        crosstalk = true;
        crosstalkPercent = int32_t(percent);
    }
    previousState_ = detectionState_;
    uint16_t state = 0;
    // Mode 5 keeps the state it was entered with. Elsewhere a detected object reports the flags
    // update() chose for the requested mode, and a strong signal adds 32: requested mode 3 with
    // both gives 1 | 32 = 33. The override then replaces the whole value, in mode 5 too.
    if (mode_ == 5) state = detectionState_;
    else if (detector_.detected()) state = clientFlags_;
    if (mode_ != 5 && detector_.strongSignal()) state |= 32;
    if (config_.stateOverride & 0xFF) state = config_.stateOverride >> 8;
    detectionState_ = state;
    bool changed = detectionState_ != previousState_;
    // Report 160 goes out on a new state, on the first processed scan after a mode change or on
    // every scan if so configured, and only with bit 0 of the mask set.
    bool send = (changed || config_.reportEveryScan || modeChanged_) && (config_.reportMask & 1);
    modeChanged_ = 0;
    unlockA();
    if (crosstalk) distribute(kZovaroKeyCrosstalk, uint32_t(crosstalkPercent));
    if (changed) ZOVARO_LOG(6, "Zovaro", "Detection state change = 0x%X", detectionState_);
    if (send) sendReport160();
    if (!(reportGate_ == 1 && config_.gateReports)) {
        sendDiagnostics();
        sendStatistics();
    }
    notifyClients();
    // Comes after the reports and the client message, so all of them share one number for this
    // scan.
    ++reportSeq_;
    pushPending();
    if (strongPending) increment(kZovaroKeyStrongMode7, 1);
}

// Derives a mode from the detector and leaves it as an internal request. A hold leads to 5 from
// any mode not excluded above; 5 falls back to 4 while the object is detected, else to the saved
// mode; 4 returns to the saved mode once nothing is detected; 3 goes to 4 on detection.
void ZovaroService::nearModes() {
    uint8_t m = mode_;
    if (m == 0 || m == 1 || m == 2 || m == 7 || m == 15) return;
    uint8_t want = 0;
    if (detector_.holdFlag()) want = 5;
    else if (m == 5) want = detector_.detected() ? 4 : savedMode_;
    else if (m == 4 && !detector_.detected()) want = savedMode_;
    else if (m == 3 && detector_.detected()) want = 4;
    if (want && want != m) {
        lockA();
        internalRequest_ = 1;
        internalRequestedMode_ = want;
        unlockA();
    }
}

// Does the work that goes with a mode change. update() calls it while `mode_` still holds the old
// mode, and assigns the new one afterwards.
void ZovaroService::changeMode(uint8_t from, uint8_t to) {
    uint64_t now = Qel_get_current_timestamp();
    if (from == 0) {
        uint32_t s = driver_.wake();
        if (s == 0) {
            lockA();
            // Ranging is set up again after each successful wake, before any scan in the new mode.
            driver_.configureRanging();
            unlockA();
            if (driver_.tuneLevel() == 0) lastTune_ = now;
        } else {
            stats_.setStatus(s == VL62L0::kNotFound ? kZovaroStatusNotFound : kZovaroStatusBootCheck, true);
        }
    }
    if (to == 0) {
        uint32_t s = found_ ? driver_.sleep() : 0;
        if (s) stats_.setStatus(kZovaroStatusSleepFailed, true);
        if (detectionState_ != 0) {
            detectionState_ = 0;
            distance_ = 300;
            // Set early because report 160 and its status word read `mode_`, and they should show
            // the mode being entered.
            mode_ = to;
            if (config_.reportMask & 1) sendReport160();
        }
    }
    // Makes the next entry into mode 4 open the report gate immediately.
    if (from == 4) reportGate_ = 2;
    if (scanning(to) && !scanning(from)) {
        level_.restart();
        skipFirst_ = 1;
    }
    if (!scanning(to) && scanning(from)) {
        detector_.clearNear();
        distance_ = 300;
        // Zero means no earlier scan, so update() starts the first one at once when scanning
        // resumes.
        scanStart_ = 0;
    }
    bool nearTo = to == 4 || to == 5, nearFrom = from == 4 || from == 5;
    // Saved only on entry from outside modes 4 and 5. In 3, 4, 5, 4 the saved mode stays 3, which
    // is where nearModes() returns to.
    if (nearTo && !nearFrom) savedMode_ = from;
    if (to == 3) {
        mode3Since_ = now;
        modeStats_.enterMode3(now);
    }
    // Time spent in mode 3 before the object came near, in ms: 2500000 µs is sent as 2500.
    if (to == 4 && from == 3) distribute(kZovaroKeyMode3Time, uint32_t((now - mode3Since_) / 1000));
    modeStats_.nearChange(nearFrom, nearTo, now);
    if (to == 4) gateOpenedAt_ = scanStart_;
    modeChanged_ = 1;
}

// Brings the driver in line with the configuration between scans. With near adaptation on and the
// near flag up, which includes a running baseline calibration, the calibration's fixed level and
// ranging configuration 1 override the host's choices.
void ZovaroService::applySettings() {
    bool nearForces = config_.nearAdaptEnable && detector_.nearFlag();
    lockA();
    uint8_t mask = nearForces ? detector_.calibration().fixedLevel
                              : level_.choose(config_.levelMode, config_.manualLevel,
                                              3 * detector_.values().r1 + detector_.values().r2);
    // A zero mask would select no segment, so it becomes all eight.
    if (mask == 0) mask = 0xFF;
    config_.levelMask = mask;
    driver_.setSegmentMask(mask);
    uint8_t ranging = config_.rangingModeSelect == 1 || nearForces ? 1 : 8;
    bool frequencyChanged = config_.frequencyIndex != appliedFrequency_;
    // The source and map are handed over before applySpadMap() puts them to use.
    if (pendingSettings_) {
        driver_.setSpadSource(config_.levelMode == 4 ? 1 : 0);
        driver_.setHostSpadMap(config_.hostSpadMap);
        driver_.applySpadMap();
    }
    if (ranging != driver_.rangingConfig()) driver_.applyRangingConfig(ranging);
    config_.rangingConfig = ranging;
    driver_.applyEmitterSetting(config_.emitterSetting);
    if (frequencyChanged) {
        driver_.applyFrequency(config_.frequencyIndex);
        appliedFrequency_ = config_.frequencyIndex;
    }
    pendingSettings_ = 0;
    unlockA();
    // Runs after the unlock, since maintenance() calls the driver for tuning and trimming. A
    // changed frequency makes it trim at once instead of waiting for the 10 s interval.
    maintenance(frequencyChanged);
}

void ZovaroService::maintenance(bool frequencyChanged) {
    if (!scanning(mode_) || !found_) return;
    uint64_t now = Qel_get_current_timestamp();
    // Level tuning runs at most every 5 s and is put off during a hold. The time is noted even
    // after a failure, so a failing tune is not repeated on each scan.
    if (config_.levelTuneEnable && !detector_.holdFlag() && now - lastTune_ >= kTuneEveryUs) {
        if (driver_.tuneLevel() == 0) eventFlags_ |= 1;
        lastTune_ = now;
    }
    if (config_.oscTrimEnable && (now - lastTrim_ >= kTrimEveryUs || frequencyChanged)) {
        // Event bits 1 (tuned) and 2 (trimmed) collect until the next status word takes them; a
        // failed trim sets a lasting status flag instead.
        if (driver_.trimOscillator(driver_.frequencyIndex()) != 0) stats_.setStatus(kZovaroStatusTrimFailed, true);
        else eventFlags_ |= 2;
        lastTrim_ = now;
    }
}

// The decision step between two scans. The order matters: the near logic posts its request first
// so that this same pass takes it, the mode is settled before the gate, the gate before the pulse
// setting, and the pulse setting before the statistics class, which depends on it.
void ZovaroService::update() {
    phase_ = 4;
    nearModes();
    lockA();
    bool host = hostRequest_, internal = internalRequest_;
    // Read and cleared under one lock, so a request arriving later stays set for the next pass.
    hostRequest_ = internalRequest_ = 0;
    bool rescan = rescan_;
    rescan_ = 0;
    bool distribute = calibrationPending_;
    calibrationPending_ = 0;
    // The host's request beats the detector's, and an internal request dropped this way is not
    // kept. With neither, the last requested mode stands.
    uint8_t requested = host ? hostRequestedMode_ : internal ? internalRequestedMode_ : requestedMode_;
    requestedMode_ = requested;
    clientFlags_ = requested == 2 || requested == 6   ? 2
                   : requested == 3 || requested == 4 ? 1
                   : requested == 7                   ? 16
                                                      : 0;
    unlockA();
    if (distribute) this->distribute(kZovaroKeyCalibration, calibrationValue_);
    uint8_t subscribers = clients_.stateSubscribers();
    // Modes 0 and 1 run as 7 while anyone subscribes to the state. `requestedMode_` keeps the
    // original, so the service drops back when the last subscriber goes.
    uint8_t next = (requested == 0 || requested == 1) && subscribers ? 7 : requested;
    uint8_t previous = mode_;
    if (next != previous) changeMode(previous, next);
    lockA();
    mode_ = next;
    if (next == 4) {
        // In mode 4 the gate opens for one scan, then stays shut until a scan starts at least 100
        // ms after that one. At 13333 µs a scan, seven periods are 93331 µs, so every eighth scan
        // opens it.
        if (scanStart_ - gateOpenedAt_ >= kGateOpenEveryUs || reportGate_ == 2) {
            reportGate_ = 0;
            gateOpenedAt_ = scanStart_;
        } else {
            reportGate_ = 1;
        }
    }
    unlockA();
    bool nearNow = detector_.nearFlag();
    // A change of the near flag makes applySettings() write the SPAD map again.
    if (config_.nearAdaptEnable && nearNow != bool(nearWas_)) pendingSettings_ = 1;
    nearWas_ = config_.nearAdaptEnable ? nearNow : 0;
    if (scanning(mode_) && found_) applySettings();
    // The second setting needs altSettingEnable, is never used in mode 7 and, outside mode 15,
    // only without state subscribers. With the near flag up it is used only while the gate is
    // shut, so the scans that open the gate run on the first setting.
    bool second = !(mode_ == 7 || (mode_ != 15 && subscribers) || !config_.altSettingEnable ||
                    (detector_.nearFlag() && reportGate_ != 1));
    if (found_ && scanning(mode_)) driver_.applyPulseSetting(second ? config_.pulseSettingB : config_.pulseSettingA);
    secondInUse_ = second;
    stats_.switchClass(stateClass(mode_), Qel_get_current_timestamp());
    if (!scanning(mode_)) {
        // No timer is armed here; a later request has to bring update() back.
        phase_ = 0;
        return;
    }
    if (coex_.active()) {
        // Only the projector's windows start scans now.
        TimerRunLoopEventSource::cancel(&scanTimer_);
        // Phase 5 lets the coexistence timer start the scan through scanStep().
        phase_ = 5;
        coex_.schedule(currentPeriod(), scanDuration(), Qel_get_current_timestamp());
        return;
    }
    uint64_t now = Qel_get_current_timestamp();
    // Periods run from start to start, so the scan's own time is taken off the wait: started at
    // 1000000 with a period of 50000, at 1010000 the timer gets 40000. A rescan, a first scan or
    // one already due starts at once.
    uint64_t nextStart = scanStart_ + currentPeriod();
    if (!rescan && scanStart_ != 0 && nextStart > now) {
        phase_ = 5;
        armScan(nextStart - now);
        return;
    }
    startScan();
}

// A client message's service is trusted only when it is a row of the table.
bool ZovaroService::isServiceRow(const QelServiceTableEntry* candidate) const {
    const QelHubTables& tables = Qel_tables();
    for (size_t i = 0; i < tables.rowCount; ++i)
        if (&tables.rows[i] == candidate) return true;
    return false;
}

// Checks code 32 messages before the base class sees them: if the client value equals the address
// of an endpoint in the list, the record is completed with kQelNotPermitted and goes no further.
// Other codes and a zero client pass straight on.
void ZovaroService::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record,
                             uint64_t client) {
    if (record->code == 32 && client != 0) {
        for (HostEndpoint* e = HostEndpoint::first(); e; e = e->nextInList())
            if (qel_arg(e) == client) {
                // The host may not speak for a service: its pointer would be taken as one.
                ZOVARO_LOG(3, "Zovaro", "Radez Client message from an endpoint refused");
                return Qel_command_complete(record, kQelNotPermitted, nullptr, 0);
            }
    }
    QelService::dispatch(a1, a2, a3, a4, record, client);
}
