/*
 * Joins the orientation core to its sensor streams, the host and two other services. Host
 * properties and commands decide whether the core may run, the stream callbacks smooth samples and
 * feed it, and the core calls back through its sinks to switch the gyroscope and announce a new
 * code. The last announcement stays in report, which answers host queries and is sent again when
 * the endpoint wakes.
 */
#include "alwayson/motion/orientation/orientation_service.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint8_t kDescriptor[48] = {0x05, 0x20, 0x09, 0x8A, 0xA1, 0x01, 0x85, 0x02, 0x06, 0x0C, 0xFF, 0x19,
                                     0x64, 0x2A, 0x6A, 0x00, 0x15, 0x00, 0x26, 0x07, 0x00, 0x95, 0x01, 0x75,
                                     0x08, 0x81, 0x00, 0x06, 0x00, 0xFF, 0x0A, 0x23, 0x00, 0xA1, 0x00, 0x06,
                                     0x15, 0xFF, 0x09, 0x02, 0x95, 0x01, 0x75, 0x40, 0x81, 0x02, 0xC0, 0xC0};
constexpr uint32_t kMotionCommand = 32;

}  // namespace

uint32_t MtqOrientationService::configure(RunLoop* loop) {
    // Neither service is required: a failed lookup leaves a null pointer, the matching
    // notifications are left out, and configure still returns 0.
    if (!Qel_service_find_by_name("zma", &zma_)) {
        zma_ = nullptr;
        MTQ_LOG0(1, "[Orientation] Could not find zma");
    }
    if (!Qel_service_find_by_name("ttw", &ttw_)) {
        ttw_ = nullptr;
        MTQ_LOG0(1, "[Orientation] Could not find ttw");
    }
    // The sinks are in place before the streams are attached, so the first sample already finds
    // them.
    core.sinks = {onNotify, onGyroPower, this};
    gyro_.setHandler(onGyro, this);
    accel_.setHandler(onAccel, this);
    activity_.setHandler(onActivity, this);
    gyro_.attach(loop);
    accel_.attach(loop);
    activity_.attach(loop);
    activity_.makePassive();
    return 0;
}

// The accelerometer runs while the host wants orientation, rather than
// from boot: the host model's exclusive sensor checks rely on an idle chip.
void MtqOrientationService::setEnabled(bool on) {
    // Callers must update hostWants first, because it alone decides about the accelerometer.
    // core.enabled only permits the gyroscope to start, and with form factor 0 it stays off even
    // though the accelerometer runs.
    core.enabled = on && core.formFactor != 0;
    if (hostWants) {
        accel_.skipBacklog();
        accel_.activate();
    } else {
        accel_.deactivate();
    }
}

uint32_t MtqOrientationService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id != 0) return kQelUnsupported;
    if (length != 4) return kQelBadArgument;
    const uint32_t v = mtq::read_le<uint32_t>(static_cast<const uint8_t*>(data));
    if (v != 0) {
        MTQ_LOG0(1, "[Orientation] AP wants orientation on");
        hostWants = 1;
        setEnabled(true);
    } else {
        MTQ_LOG0(1, "[Orientation] AP wants orientation off");
        hostWants = 0;
        // Disabling comes before gyroOff so that a later accelerometer sample cannot switch the
        // gyroscope on again. The cached report is kept.
        setEnabled(false);
        core.gyroOff();
    }
    return 0;
}

uint32_t MtqOrientationService::describe(void* out, QelAnswerLength* length) {
    // The length is written only on success; a short buffer is left untouched.
    if (length->capacity < sizeof kDescriptor) return kQelNoSpace;
    memcpy(out, kDescriptor, sizeof kDescriptor);
    length->produced = sizeof kDescriptor;
    return 0;
}

uint32_t MtqOrientationService::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                        QelAnswerLength* length) {
    if (code != kMotionCommand) return kQelUnsupported;
    const auto* r = static_cast<const uint8_t*>(in);
    if (r == nullptr || inLength == 0) return kQelBadArgument;
    // The first input byte selects the action. Each case checks the length it needs before reading
    // further, and an input too short for its case is answered as unsupported.
    switch (r[0]) {
        case 5:
            if (inLength < 2) return kQelUnsupported;
            MTQ_LOG_U32(1, "[Orientation] Keyboard state %u from AP", r[1]);
            core.keyboard = r[1] != 0;
            return 0;
        case 4:
            if (inLength < 3) return kQelUnsupported;
            core.formFactor = r[1];
            core.seenCover = r[2] != 0;
            MTQ_LOG_U32X2(1, "[Orientation] Config form factor %u, seen cover %u", core.formFactor, core.seenCover);
            // Needed when the host asked for orientation before giving a form factor: core.enabled
            // was then left at 0 and is worked out again here.
            if (hostWants) setEnabled(true);
            return 0;
        case 2:
            // Answers from the cached report, so a query neither touches the sensors nor starts a
            // new decision.
            if (out == nullptr || length == nullptr || length->capacity < kMtqOrientationReportBytes)
                return kQelBadArgument;
            MTQ_LOG_U32(1, "[Orientation] Sending cached orientation %u", report[1]);
            memcpy(out, report, sizeof report);
            length->produced = sizeof report;
            return 0;
        default: return kQelUnsupported;
    }
}

