// The telemetry block (TGPH 3 or 4) sent to the auxiliary output.
//
// Layout, little-endian:
//   0  u16 52689, u16 43986, u16 version (TGPH x 256 + 1), u16 size
//   8  u32 writes that succeeded, u32 writes that failed   (the header ends at 16)
//   format 3 (88 bytes):  16 interval us, 20 sequence, 24 power[8] mW,
//                         56 monitor[7], 84 voltage[1] mV
//   format 4 (132 bytes): 16 u32 59603, 20 interval us, 24 sequence,
//                         28 power[16] mW, 92 monitor[7], 120 voltage[3] mV
//   monitor: P mW, then filtered, error and output of "peak" and "sustained".
// The output takes packets of at most 64 bytes: a block goes as two (88
// bytes) or three (132), the header alone as one.
#include <string.h>

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kPacketBytes = 64;        // the auxiliary output's largest packet
constexpr uint64_t kHeaderEveryUs = 250000;  // 6000000 timebase ticks

struct layout {
    uint32_t bytes, interval, sequence, power, power_slots, monitor, voltage, voltage_slots;
};
constexpr layout kFormat3 = {88, 16, 20, 24, 8, 56, 84, 1};
constexpr layout kFormat4 = {132, 20, 24, 28, 16, 92, 120, 3};

struct block_state {
    const layout* format;
    uint8_t bytes[132];
    bool header_sent;
    uint64_t header_us;
    uint32_t sequence;
};
block_state g_block;

void put16(uint32_t offset, uint16_t value) { memcpy(g_block.bytes + offset, &value, 2); }
void put32(uint32_t offset, uint32_t value) { memcpy(g_block.bytes + offset, &value, 4); }
uint32_t get32(uint32_t offset) {
    uint32_t value;
    memcpy(&value, g_block.bytes + offset, 4);
    return value;
}

void count(bool ok) {
    uint32_t at = ok ? 8 : 12;
    put32(at, get32(at) + 1);
}

// In packets the output takes; a refused packet fails the whole write.
bool send(uint32_t bytes) {
    for (uint32_t at = 0; at < bytes; at += kPacketBytes) {
        uint32_t n = bytes - at < kPacketBytes ? bytes - at : kPacketBytes;
        if (!pm_telemetry_io.aux_write(g_block.bytes + at, n)) return false;
    }
    return true;
}

}  // namespace

void pm_telemetry_block_init() {
    g_block = block_state{};
    uint32_t tgph = zura_patch.tgph;
    if (tgph != 3 && tgph != 4) return;
    g_block.format = tgph == 3 ? &kFormat3 : &kFormat4;
    put16(0, 52689);
    put16(2, 43986);
    put16(4, uint16_t(tgph * 256 + 1));
    put16(6, uint16_t(g_block.format->bytes));
    if (tgph == 4) put32(16, 59603);
}

void pm_block_channel(uint8_t kind, uint8_t sub_index, int64_t value) {
    const layout* f = g_block.format;
    if (!f) return;
    if (pm_kind_carries_power(kind) && sub_index < f->power_slots) put32(f->power + 4 * sub_index, uint32_t(value));
    if (pm_kind_is_voltage(kind) && sub_index < f->voltage_slots) put32(f->voltage + 4 * sub_index, uint32_t(value));
}

void pm_block_pmon(uint32_t power_mw, const int64_t values[6]) {
    const layout* f = g_block.format;
    if (!f) return;
    put32(f->monitor, power_mw);
    for (uint32_t i = 0; i < 6; ++i) put32(f->monitor + 4 * (i + 1), uint32_t(values[i]));
}

void pm_block_sample(uint32_t interval_us, uint64_t now_us) {
    const layout* f = g_block.format;
    if (!f) return;
    if (!g_block.header_sent || now_us - g_block.header_us >= kHeaderEveryUs) {
        g_block.header_sent = true;
        g_block.header_us = now_us;
        count(send(kHeaderBytes));
    }
    put32(f->interval, interval_us);
    put32(f->sequence, ++g_block.sequence);
    count(send(f->bytes));
}

const uint8_t* pm_block_bytes() { return g_block.format ? g_block.bytes : nullptr; }
