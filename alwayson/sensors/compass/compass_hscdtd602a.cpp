/*
 * Runs the chip from register setup to finished samples. configureRate and setBatch program the
 * rate and batch size and start a periodic read; its completion interrupt just signals an event,
 * and the run loop then collects the runs, stamps the packets backwards from the completion time
 * and sends them through the judge, the float compensation and the class's handleSample. The
 * periodic read and the flush on a rate change share one buffer, so the drain stops before the
 * flush reads into it. The control and batch registers are written whole from control_,
 * judge_.rateCode and batchCount_, so these must be kept current.
 */
#include "alwayson/sensors/compass/compass_hscdtd602a.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"

namespace {

// The interval in microseconds and the code for the low two bits of the control register: 20000
// goes with code 2.
const SensorRate kRates[] = {{100000, 3}, {20000, 2}, {10000, 1}, {5000, 0}};
constexpr uint32_t kRateCount = sizeof kRates / sizeof kRates[0];
// A flush's reads: 4 packets a pass, for as many passes as the chip holds.
constexpr uint32_t kFlushPackets = 4, kFlushPasses = 32 / kFlushPackets + 1;
// The low six bits of kBatch are the packet count. Bit 6 is set in normal running, bits 6 and 7
// together ask for a flush: a count of 4 is written as 0x44 or 0xC4.
constexpr uint8_t kSelfTest = 18, kBatch = 22, kControl = 23, kCount = 38, kPackets = 39, kCrossAxis = 111;
// Values of the revision register for which a count is 0.075 microtesla instead of 0.15.
constexpr uint8_t kHighResolution[] = {0x00, 0x08, 0x12, 0x1A, 0x42, 0x4A, 0x4C, 0x72, 0x7A, 0x82, 0x8A};

// Evaluates the expression once and, on failure, returns its status from the enclosing function,
// so the steps after it don't run. The loop form makes it a single statement, which testCommand
// needs after its unbraced if.
#define CHECKED(expr)                                                                                               \
    do {                                                                                                            \
        uint32_t s_ = (expr);                                                                                       \
        if (s_) {                                                                                                   \
            Qel_log(3, "HSCDTD602A", __LINE__, "[%s:%d] AssertMacros: %s error: %x", "HSCDTD602A", __LINE__, #expr, \
                    s_);                                                                                            \
            return s_;                                                                                              \
        }                                                                                                           \
    } while (0)

}  // namespace

CompassHscdtd602a::CompassHscdtd602a()
    : device_(Qel_i2c_controller(kBus), I2CController::kAnySlot, kAddress << 1, 0x100) {
    rates_ = kRates;
    rateCount_ = kRateCount;
}

uint32_t CompassHscdtd602a::probe() {
    uint8_t id0 = 0;
    // Each step runs only if the one before it succeeded, so s ends up as the first failure.
    uint32_t s = Qel_i2c_controller(kBus)->initialise(0);
    if (s == 0) s = readReg(1, &deviceId_, 1);
    // The same register again: the second value replaces the first and is the one that counts.
    if (s == 0) s = readReg(1, &deviceId_, 1);
    if (s == 0) s = readReg(0, &id0, 1);
    if (s == 0) s = readReg(2, &revision_, 1);
    // Either id is enough; the chip is turned down only when both differ.
    if (s == 0 && deviceId_ != 0x40 && id0 != 0xDD) {
        Qel_log(3, "HSCDTD602A", __LINE__, "%s::probe -- Unknown device ID 0x%x", "HSCDTD602A", deviceId_);
        s = kQelNoDevice;
    }
    Qel_log(3, "HSCDTD602A", __LINE__, "%s(%#x) device %sfound.", "HSCDTD602A", unsigned(kAddress), s ? "NOT " : "");
    return s;
}

uint32_t CompassHscdtd602a::initialiseChip() {
    int8_t cross[6] = {};
    CHECKED(readReg(kCrossAxis, cross, 6));
    compass_cross_axis(cross, crossAxis_);
    CHECKED(writeReg(20, 7));
    CHECKED(writeReg(21, 4));
    CHECKED(writeReg(kBatch, uint8_t((batchCount_ & 63) | 0x40)));
    control_ = 0x20;
    // 0.15 is the starting point, and a listed revision halves it once the control write has gone
    // through.
    judge_.scale = 0.15f;
    if (writeReg(kControl, control_) == 0)
        for (uint8_t r : kHighResolution)
            if (r == revision_) judge_.scale = 0.075f;
    return 0;
}

