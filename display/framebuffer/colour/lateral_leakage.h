// LateralLeakageHandler: the panel's lateral-leakage data as the host
// loads it (block 35: a 360-byte record naming a 'CLUT' blob) and its state
// as the host reads it back (block 36). The blob is read byte by byte
// through nested length-limited views, so no read leaves the blob or a
// curve descriptor, and every allocation is bounded by the bytes left.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

struct ByteLevel {
    const uint8_t* data;
    uint32_t remaining, initial;
    ByteLevel* next;
    bool exhausted;
};

struct Curvelet {
    Curvelet* next;
    double start;
    uint32_t kind;
    uint16_t degree;
    double p[5];
};

class LeakageCurve : public HeapObject {
public:
    virtual ~LeakageCurve();
    virtual double evaluate(double x) const;
    // At the head: curvelets are kept by falling start.
    Curvelet* add(double start);
    const Curvelet* head() const { return head_; }

private:
    Curvelet* head_ = nullptr;
};

class LateralLeakageHandler : public HeapObject {
public:
    static constexpr uint32_t kPayloadBytes = 360, kStateBytes = 64, kKeys = 20;
    static constexpr uint32_t kTag = 0x434C5554;  // 'CLUT'
    static constexpr uint16_t kLoaded = 1, kEnabled = 2;
    using Listener = void (*)(void* context);

    ~LateralLeakageHandler();
    void set_listener(Listener listener, void* context) { listener_ = listener, listenerContext_ = context; }
    void set_register_offsets(const uint32_t* table) { offsets_ = table; }
    void set_enabled(bool on) { flags_ = on ? flags_ | kEnabled : flags_ & ~kEnabled; }
    void notify_listener() const {
        if (listener_) listener_(listenerContext_);
    }
    // Block 35: 0, or 0x80000001 (format, tag, version, key counts above
    // 20: the earlier data stays), 0x80000007 (no register offsets),
    // 0x8000000A (the blob does not hold what it says: nothing loaded).
    uint32_t set(const uint8_t payload[kPayloadBytes], const uint8_t* blob, uint32_t length);
    void reset();
    // Block 36.
    void state(uint8_t out[kStateBytes]) const;
    void update_temperature(int32_t t);
    void update_brightness(int32_t b);
    void set_temperature_window(int32_t low, int32_t high) { tLow_ = low, tHigh_ = high; }
    void set_brightness_window(int32_t low, int32_t high) { bLow_ = low, bHigh_ = high; }

    static uint8_t read_u8(ByteLevel* level);
    static double read_rational(ByteLevel* level);

    bool loaded() const { return flags_ & kLoaded; }
    uint32_t entries() const { return entryCount_; }
    uint32_t records() const { return recordCount_; }
    uint32_t grids() const { return gridCount_; }
    uint32_t curves() const { return curveCount_; }
    const LeakageCurve* curve(uint32_t i) const { return i < curveCount_ ? curves_[i] : nullptr; }
    uint16_t split_index() const { return split_; }

private:
    struct Entry {
        uint16_t tag, n;
        uint32_t* values;
        uint16_t* small;
    };
    uint32_t load(ByteLevel* blob);
    bool read_curve(ByteLevel* blob, LeakageCurve* curve);
    void notify_if_outside(int32_t value, const int32_t* keys, uint16_t count, int32_t low, int32_t high);

    uint16_t flags_ = 0;
    Listener listener_ = nullptr;
    void* listenerContext_ = nullptr;
    const uint32_t* offsets_ = nullptr;
    Entry* entries_ = nullptr;
    uint32_t entryCount_ = 0;
    uint32_t* grids_ = nullptr;
    uint32_t gridCount_ = 0;
    LeakageCurve** curves_ = nullptr;
    uint32_t curveCount_ = 0;
    uint16_t* records_ = nullptr;
    uint32_t recordCount_ = 0;
    int32_t tKeys_[kKeys] = {}, bKeys_[kKeys] = {};
    uint16_t tCount_ = 0, bCount_ = 0, split_ = 0;
    uint32_t p1_ = 0;
    uint16_t p2_ = 0;
    uint32_t params_[40] = {};
    int32_t temperature_ = 0, tLow_ = 0, tHigh_ = 0, brightness_ = 0, bLow_ = 0, bHigh_ = 0;
    float bFraction_ = 0, tFraction_ = 0, thirdFraction_ = 0;
    uint32_t bValue_ = 0, bIndex_ = 0, tValue_ = 0, tIndex_ = 0, thirdValue_ = 0;
};

}  // namespace GLB
