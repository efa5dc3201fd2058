// Small shared helpers of the display layer: a window of memory handed out in
// aligned pieces (two views of the same bytes, such as device and CPU
// addresses, that advance together), the decompressor's scratch buffer, and
// the simple reporter behind the statistics channels.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

namespace GLB {

struct ByteWindow {
    uint64_t addressA;
    uint64_t addressB;
    uint32_t remaining;
    // The next `size` bytes (rounded up to `alignment`, a power of two) at an
    // aligned B; false when they do not fit. An unaligned B first skips to the
    // next aligned address, or empties the window when the gap does not fit.
    static bool take(ByteWindow* window, uint64_t size, uint64_t* outB, uint64_t* outA, uint64_t alignment);
};

struct DecompressScratch {
    void* pointer;
    size_t size;
};
// Allocates the scratch once (zeroed, the decompressor's size for the
// algorithm the display layer uses); the pointer stays null when it cannot.
void ensureDecompressScratch(DecompressScratch* scratch);

class SimpleReporter : public RefCounted {
public:
    static constexpr unsigned kChannels = 16;
    struct Channel {
        uint64_t id;
        uint64_t value;
    };
    static SimpleReporter* create(uint32_t category, uint64_t unit, const char* name);
    uint32_t getType() const override { return fourcc("SIRE"); }
    // Takes the next channel slot; false when all 16 are taken.
    bool addChannel(uint64_t id);
    // False for a channel never added.
    bool setValue(uint64_t id, uint64_t value);
    uint64_t value(unsigned index) const { return index < count_ ? channels_[index].value : 0; }
    uint32_t channelCount() const { return count_; }
    uint32_t category() const { return category_; }
    uint64_t unit() const { return unit_; }
    const char* name() const { return name_; }

private:
    void setUp(uint32_t category, uint64_t unit, const char* name);
    uint32_t category_ = 0;
    uint64_t unit_ = 0;
    const char* name_ = nullptr;
    Channel channels_[kChannels] = {};
    uint32_t count_ = 0;
};

}  // namespace GLB