uint32_t CompassHscdtd602a::start(RunLoop* runLoop) {
    // The handler is in place before the source joins the run loop, so the first signal already
    // has somewhere to go.
    RunLoopEventSource::setHandler(&drainedSource_, onDrained, this);
    if (runLoop) runLoop->addEventSource(&drainedSource_.source);
    // A missing chip does not make start fail: it still returns 0, and found_ then keeps the drain
    // from starting and property 0 from being set.
    found_ = probe() == 0 && initialiseChip() == 0;
    scm_ = Qel_scm_controller("i2cm0");
    drain_.address = kAddress;
    drain_.channel = kDrainChannel;
    if (found_ && scm_) scm_->configureChannel(&drain_);
    if (found_) {
        vendor_ = "ALPS";
        part_ = "HSCDTD602A";
        sensorId_ = deviceId_;
    }
    return 0;
}

uint32_t CompassHscdtd602a::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t status = 0;
    uint64_t n = length->capacity;  // the compensation's plain code takes the room in, gives what it wrote
    // False means that the id has no answer there, which includes 212 and 225: they can be set but
    // not read back, and go on to the class.
    if (compensation_.get(id, out, &n, &status)) {
        if (status) return QEL_REPORT(status);
        length->produced = n;
        return 0;
    }
    switch (id) {
        case 211:
        case 216: {
            // 216 answers 1 at 0.15 microtesla per count and 0 at 0.075; the limit of 0.1 lies
            // between the two.
            if (!out || length->capacity < 1) return QEL_REPORT(kQelBadArgument);
            *static_cast<uint8_t*>(out) = id == 211 ? 1 : judge_.scale > 0.1f;
            length->produced = 1;
            return 0;
        }
        default: return Compass::getProperty(id, out, length, client);
    }
}

uint32_t CompassHscdtd602a::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    // The class makes this check as well, but only after compensation_ would have stored the
    // value, so it has to be made here first.
    if (setRefused(id)) return kQelNotReady;
    uint32_t status = 0;
    if (compensation_.set(id, data, length, &status)) {
        if (status) return QEL_REPORT(status);
        if (id == 212)
            Qel_log(3, "HSCDTD602A", __LINE__, "Enable Charger Compensation - Version %u",
                    compensation_.chargerVersion);
        return 0;
    }
    if (id == 0 && !found_) return kQelNoDevice;
    return Compass::setProperty(id, data, length, client);
}

uint32_t CompassHscdtd602a::setHardwareEnabled(bool on) {
    if (on) {
        // The batch size is in place before the control write changes the power mode. With
        // control_ at 0x20 and rate code 2, that write is 0x26.
        CHECKED(writeReg(kBatch, uint8_t((batchCount_ & 63) | 0x40)));
        CHECKED(writeReg(kControl, uint8_t((control_ & 0xF0) | judge_.rateCode | 4)));
        return 0;
    }
    // The power and rate bits go to 0 first, so the flush that follows meets a chip that has been
    // told to stop.
    CHECKED(writeReg(kControl, uint8_t(control_ & 0xF0)));
    CHECKED(writeReg(kBatch, uint8_t(batchCount_ | 0xC0)));  // flush
    CHECKED(writeReg(kBatch, uint8_t((batchCount_ & 63) | 0x40)));
    judge_.skipJumpTest = true;
    return 0;
}

uint32_t CompassHscdtd602a::setStreaming(bool on) {
    // Switching on needs nothing here, because configureRate and setBatch start the drain
    // themselves.
    if (!on) stopDrain();
    return 0;
}

uint32_t CompassHscdtd602a::configureRate(uint32_t requestedInterval) {
    uint32_t index = 0;
    CHECKED(lookupRate(requestedInterval, &index));
    const SensorRate& rate = rates_[index];
    const uint32_t count = compass_batch_count(rate.interval, latency());
    if (rate.interval != effectiveInterval()) {
        // Has to come before setBatch, which hands the new interval to applyRate: the held packets
        // are stamped with effectiveInterval(), which must still be the old one.
        flushPackets();
        judge_.rateCode = uint8_t(rate.code);
        // Writes power bits 8, which readCurrentMode answers as 1; setHardwareEnabled writes 4
        // with the same rate code.
        CHECKED(writeReg(kControl, uint8_t((control_ & 0xF0) | judge_.rateCode | 8)));
        // Still uses the old batch size: 4 packets at 20000 are drained every 80000 microseconds.
        // If the count changes too, setBatch starts the drain again with the new one.
        startDrain(rate.interval * batchCount_);
    }
    return setBatch(rate.interval, count);
}

