/*
 * Feeds accelerometer records to the gesture detector and sends detector events and host-scheduled
 * values to the host through one exit, notify. Activity demand switches the intake on and off;
 * while it is off, samples are dropped and the schedule stands still, because queued deadlines are
 * checked only when a sample arrives. Each outgoing event carries an orientation derived from the
 * detector's current state.
 */
#include "alwayson/motion/gesture/gesture_service.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/wakehint.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint8_t kDescriptor[21] = {0x06, 0x0C, 0xFF, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, 0xC0};
// Exact command length by first byte, that byte included: command 3 takes 10, its code, a value
// and an 8-byte delay.
constexpr uint8_t kLengths[7] = {0, 5, 16, 10, 4, 4, 8};
constexpr uint32_t kMotionCommand = 32, kEventValue = 0x70002;
constexpr uint16_t kAccelRecord = 194;
constexpr uint8_t kEventKind = 6;

}  // namespace

MtqGestureService::MtqGestureService() = default;

// The detector runs while the motion library's activity does (somebody
// listens to it), as the other activity readers: by itself it does not run
// the accelerometer from boot.
uint32_t MtqGestureService::configure(RunLoop* loop) {
    accel_.findAndRegister(kMtqAccelPage, kMtqAccelUsage, onAccelerometer, this);
    detector.notify = onNotify;
    detector.notifyContext = this;
    if (accel_.service()) activityDemand_.attach(onActivityDemand, this, loop);
    return 0;
}

uint32_t MtqGestureService::onActivityDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqGestureService*>(self);
    s->run(s->activityDemand_.activeSubscribers() != 0);
    return 0;
}

void MtqGestureService::run(bool on) {
    if (on == (started != 0)) return;
    accel_.setReportInterval(on ? 10000 : 0);
    accel_.setBatchInterval(on ? 20000 : 0);
    lastSampleTime = 0;
    started = on;
}

uint32_t MtqGestureService::describe(void* out, QelAnswerLength* length) {
    if (length->capacity < sizeof kDescriptor) return kQelNoSpace;
    memcpy(out, kDescriptor, sizeof kDescriptor);
    length->produced = sizeof kDescriptor;
    return 0;
}

uint32_t MtqGestureService::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    if (op == 2 && a <= 1) endpointOn = a != 0;
    return QelService::endpointControl(endpoint, op, a, b);
}

uint32_t MtqGestureService::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                    QelAnswerLength* length) {
    if (code != kMotionCommand) return kQelUnsupported;
    const auto* r = static_cast<const uint8_t*>(in);
    if (r == nullptr || inLength == 0 || r[0] < 1 || r[0] > 6 || inLength != kLengths[r[0]]) return kQelUnsupported;
    uint32_t reply;
    switch (r[0]) {
        case 3: reply = schedule(r); break;
        case 5:
            MTQ_LOG_U32X2(1, "[Gesture] Received Control Mode,%d,Options,%d", r[1], r[2]);
            detector.control(r[1], r[2]);
            reply = 1;
            break;
        default: return kQelUnsupported;
    }
    // A full schedule still returns 0 from here; the caller sees the refusal only as reply 0.
    if (out && length && length->capacity >= 4) {
        memcpy(out, &reply, 4);
        length->produced = 4;
    }
    return 0;
}

uint32_t MtqGestureService::schedule(const uint8_t* r) {
    const uint8_t value = r[1];
    if (value == 0) {
        head = tail;
        return 1;
    }
    // One slot stays free so that head == tail can only mean empty: at head 0 and tail 15 the
    // sixteenth entry is refused, leaving 15 at most.
    if (((tail + 1) & 15) == head) return 0;
    const uint64_t delay = mtq::read_le<uint64_t>(r + 2);
    // Delays chain from the previous entry's deadline, or from the detector's clock when the queue
    // is empty: at 1,000,000, delays of 500,000 and 200,000 give 1,500,000 and 1,700,000.
    const uint64_t base = head == tail ? detector.now : queue[(tail - 1) & 15].deadline;
    queue[tail] = {base + delay, value};
    tail = (tail + 1) & 15;
    return 1;
}

void MtqGestureService::onAccelerometer(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                        const void* data, uint64_t length, uint32_t) {
    auto* s = static_cast<MtqGestureService*>(context);
    const uint8_t* p = mtq_record_payload(header, data, length, 18);
    if (!s->started || p == nullptr || header->type != kAccelRecord || mtq::read_le<uint32_t>(p + 2) != 0) return;
    constexpr float kFixed = 1.0f / 65536.0f;
    s->sample({mtq::read_le<int32_t>(p + 6) * kFixed, mtq::read_le<int32_t>(p + 10) * kFixed,
               mtq::read_le<int32_t>(p + 14) * kFixed},
              header->timestamp);
}

// The records carry specific force; the detector's poses take the
// direction of gravity (flat on its back: along -z).
void MtqGestureService::sample(MtqVec3 a, uint64_t t) {
    lastSampleTime = t;
    detector.sample(mtq::negated(a), t);
    // At most one entry is taken per sample. Its value stays current until the next deadline; the
    // last entry's value survives this sample, because the empty branch is reached only on the
    // next one, which clears it.
    if (head != tail && queue[head].deadline <= t) {
        currentValue = queue[head].value;
        head = (head + 1) & 15;
    } else if (head == tail) {
        currentValue = 0;
    }
    if (currentValue != 0) {
        const uint8_t event[4] = {currentValue, 0, 0, 0};
        notify(event);
    }
}

void MtqGestureService::onNotify(void* self, const uint8_t event[4], uint64_t) {
    static_cast<MtqGestureService*>(self)->notify(event);
}

uint8_t MtqGestureService::orientationResult() const {
    const MtqGestureDetector& d = detector;
    if (d.machine.state != 2) return 0;
    const MtqVec3 c = d.current;
    uint8_t f1;
    uint8_t r = mtqgesture::orientation(c, &f1);
    // From 30 degrees up the plain code stands; the start pose matters only below that.
    if (!(mtqgesture::tilt(c) < 30)) return r;
    MtqVec3 ref = d.startGravity;
    if (d.startPose == 6 && d.ringB.full()) ref = mtq::ringMean(d.ringB, 20, d.ringB.count - 5);
    uint8_t f2;
    mtqgesture::orientation(ref, &f2);
    switch (d.startPose) {
        // Near flat, a changed axis counts only above 20 degrees: 25 gives r, 15 gives 0.
        case 1: return f2 == f1 || mtqgesture::tilt(c) > 20 ? r : 0;
        case 2:
        case 6:
            // The code stays on the reference's axis: with f2 = 1, f1 = 0 and c.y = -0.1, it
            // becomes 1.
            if (f2 != f1) r = f2 ? (c.y > 0 ? 2 : 1) : (c.x > 0 ? 4 : 3);
            return r;
        default: return 0;
    }
}

void MtqGestureService::notify(const uint8_t e[4]) {
    // A current scheduled value is offered again on every sample, so a repeat of the last code is
    // dropped here unless byte 3 is nonzero.
    if (e[3] == 0 && e[0] == lastNotified) return;
    lastNotified = e[0];
    const uint8_t event[8] = {kEventKind, e[0], e[1], e[2], e[3], endpointOn, orientationResult(), 0};
    // Code 1 goes out even with the endpoint off; other codes need it on.
    if (e[0] == 1) wakehint_notify();
    else if (!endpointOn) return;
    Qel_service_send_event(row(), kEventValue, Qel_get_current_timestamp(), event, sizeof event);
}
