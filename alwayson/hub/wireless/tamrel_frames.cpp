#include "alwayson/hub/wireless/tamrel_frames.h"

#include <string.h>

namespace {

constexpr uint8_t kWriteFrame = 0x01, kReadFrame = 0x00;
constexpr uint8_t kMagic0 = 0xF1, kMagic1 = 0x00, kSet = 0x03, kGet = 0x02, kFeatureType = 0x30;
constexpr uint8_t kReportDropped = 0xA1, kReportTouch = 0x82, kReportCounters = 0xA0;
constexpr uint32_t kCountersLength = 15;
constexpr uint32_t kSelfCommands[3] = {19, 20, 8};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

}  // namespace

uint32_t tamrel_ahb_write_frame(uint32_t address, const uint8_t* data, uint32_t length, uint8_t* out) {
    if (data == nullptr || length == 0 || length > kTamrelAhbMaxBytes) return 0;
    out[0] = kWriteFrame;
    put32(out + 1, address);
    out[5] = uint8_t(length - 1);
    memcpy(out + kTamrelAhbHeader, data, length);
    return length + kTamrelAhbHeader;
}

bool tamrel_ahb_read_frame(uint32_t address, uint32_t length, uint8_t out[kTamrelAhbHeader]) {
    if (length == 0 || length > kTamrelAhbMaxBytes) return false;
    out[0] = kReadFrame;
    put32(out + 1, address);
    out[5] = uint8_t(length - 1);
    return true;
}

uint32_t tamrel_set_command(uint8_t id, const uint8_t* payload, uint32_t length, uint8_t out[kTamrelCommandBytes]) {
    if (length > kTamrelMaxPayload || (length && payload == nullptr)) return 0;
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = kFeatureType;
    out[3] = kSet;
    out[4] = id;
    out[5] = uint8_t(length);
    out[6] = uint8_t(length >> 8);
    if (length) memcpy(out + 7, payload, length);
    return length + 7;
}

void tamrel_get_command(uint8_t typeByte, uint8_t id, uint8_t out[5]) {
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = typeByte;
    out[3] = kGet;
    out[4] = id;
}

TamrelGetStatus tamrel_get_status(const uint8_t bytes[3]) { return {bytes[0], uint16_t(bytes[1] | bytes[2] << 8)}; }

uint32_t tamrel_get_read_length(uint16_t size, uint64_t room) {
    uint64_t n = size < kTamrelMaxGetBytes ? size : kTamrelMaxGetBytes;
    return uint32_t(n < room ? n : room);
}

bool tamrel_parse_address_book(const void* data, uint64_t length, TamrelAddressBook* out) {
    if (data == nullptr || out == nullptr || length != kTamrelAddressBookBytes) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    out->vid = get32(p);
    out->pid = get32(p + 4);
    out->writeAddr = get32(p + 8);
    out->readStatusAddr = get32(p + 12);
    out->readLengthAddr = get32(p + 16);
    out->readPayloadAddr = get32(p + 20);
    out->endAddr = get32(p + 24);
    out->crashlogAddr = get32(p + 28);
    out->crashlogSize = get32(p + 32);
    out->paddr = get64(p + 36);
    out->psize = get64(p + 44);
    out->loadAddr = get32(p + 52);
    out->loadSize = get32(p + 56);
    return true;
}

TamrelInputAction tamrel_classify_input(const uint8_t* bytes, uint32_t length) {
    TamrelInputAction a = {TamrelInputAction::kEvent, 0, {0, 0}};
    if (bytes == nullptr || length == 0) return a;
    if (bytes[0] == kReportDropped) a.kind = TamrelInputAction::kDrop;
    if (bytes[0] == kReportTouch) a.kind = TamrelInputAction::kTouch;
    if (bytes[0] != kReportCounters || length != kCountersLength || bytes[6] != 0) return a;
    int8_t s = int8_t(bytes[1]);
    uint32_t c = get32(bytes + 2);
    if (s < 0 || s > 2 || !((c >= 1 && c <= 6) || c == 255)) return a;
    a.kind = TamrelInputAction::kSelfCommandAndEvent;
    a.command = kSelfCommands[s];
    a.argument[0] = c == 255 ? 0x48 : 0x41 + c;
    a.argument[1] = get32(bytes + 7);
    return a;
}