// The chip gathers `count` packets before each drain; a change flushes
// what it holds at the old count.
uint32_t CompassHscdtd602a::setBatch(uint32_t interval, uint32_t count) {
    if (count != batchCount_) {
        // The flush goes out with the old count and the drain stops before batchCount_ changes.
        // Going from 4 packets to 2 writes 0xC4 here and 0x42 at the end.
        CHECKED(writeReg(kBatch, uint8_t(batchCount_ | 0xC0)));
        stopDrain();
        batchCount_ = uint8_t(count);
        startDrain(interval * batchCount_);
        CHECKED(writeReg(kBatch, uint8_t((batchCount_ & 63) | 0x40)));
    }
    // Runs even when the count is unchanged, since a change of rate alone also comes through here.
    applyRate(interval, interval, count > 1 ? 2 : 1);
    // The time one batch takes to fill: 4 packets at 20000 give 80000.
    broadcastStatus(count * kSequencerPeriod * interval);
    updateConfiguration(count * kSequencerPeriod * interval);
    return 0;
}

uint32_t CompassHscdtd602a::getRegisterList(const uint16_t** list) {
    // Static because the caller receives a pointer to the table, not a copy.
    static const uint16_t kList[] = {0x00, 0x01, 0x02, 0x11, 0x14, 0x15, 0x16,
                                     0x17, 0x1D, 0x25, 0x26, 0x28, 0x2C, 0x2D};
    *list = kList;
    return sizeof kList / sizeof kList[0];
}

uint32_t CompassHscdtd602a::readCurrentInterval(uint32_t* interval) {
    uint8_t control = 0;
    CHECKED(readReg(kControl, &control, 1));
    const uint32_t code = control & 3u;
    *interval = 0;
    for (const SensorRate& r : kRates)
        if (code != 0 && r.code == code) *interval = r.interval;
    return 0;
}

uint32_t CompassHscdtd602a::readCurrentMode(void* out, QelAnswerLength* length) {
    uint8_t control = 0;
    CHECKED(readReg(kControl, &control, 1));
    const uint32_t power = control & 0x0Cu;
    const uint32_t mode = power == 4 ? 2 : power == 8 ? 1 : 0;
    memcpy(out, &mode, 4);
    length->produced = 4;
    return 0;
}

uint32_t CompassHscdtd602a::testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size) {
    if (newMode == 1) {
        if (!data || size != 73) return QEL_REPORT(kQelBadArgument);
        CHECKED(writeReg(kSelfTest, data[4] ? 3 : 1));
        return 0;
    }
    // Leaving the self test clears the register and then still goes on to the class. If the write
    // fails, the function returns first and the class is not called.
    if (newMode == 0 && currentMode == 1) CHECKED(writeReg(kSelfTest, 0));
    return Compass::testCommand(currentMode, newMode, data, size);
}

// Two batches' worth: the chip answers 0x7F past the packets it holds.
void CompassHscdtd602a::startDrain(uint32_t periodUs) {
    if (!scm_ || !found_) return;
    // An earlier sequence is torn down first, as it uses the same segments and buffers.
    stopDrain();
    // Each register number is sent ahead of its read, so one run brings the count and then the
    // packets. The segments and buffers are members because the controller goes on using them
    // after this function returns.
    drainSegments_[0] = ScmSegment::inlined(kScmRegisterRead, kCount, 1);
    drainSegments_[1] = ScmSegment::read(&drainedCount_, 1);
    drainSegments_[2] = ScmSegment::inlined(kScmRegisterRead, kPackets, 1);
    // Reads the full 8 packets whatever the count says; collectDrains then uses just the counted
    // ones.
    drainSegments_[3] = ScmSegment::read(drained_, sizeof drained_);
    scm_->runPeriodically(&drain_, drainSegments_, onDrainCompletion, this, 4, periodUs);
    draining_ = true;
}

void CompassHscdtd602a::stopDrain() {
    // draining_ becomes true only in startDrain, after scm_ was found to be set, so scm_ needs no
    // test of its own here or in collectDrains.
    if (!draining_) return;
    scm_->tearDown(&drain_);
    draining_ = false;
}

// In the block interrupt: the run loop judges the packets.
void CompassHscdtd602a::onDrainCompletion(void* argument, uint32_t) {
    static_cast<CompassHscdtd602a*>(argument)->drainedSource_.signal();
}

uint32_t CompassHscdtd602a::onDrained(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<CompassHscdtd602a*>(argument);
    const uint64_t first = self->collectDrains();
    // One event per wakeup, however many runs were collected, carrying the time of the first.
    if (first) self->sendEventToTarget(first);
    return 0;
}

