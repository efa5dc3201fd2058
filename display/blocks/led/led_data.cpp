// The LED block's block type 23: structure 1 (the microcontroller's
// parameter bank and the ramp thresholds), structure 2 (the LED tunables
// image as bit fields), structure 3 (the LED table image and the table
// bank's run-time words as bit fields) and structure 4 (the acceleration
// log).
#include <string.h>

#include "display/blocks/led/led.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

using namespace led;

uint32_t get_u32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}
void set_u32(uint8_t* p, uint32_t at, uint32_t v) { memcpy(p + at, &v, 4); }

// Structure 2: a run of fields of the LED tunables image, each a bit field
// of one image word (a byte in the buffer where marked).
struct BitRun {
    uint32_t offset, count, word, shift, width;
    bool byte;
};
constexpr BitRun kStructure2[] = {
    {0x0000, 1, 0, 0, 1, true},         {0x0004, 9, 1, 0, 20, false},      {0x0028, 9, 10, 0, 28, false},
    {0x004C, 1, 19, 5, 10, false},      {0x0050, 1, 19, 0, 5, false},      {0x0054, 1024, 20, 0, 22, false},
    {0x1054, 70, 1044, 0, 10, false},   {0x116C, 70, 1114, 0, 10, false},  {0x1284, 70, 1184, 0, 20, false},
    {0x139C, 70, 1254, 0, 20, false},   {0x14B4, 1, 1324, 0, 1, false},    {0x14B8, 9, 1325, 0, 20, false},
    {0x14DC, 9, 1334, 0, 28, false},    {0x1500, 1, 1343, 16, 9, false},   {0x1504, 1, 1343, 0, 8, true},
    {0x1508, 1024, 1344, 0, 22, false}, {0x2508, 128, 2368, 0, 10, false}, {0x2708, 1, 2496, 0, 11, false},
    {0x270C, 320, 2497, 0, 8, false},   {0x2C0C, 1, 2817, 0, 9, false},    {0x2C10, 256, 2818, 0, 22, false},
    {0x3010, 1, 3074, 0, 23, false},
};

// Structure 3: the LED table image's words (0-177) and the table bank's
// run-time words A-D (178-181), in the bank's register order within each
// run of like fields.
constexpr uint32_t kA = 178, kB = 179, kC = 180, kD = 181;
constexpr BitRun kStructure3[] = {
    {0x000, 1, 0, 1, 1, true},      {0x004, 3, 1, 0, 20, false},    {0x010, 1, 89, 0, 16, false},
    {0x014, 4, 85, 0, 17, false},   {0x024, 81, 4, 0, 17, false},   {0x168, 1, 90, 1, 1, true},
    {0x169, 1, 90, 0, 1, true},     {0x1AC, 3, 91, 0, 16, false},   {0x1B8, 3, 91, 16, 16, false},
    {0x1C4, 4, 94, 0, 21, false},   {0x1D4, 1, kA, 0, 16, false},   {0x1D8, 1, 98, 0, 17, false},
    {0x1DC, 1, 99, 0, 32, false},   {0x1E0, 1, 100, 0, 13, false},  {0x1E4, 1, 100, 16, 13, false},
    {0x1E8, 1, 101, 0, 13, false},  {0x1EC, 1, kB, 0, 16, false},   {0x1F0, 1, 102, 0, 15, false},
    {0x1F4, 1, 103, 0, 16, false},  {0x1F8, 1, 103, 16, 16, false}, {0x1FC, 1, 104, 2, 1, true},
    {0x208, 1, 170, 16, 12, false}, {0x20C, 1, 170, 0, 12, false},  {0x210, 1, 171, 0, 16, false},
    {0x214, 1, 172, 16, 13, false}, {0x218, 1, 172, 0, 12, false},  {0x21C, 1, 173, 16, 12, false},
    {0x220, 1, 174, 0, 16, false},  {0x224, 1, 175, 0, 17, false},  {0x228, 65, 105, 16, 13, false},
    {0x32C, 65, 105, 0, 13, false}, {0x430, 1, 176, 0, 16, false},  {0x434, 1, kC, 0, 16, false},
    {0x438, 1, 177, 0, 16, false},  {0x43C, 1, kD, 0, 16, false},
};
static_assert(tunables::kLedTableImageWords == kA, "the run-time words follow the table image");

// Where a view's words live: the image, or past its end the run-time words.
struct Words {
    uint32_t* image;
    uint32_t imageWords;
    uint32_t get(uint32_t k) const {
        return k < imageWords ? image[k] : tunables::runtime_word(tunables::RuntimeWord(k - imageWords));
    }
    void set(uint32_t k, uint32_t v) const {
        if (k < imageWords) image[k] = v;
        else tunables::set_runtime_word(tunables::RuntimeWord(k - imageWords), v);
    }
};

