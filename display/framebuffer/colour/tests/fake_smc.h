// SMC keys as 4-byte floats behind a temperature monitor's reader: every
// read is recorded, and a missing key fails its read.
#pragma once
#include <stdint.h>

#include <map>
#include <vector>

namespace colour_test {

inline uint32_t key(const char* text) {
    uint32_t k = 0;
    for (int i = 0; i < 4; ++i) k = k << 8 | uint8_t(text[i]);
    return k;
}

struct FakeSmc {
    std::map<uint32_t, float> keys;
    std::vector<uint32_t> reads;
    static uint32_t read(void* self, uint32_t key, float* value) {
        auto* s = static_cast<FakeSmc*>(self);
        s->reads.push_back(key);
        auto it = s->keys.find(key);
        if (it == s->keys.end()) return 0x85;
        *value = it->second;
        return 0;
    }
    // The fourteen grid sensors and TTDs.
    void all_grid_sensors(float v) {
        for (const char* k : {"TR0P", "TBCT", "TCHP", "TPMP", "TIRP", "TKF0", "TMpT", "TPSP", "TW0P", "TIOP", "TDPT",
                              "TTDa", "TTDb", "TTDc", "TTDs"})
            keys[key(k)] = v;
    }
};

}  // namespace colour_test