uint32_t MtqOrientationService::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    // Both power changes stop the gyroscope and discard any turn being followed. On wake the
    // cached report goes out with its original time, and core.enabled is restored from the form
    // factor and the host's wish, so the next moving sample can start the gyroscope again. The
    // base class sees the call in either case.
    if (op == 2 && a <= 1) {
        MTQ_LOG0(1, "[Orientation] Turning off gyro on endpoint power state change");
        core.gyroOff();
        if (a) {
            MTQ_LOG_U32(1, "[Orientation] endpoint wake; resending %u", report[1]);
            Qel_service_send_event(row(), 0, mtq::read_le<uint64_t>(report + 2), report, sizeof report);
            core.enabled = core.formFactor != 0 && hostWants;
        } else {
            MTQ_LOG0(1, "[Orientation] endpoint off");
            core.enabled = 0;
        }
    }
    return QelService::endpointControl(endpoint, op, a, b);
}

uint32_t MtqOrientationService::onAccel(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqOrientationService*>(self);
    MtqAxisSample a;
    MtqVec3 out;
    // The stream carries specific force; the orientations take the
    // direction of gravity (face up: z below -0.5).
    while (s->accel_.read(&a))
        if (s->inputs.accel.update({-a.x, -a.y, -a.z}, &out)) s->core.accelSample(out, a.timestamp);
    return 0;
}

uint32_t MtqOrientationService::onGyro(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqOrientationService*>(self);
    MtqGyroSample g;
    MtqVec3 out;
    // Drains the stream. The smoother yields an output for only some inputs, and that output
    // carries the time of the sample that completed it.
    while (s->gyro_.read(&g))
        if (s->inputs.gyro.update({g.x, g.y, g.z}, &out)) s->core.gyroSample(out, g.timestamp);
    return 0;
}

void MtqOrientationService::onGyroPower(void* self, bool on) {
    auto* s = static_cast<MtqOrientationService*>(self);
    if (on) {
        // Old samples are skipped before activation so that the new run does not begin with rates
        // from an earlier one.
        s->gyro_.skipBacklog();
        s->gyro_.activate();
    } else {
        s->gyro_.deactivate();
    }
}

uint32_t MtqOrientationService::onActivity(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqOrientationService*>(self);
    uint8_t r[120];
    s->activity_.read(r);
    const uint32_t code = mtq::read_le<uint32_t>(r + 8);
    // Only the lowest bit matters, so codes 1 and 3 both give 2 and the change between them sends
    // nothing.
    const uint8_t gross = (code & 1) ? 2 : 0;
    if (gross == s->gross) return 0;
    s->gross = gross;
    MTQ_LOG_U32X2(1, "[Orientation] Activity (%u), Orientation (%u)", code, s->face);
    s->notifyTtw();
    return 0;
}

void MtqOrientationService::onNotify(void* self, uint8_t code, uint64_t t) {
    auto* s = static_cast<MtqOrientationService*>(self);
    s->report[0] = 2;
    s->report[1] = code;
    mtq::put_le<uint64_t>(s->report + 2, t);
    // An edge and a face exclude each other, so setting one clears the other. Code 0 leaves both
    // as they were, and ttw then receives the previous pair again.
    if (code >= 1 && code <= 4) {
        s->vertical = code;
        s->face = 0;
    } else if (code == 5 || code == 6) {
        s->face = code;
        s->vertical = 0;
    }
    MTQ_LOG_U32(1, "[Orientation] updating orientation change %u", code);
    Qel_service_send_event(s->row(), 0, t, s->report, sizeof s->report);
    s->notifyTtw();
    if (s->zma_) {
        // The code is both the input and its length; the input is a buffer
        // of the code's own here, not the code taken as an address.
        const uint8_t input[8] = {code};
        // The core hands over codes 0 to 6, so the length stays within the 8-byte input; code 0
        // sends an empty one. A failure is only logged, as the host and ttw have already been
        // told.
        const uint32_t status = Qel_service_request(s->zma_, 2, input, code, qel_arg(s->zma_));
        if (status != 0) MTQ_LOG_U32(1, "[Orientation] notify zma failed %d", status);
    }
}

void MtqOrientationService::notifyTtw() {
    if (ttw_ == nullptr) return;
    uint32_t* w = MtqBinaryLog::reserve(3);
    w[0] = gross;
    w[1] = face;
    w[2] = vertical;
    MtqBinaryLog::commit(MTQ_FORMAT("[Orientation] TTW Gross,%u, Face,%u, Vertical,%u"));
    // The order here is face, vertical, gross, unlike the log line above. The whole state goes out
    // on any change, whether from the activity stream or the core.
    const uint8_t state[3] = {face, vertical, gross};
    const uint32_t status = Qel_service_request(ttw_, 0, state, sizeof state, qel_arg(zma_));
    if (status != 0) MTQ_LOG_U32(1, "[Orientation] notifyTtw failed %d", status);
}
