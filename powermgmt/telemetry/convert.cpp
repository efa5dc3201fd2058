// Channel readings to values, and the ktr code that groups a channel.
#include "powermgmt/telemetry/telemetry_internal.h"

int64_t pm_channel_value(const pm_channel_record& channel, int64_t reading, uint32_t n) {
    if (n == 0) return 0;
    int64_t g = int64_t(channel.slope) * reading / int64_t(n) + channel.offset;
    int64_t u = g / 1000;
    switch (channel.kind) {
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:  // mW, mV, mA, energy
        case 12:
        case 13: return u;
        case 11:  // microvolts: the rail current's power divides by 10^6
            return g;
        case 16: return g * 1000 / 65536;
        default:  // raw readings and 16.16 values
            return g;
    }
}

uint32_t pm_channel_ktr_code(const pm_channel_record& channel) {
    uint32_t sub = uint32_t(channel.sub_index) << 16;
    switch (channel.kind) {
        case 0: return 0x86c00000;
        case 1: return 0x86c10000;
        case 2: return 0x86c20000;
        case 4: return 0x86c30000;
        case 3: return 0x86c40000;
        case 5: return 0x86c50000;
        case 14: return 0x86c60000;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10: return 0x86d00000 + sub;
        case 11:
        case 12:
        case 13: return 0x86e00000 + sub;
        case 15:
        case 16:
        case 17: return 0x86f00000 + sub;
        default: return 0x86c70000;  // a kind the chip table should not have
    }
}

bool pm_kind_carries_power(uint8_t kind) { return kind == 6 || kind == 7 || kind == 9 || kind == 12 || kind == 16; }
bool pm_kind_is_voltage(uint8_t kind) { return kind == 8 || kind == 11; }
