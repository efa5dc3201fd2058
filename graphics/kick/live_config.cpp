#include "graphics/kick/live_config.h"

#include <string.h>

#include "graphics/host/init_data.h"

namespace {

struct live_word {
    uint32_t offset;
    uint8_t bytes;
};
constexpr live_word kWords[] = {
    {0x00, 4}, {0x04, 4},   {0x08, 4}, {0x0C, 4},   {0x10, 4},   {0x5A, 4},   {0x18, 4},   {0x1C, 4},   {0x20, 4},
    {0x28, 4}, {0x34, 4},   {0x40, 4}, {0x44, 4},   {0x54, 2},   {0x56, 2},   {0x58, 2},   {0x48, 4},   {0x4C, 4},
    {0x50, 4}, {0xAAB8, 4}, {0x66, 4}, {0xAC48, 4}, {0xAC4C, 4}, {0xAC50, 4}, {0xAC58, 4}, {0xAC5C, 4}, {0xAC60, 4},
};
constexpr uint32_t kCount = sizeof kWords / sizeof kWords[0];

uint32_t s_copy[kCount];
bool s_dirty = true;

int32_t index_of(uint32_t offset) {
    for (uint32_t i = 0; i < kCount; ++i)
        if (kWords[i].offset == offset) return int32_t(i);
    return -1;
}

}  // namespace

bool vrezLiveConfigHas(uint32_t offset) { return index_of(offset) >= 0; }

uint32_t vrezLiveConfig(uint32_t offset) {
    int32_t i = index_of(offset);
    return i < 0 ? 0 : s_copy[i];
}

void vrezLiveConfigSet(uint32_t offset, uint32_t value) {
    int32_t i = index_of(offset);
    if (i >= 0) s_copy[i] = kWords[i].bytes == 2 ? value & 0xffff : value;
}

void vrezLiveConfigMarkDirty() { __atomic_store_n(&s_dirty, true, __ATOMIC_SEQ_CST); }

void vrezRefreshConfig() {
    if (!__atomic_exchange_n(&s_dirty, false, __ATOMIC_SEQ_CST)) return;
    volatile uint8_t* second = vrezSecondField<uint8_t>(0);
    if (!second) return;
    for (uint32_t i = 0; i < kCount; ++i) {
        volatile uint8_t* w = vrezSecondField<uint8_t>(kWords[i].offset);
        uint32_t v = 0;
        if (w) memcpy(&v, const_cast<uint8_t*>(w), kWords[i].bytes);
        s_copy[i] = v;
    }
}