// Judges the drained runs; answers the first one's completion (0: none).
uint64_t CompassHscdtd602a::collectDrains() {
    uint64_t last = 0, first = 0;
    while (draining_ && scm_->collectResult(&drain_, drainSegments_, 4, 0, &last)) {
        if (!first) first = last;
        // The buffer holds 8 packets, so a larger count is cut to that.
        uint32_t n = drainedCount_ < kBurst ? drainedCount_ : kBurst;
        // Without an interval the packets can't be stamped. The run is dropped, but the loop goes
        // on to collect the rest.
        if (effectiveInterval() == 0) continue;
        for (uint32_t i = 1; i <= n; ++i) {
            // The newest packet gets the completion time and the others count back from it: 4
            // packets at 20000, completed at 1000000, are stamped 940000, 960000, 980000 and
            // 1000000. A step back past zero gives 0.
            uint64_t back = uint64_t(n - i) * effectiveInterval();
            handlePacket(drained_ + (i - 1) * kCompassPacketBytes, back > last ? 0 : last - back);
        }
    }
    return first;
}

// Before the chip changes rate, the packets it holds are read and stamped
// at the rate they were taken at: stamped at the new one they would
// overlap the next batch's and leave a gap behind them. A plain register
// read takes 64 bytes (4 packets); every pass is stamped from the first
// count, its newest packet at that count's time.
void CompassHscdtd602a::flushPackets() {
    const uint32_t interval = effectiveInterval();
    if (!draining_ || !interval) return;
    // Finished runs are older than what the chip still holds, so they go first; after stopDrain,
    // collectDrains would return nothing. Stopping then frees drained_ for the register reads
    // below.
    uint64_t first = collectDrains();
    stopDrain();
    const uint64_t anchor = Qel_get_current_timestamp();
    uint32_t counted = 0, taken = 0;
    for (uint32_t pass = 0; pass < kFlushPasses; ++pass) {
        uint8_t held = 0;
        // Ends when the chip is empty or a read fails. The limit on passes ends it even if new
        // packets keep arriving.
        if (readReg(kCount, &held, 1) || held == 0) break;
        if (!counted) counted = held;
        const uint32_t n = held < kFlushPackets ? held : kFlushPackets;
        if (readReg(kPackets, drained_, n * kCompassPacketBytes)) break;
        for (uint32_t i = 0; i < n; ++i, ++taken) {
            // With a first count of 6, the first pass takes packets that lie 5, 4, 3 and 2
            // intervals before the anchor, the second those at 1 and 0. A seventh, arrived
            // meanwhile, gets -1 and is stamped one interval after the anchor.
            const int64_t back = int64_t(counted) - 1 - int64_t(taken);
            const uint64_t at = back >= 0
                                    ? (anchor > uint64_t(back) * interval ? anchor - uint64_t(back) * interval : 0)
                                    : anchor + uint64_t(-back) * interval;
            handlePacket(drained_ + i * kCompassPacketBytes, at);
        }
    }
    if (!first) first = anchor;
    if (taken) sendEventToTarget(first);
}

void CompassHscdtd602a::handlePacket(const uint8_t* packet, uint64_t timestamp) {
    float b[3];
    int32_t temperature = 0;
    // A packet that isn't accepted yields no sample; the stamps of its neighbours don't depend on
    // it.
    if (judge_.judge(packet, b, &temperature) != CompassVerdict::kAccepted) return;
    int32_t v[3];
    if (calibration_.mode == 2) {
        // The temperature is a signed little-endian pair in bytes 8 and 9. The float corrections
        // come before the conversion to 16.16, so they work on microtesla.
        compensation_.compensate(b, crossAxis_, int16_t(packet[8] | packet[9] << 8));
        for (int r = 0; r < 3; ++r) v[r] = int32_t(b[r] * 65536.0f);
    } else {
        // In the other modes the counts go out unscaled, from little-endian pairs in bytes 10 to
        // 15: a count of 100 becomes 6553600. At a scale of 0.15, rawToFixed turns that into about
        // 15 microtesla in 16.16.
        for (int r = 0; r < 3; ++r) v[r] = int32_t(int16_t(packet[10 + 2 * r] | packet[11 + 2 * r] << 8)) << 16;
    }
    handleSample(timestamp, uint32_t(temperature), v[0], v[1], v[2]);
}

// The class's fixed-point hook: the charger coefficients times the level,
// then the 16.16 matrix (properties 219-222).
void CompassHscdtd602a::compensate(int32_t x, int32_t y, int32_t z, int32_t* outX, int32_t* outY, int32_t* outZ) {
    // fixedPoint works in place, hence the local copy. With both of its enables off, the sample
    // comes back unchanged.
    int32_t field[3] = {x, y, z};
    compensation_.fixedPoint(field);
    *outX = field[0], *outY = field[1], *outZ = field[2];
}