// Operation 1 stores each field into its word's bit field when the bank
// is addressable (or for the always-stored flag); operation 2 reads the
// single-word fields always and the groups only when addressable.
template <size_t N>
void apply_view(const BitRun (&runs)[N], const Words& words, uint32_t op, uint8_t* b, bool addressable,
                bool storeFlagAlways) {
    for (const BitRun& r : runs) {
        const uint32_t mask = (r.width >= 32 ? 0xFFFFFFFFu : (1u << r.width) - 1) << r.shift;
        const bool single = r.count == 1;
        for (uint32_t i = 0; i < r.count; ++i) {
            uint8_t* at = b + r.offset + (r.byte ? i : 4 * i);
            if (op == 1 && (addressable || (storeFlagAlways && r.offset == 0 && r.byte))) {
                const uint32_t v = r.byte ? *at : get_u32(at, 0);
                words.set(r.word + i, (words.get(r.word + i) & ~mask) | ((v << r.shift) & mask));
            } else if (op == 2 && (addressable || single)) {
                const uint32_t v = (words.get(r.word + i) & mask) >> r.shift;
                if (r.byte) *at = uint8_t(v);
                else set_u32(at, 0, v);
            }
        }
    }
}

uint32_t fixed22(float v) {
    const double s = double(v) * 4194304.0;
    return s > 0 && s < 4294967296.0 ? uint32_t(s) & 0x7FFFFF : 0;
}

}  // namespace

uint32_t UPBlock_PCC2DLed_v1::structure1(uint32_t op, uint8_t* b) {
    const uint32_t target = host_->tunables_target();
    const bool addressable = target == 8 || target == 3;
    uint32_t* bank = parameters();
    if (op == 1) {
        if (addressable) memcpy(bank, b, kParameterWords * 4);
        rampLow_ = float(get_u32(b, 0x23B0) & 0x7FFFFF) / 4194304.0f;
        rampHigh_ = float(get_u32(b, 0x23B4) & 0x7FFFFF) / 4194304.0f;
        rampScaled_ = get_u32(b, 0x23B8) != 0;
    } else if (op == 2) {
        if (addressable) memcpy(b, bank, kParameterWords * 4);
        set_u32(b, 0x23B0, fixed22(rampLow_));
        set_u32(b, 0x23B4, fixed22(rampHigh_));
        set_u32(b, 0x23B8, rampScaled_ ? 1 : 0);
    }
    return 0;
}

uint32_t UPBlock_PCC2DLed_v1::structure2(uint32_t op, uint8_t* b) {
    const bool addressable = host_->tunables_target() == 3 && host_->tunables_set() == 1;
    apply_view(kStructure2, Words{tunables::led_image(), tunables::kLedImageWords}, op, b, addressable, true);
    return 0;
}

uint32_t UPBlock_PCC2DLed_v1::structure3(uint32_t op, uint8_t* b) {
    const bool addressable = host_->tunables_target() == 3 && host_->tunables_set() == 1;
    apply_view(kStructure3, Words{tunables::led_table_image(), tunables::kLedTableImageWords}, op, b, addressable,
               false);
    return 0;
}

uint32_t UPBlock_PCC2DLed_v1::structure4(uint8_t* b, uint32_t length) {
    if (length < kLogBytes) {
        GLB_LOG("Pcc2dLed: Buffer cant hold all the data \n");
        return 0;
    }
    CorvaneRegisterStream* now = host_->immediate_stream();
    if (!now) return 0;
    const uint32_t base = host_->register_base();
    if (now->read(base + kLogRequest) & 1) {
        GLB_LOG("Pcc2dLed: Logging already in progress. Cant get data \n");
        return 0;
    }
    // The log lies in the microcontroller's memory; an address that would
    // run past the register space is refused rather than followed.
    const uint64_t address = uint64_t(base) + now->read(base + kLogAddress);
    if (now->registerMap && address + kLogBytes > now->registerMap->length) {
        GLB_LOG("Pcc2dLed: log address 0x%llx out of range\n", (unsigned long long)address);
        return kRefused;
    }
    for (uint32_t k = 0; k < kLogBytes / 4; ++k) set_u32(b, 4 * k, now->read(uint32_t(address) + 4 * k));
    return 0;
}

uint32_t UPBlock_PCC2DLed_v1::data_set(const uint8_t* r, void* buffer, uint32_t length) {
    const uint32_t id = get_u32(r, 8), op = get_u32(r, 12);
    if (id < 1 || id > 4) {
        GLB_LOG(" Structure Id invalid \n ");
        return kRefused;
    }
    auto* b = static_cast<uint8_t*>(buffer);
    switch (id) {
        case 1:
            if (length != kStructure1Bytes || !b) {
                GLB_LOG(" Structure size mismatch %d %d \n ", int(length), int(kStructure1Bytes));
                return kRefused;
            }
            return structure1(op, b);
        case 2:
            if (length != kStructure2Bytes || !b) {
                GLB_LOG(" Structure size mismatch %d bytes %lu \n ", int(length), (unsigned long)kStructure2Bytes);
                return kRefused;
            }
            return structure2(op, b);
        case 3:
            if (length != kStructure3Bytes || !b) {
                GLB_LOG(" Structure size mismatch \n ");
                return kRefused;
            }
            return structure3(op, b);
        default: return b ? structure4(b, length) : 0;
    }
}

}  // namespace GLB
