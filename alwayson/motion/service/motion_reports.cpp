// The reports the service relays to the host: each handler copies its
// producer's latest record under the dispatcher lock and sends one packet.
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

// Copies `n` bytes from `from` in the record to `to` in the packet.
struct Mover {
    uint8_t* packet;
    const uint8_t* record;
    void operator()(uint32_t to, uint32_t from, uint32_t n) const { memcpy(packet + to, record + from, n); }
};

constexpr uint32_t kActivityBytes = 103, kStepBytes = 65, kCompassBytes = 77;

// Baseband motion states of the motion codes.
uint32_t baseband_state(uint32_t code) {
    switch (code) {
        case 1:
        case 2: return 0;
        case 16:
        case 32:
        case 64:
        case 0x90040:
        case 0xA0040:
        case 0xB0010:
        case 0xC0010: return 2;
        case 12:
        case 0xD000C:
        case 0xE000C:
        case 0x100000: return 4;
        case 256:
        case 512:
        case 4096:
        case 8192:
        case 12288:
        case 16384:
        case 0x61000:
        case 0x71000:
        case 0x81000: return 3;
        default: return 1;
    }
}

}  // namespace

uint32_t MtqQelService::onActivity(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t a[120];
    s->activityClient_.read(a);
    s->sendActivity(a);
    return 0;
}

void MtqQelService::sendActivity(const uint8_t* a) {
    MTQ_LOG_U32(1, "onActivity: %08x", mtq::read_le<uint32_t>(a + 8));
    reported_ |= 1;
    uint8_t p[kActivityBytes] = {kMtqPacketActivity};
    Mover move{p, a};
    move(1, 12, 2);
    move(3, 14, 1);
    move(4, 8, 4);
    move(8, 15, 2);
    move(10, 17, 1);
    move(11, 19, 1);
    mtq::put_le<uint32_t>(p + 12, activitySequence_++);
    mtq::put_le<uint64_t>(p + 16, Qel_get_current_timestamp());
    move(24, 24, 8);
    move(32, 32, 4);
    move(36, 37, 2);
    move(38, 108, 1);
    move(39, 112, 1);
    move(40, 80, 16);
    move(56, 96, 8);
    move(64, 104, 4);
    move(68, 40, 8);
    move(76, 48, 4);
    move(80, 56, 16);
    move(96, 52, 4);
    move(100, 39, 1);
    move(101, 72, 2);
    send(p, sizeof p, 1, Qel_get_current_timestamp());
}

uint32_t MtqQelService::onStepCount(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t record[64];
    s->stepClient_.read(record);
    s->sendStepCount(record);
    return 0;
}

void MtqQelService::sendStepCount(const uint8_t* r) {
    MTQ_LOG_U32(1, "onStepCount: %08x", mtq::read_le<uint32_t>(r));
    reported_ |= 2;
    uint8_t p[kStepBytes] = {kMtqPacketStep};
    Mover move{p, r};
    Mover elevation{p, elevation_};
    move(1, 4, 2);
    move(4, 0, 4);
    elevation(8, 0, 16);
    mtq::put_le<uint32_t>(p + 24, stepSequence_++);
    move(28, 8, 8);
    int32_t steps = mtq::read_le<int32_t>(r + 16);
    p[36] = steps > 255 ? 255 : steps < 0 ? 0 : static_cast<uint8_t>(steps);
    move(37, 20, 2);
    move(40, 56, 4);
    uint64_t since = mtq::read_le<uint64_t>(r + 32);
    mtq::put_le<uint32_t>(p + 44, since ? static_cast<uint32_t>(Qel_get_current_timestamp() - since) : 0);
    elevation(48, 20, 1);
    elevation(49, 22, 2);
    elevation(51, 24, 2);
    elevation(53, 16, 4);
    elevation(57, 28, 4);
    send(p, sizeof p, 1, Qel_get_current_timestamp());
}

uint32_t MtqQelService::onElevation(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    s->elevationClient_.read(s->elevation_);
    return 0;
}

uint32_t MtqQelService::onClassifierByte(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t v[4];
    s->classifierClient_.read(v);
    if (v[0] == s->lastClassifierByte_) return 0;
    uint8_t packet[8] = {kMtqPacketClassifier, v[0], v[1]};
    s->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    s->lastClassifierByte_ = v[0];
    s->lastClassifierHigh_ = v[1];
    return 0;
}

uint32_t MtqQelService::onOnBody(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint64_t w;
    s->onBodyClient_.read(&w);
    s->sendOnBody(w);
    return 0;
}

void MtqQelService::sendOnBody(uint64_t w) {
    reported_ |= 8;
    uint8_t packet[8] = {kMtqPacketOnBody, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 32)};
    send(packet, sizeof packet, 1, Qel_get_current_timestamp());
}

uint32_t MtqQelService::onCompassCalibration(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t c[128];
    s->compassClient_.read(c);
    uint8_t p[kCompassBytes] = {kMtqPacketCompass, c[33], c[100], c[32], c[102]};
    Mover move{p, c};
    mtq::put_le<float>(p + 5, -mtq::read_le<float>(c + 84) / mtq::read_le<float>(c + 48));
    mtq::put_le<float>(p + 9, -mtq::read_le<float>(c + 88) / mtq::read_le<float>(c + 64));
    mtq::put_le<float>(p + 13, -mtq::read_le<float>(c + 92) / mtq::read_le<float>(c + 80));
    move(17, 48, 4);
    move(21, 64, 4);
    move(25, 80, 4);
    move(29, 36, 8);
    move(37, 44, 4);
    move(41, 0, 4);
    move(45, 12, 4);
    move(49, c[33] == 2 ? 16 : 20, 4);
    move(53, 8, 4);
    move(57, 28, 4);
    move(61, 112, 16);
    s->send(p, sizeof p, 1, Qel_get_current_timestamp());
    return 0;
}

uint32_t MtqQelService::onClassifierTriple(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint32_t v[3];
    s->classifierTripleClient_.read(v);
    Qel_service_broadcast(4, qel_arg(&v[0]), qel_arg(&v[1]), qel_arg(&v[2]), qel_arg(s->row()));
    return 0;
}

uint32_t MtqQelService::onMotionState(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t m[80];
    s->motionStateClient_.read(m);
    uint32_t state = m[12] ? baseband_state(mtq::read_le<uint32_t>(m + 8)) : 1;
    s->basebandMotion_ = state;
    s->setBasebandGpioMotion(state, mtq::read_le<uint64_t>(m + 24), false);
    return 0;
}
