// UPTSQ_Hal_v1: the timestamp queue's register layer. The queue keeps its
// own time (58 bits: 26 in the low word's top, the rest in the high word),
// holds the presentation times of queued frames and triggers them. The
// layer starts the queue's time from the kernel's, measures the offset
// between the two, arms the queue and writes its entries, all through the
// register stream.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/regstream/register_stream.h"

namespace GLB {

class UPTSQ_Hal_v1 : public HeapObject {
public:
    static constexpr uint32_t kTimeLow = 0x4402C, kTimeHigh = 0x44030;
    static constexpr uint32_t kEntryLow = 0x44814, kEntryHigh = 0x44818, kEntryA = 0x4481C, kEntryB = 0x44824,
                              kEntryControl = 0x44828;
    static constexpr uint32_t kArmA = 0x4584C, kArmB = 0x45860;
    using OffsetCallback = void (*)(void* context, int64_t offset);
    // What `arm` tells: its first operation with the value.
    class ArmTarget {
    public:
        virtual uint32_t armed(uint32_t value) = 0;

    protected:
        ~ArmTarget() = default;
    };

    explicit UPTSQ_Hal_v1(bool detectOffset = true) : detect_(detectOffset) {}
    virtual ~UPTSQ_Hal_v1() = default;
    virtual uint32_t start_timebase(CorvaneRegisterStream* stream);
    virtual uint32_t detect_timebase_offset_fast(CorvaneRegisterStream* stream);
    virtual uint32_t arm(uint32_t value, CorvaneRegisterStream* stream, ArmTarget* target);
    virtual void write_entry(CorvaneRegisterStream* stream, uint64_t time, uint64_t, uint32_t a, uint32_t b, uint64_t,
                             uint32_t kind, uint64_t id, uint8_t flagA, uint8_t flagB);

    // The queue's time as the two words give it; `time` written into them.
    static uint64_t read_time(const CorvaneRegisterStream& stream);
    static void write_time(CorvaneRegisterStream* stream, uint64_t time);
    static uint32_t control_word(uint32_t kind, uint64_t id, uint8_t flagA, uint8_t flagB);

    int64_t offset() const { return offset_; }
    void set_offset(int64_t offset) { offset_ = offset; }
    void set_offset_callback(OffsetCallback callback, void* context) { callback_ = callback, context_ = context; }

private:
    int64_t offset_ = 0;
    OffsetCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool detect_;
};

}  // namespace GLB
