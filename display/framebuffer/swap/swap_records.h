// Swaps and surfaces. The host describes a swap in the packed 640-byte
// GLBSwap record and each surface in a packed 516-byte record; the firmware
// keeps every swap from its start to its completion in a GLB::SwapRequest
// and every surface in a GLB::Surface, both reference-counted.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

namespace GLB {

constexpr unsigned kSwapLayers = 3;
constexpr unsigned kLayerEntries = 4;

#pragma pack(push, 1)
struct SwapRect {
    int32_t x, y, width, height;
};

struct GLBSwap {
    uint64_t target_time;
    uint64_t time_info[6];
    uint64_t extra_block;
    uint32_t swapId;
    uint32_t surface_required[kSwapLayers];
    SwapRect src[kSwapLayers];
    uint32_t layer_value_a[kSwapLayers];
    uint32_t layer_value_b[kSwapLayers];
    SwapRect dst[kSwapLayers];
    uint32_t enabled;    // bit i: layer i; bit 31: request_value is carried
    uint32_t completed;  // layers complete at submission
    uint64_t request_value;
    uint32_t rotation[kSwapLayers];
    uint8_t layer2_params[16];
    uint32_t intent;
    uint64_t swap_param;
    uint32_t entry_count[kSwapLayers];  // above 3 taken as 4
    uint8_t layer_entries[kSwapLayers][kLayerEntries][16];
    uint8_t swap_params[16];
    uint8_t swap_flag_a;
    uint8_t swap_records[5][21];
    uint8_t KeepOnScreen;
    uint8_t force_update;
    uint8_t target_time_relative;
    uint32_t swap_value;
    uint32_t swap_values[4];
    uint8_t droppable;
    uint8_t has_extra_block;
    uint8_t front_of_queue;
    uint8_t no_host_notify;
    uint8_t frame_pacing;
    uint8_t effective_flag_a;
    uint8_t effective_flag_b;
    uint8_t effective_flag_c;
    uint8_t swap_tail_params[16];
    uint64_t swap_tail_value;
    uint8_t unused[3];
};
#pragma pack(pop)
static_assert(sizeof(GLBSwap) == 640);
static_assert(offsetof(GLBSwap, swapId) == 64 && offsetof(GLBSwap, src) == 80 && offsetof(GLBSwap, dst) == 152);
static_assert(offsetof(GLBSwap, enabled) == 200 && offsetof(GLBSwap, rotation) == 216);
static_assert(offsetof(GLBSwap, intent) == 244 && offsetof(GLBSwap, layer_entries) == 268);
static_assert(offsetof(GLBSwap, swap_records) == 477 && offsetof(GLBSwap, KeepOnScreen) == 582);
static_assert(offsetof(GLBSwap, swap_value) == 585 && offsetof(GLBSwap, droppable) == 605);
static_assert(offsetof(GLBSwap, swap_tail_params) == 613 && offsetof(GLBSwap, swap_tail_value) == 629);

constexpr uint32_t kSwapCarriesRequestValue = 1u << 31;

// The host's surface record, kept as its bytes; fields are read by offset.
struct SurfaceRecord {
    static constexpr size_t kBytes = 516;
    static constexpr size_t kHasPlaneInfo = 3, kFormat = 11, kMatrixCoefficients = 15, kTransfer = 19;
    static constexpr size_t kPrimaries = 20, kStride = 21, kBytesPerElement = 25, kWidth = 33, kHeight = 37;
    static constexpr size_t kAllocationSize = 41, kId = 53;
    static constexpr size_t kInternalBlock = 57, kInternalPointer = 81;
    static constexpr size_t kPlaneInfo = 89, kPlaneInfoPointer = 329, kPlaneBytes = 80;
    static constexpr size_t kCompression = 337, kCompressionPointer = 493;
    static constexpr size_t kBrightnessNumerator = 501, kBrightnessDenominator = 505;
    // Within one plane-information entry.
    static constexpr size_t kPlaneWidth = 0, kPlaneHeight = 4, kPlaneStride = 16, kPlaneSize = 20;
    uint8_t bytes[kBytes];
};
static_assert(sizeof(SurfaceRecord) == 516);

// The three passthrough formats ("===1", "===2", "===3").
bool isPassthroughFormat(uint32_t format);

class Surface : public RefCounted {
public:
    // A copy of the host's record; its block pointers point into the copy.
    explicit Surface(const SurfaceRecord& record);
    // Constructed and counted; null when it cannot be.
    static Surface* withRecord(const SurfaceRecord& record);
    // The record replaced (a surface the firmware fills itself), its block
    // pointers fixed up again.
    void assign(const SurfaceRecord& record);
    uint32_t getType() const override { return fourcc("SURF"); }

    const SurfaceRecord& record() const { return record_; }
    uint32_t u32(size_t offset) const;
    uint64_t u64(size_t offset) const;
    uint32_t id() const { return u32(SurfaceRecord::kId); }
    uint32_t format() const { return u32(SurfaceRecord::kFormat); }
    // Plane 0's values where the record describes planes, else its own.
    uint32_t stride() const;
    uint32_t width() const;
    uint32_t height() const;
    uint32_t allocationSize() const;

private:
    bool planeInfoPresent() const;
    uint32_t plane0(size_t field) const { return u32(SurfaceRecord::kPlaneInfo + field); }
    SurfaceRecord record_;
};

// The client a swap belongs to (requests are matched to it by the handle).
struct SwapOwner {
    uint64_t handle;
    uint8_t hasExtra;
};

class SwapRequest : public RefCounted {
public:
    static constexpr size_t kExtraBlockBytes = 524;

    // A cleared request with one reference; a copy of `owner` (none when null).
    static SwapRequest* create(const SwapOwner* owner);
    uint32_t getType() const override { return fourcc("SWRQ"); }
    bool init() override { return false; }
    virtual bool init(const SwapOwner* owner);
    void reset();
    // The host record's fields as the request keeps them: up to four layer
    // entries each, rotations in 0-7. Times, surfaces and the extra block are
    // the submission's.
    void copyFrom(const GLBSwap& swap);

    // Per-layer classes: 0 not in the swap, 1 enabled but showing nothing,
    // 2 a surface, 3 a passthrough surface.
    enum LayerClass : uint32_t { kNotInSwap = 0, kEmpty = 1, kSurface = 2, kPassthrough = 3 };
    LayerClass isLayerValidForSwap(uint32_t layer) const;

    struct Body {
        uint8_t swap_header_byte;
        SwapRect src[kSwapLayers];
        SwapRect dst[kSwapLayers];
        uint8_t layer_entries[kSwapLayers][kLayerEntries][16];
        uint8_t layer_extra[16];
        uint8_t swap_params[16];
        uint8_t layer2_params[16];
        uint32_t entry_count[kSwapLayers];
        uint32_t layer_pipe_a[kSwapLayers], layer_pipe_b[kSwapLayers], layer_pipe_c[kSwapLayers];
        uint32_t layer_value_a[kSwapLayers];
        uint8_t layer_surface_done[kSwapLayers];
        uint8_t swap_flag_a;
        uint32_t layer_value_b[kSwapLayers];
        uint32_t rotation[kSwapLayers];
        uint32_t layer_value_c[kSwapLayers];
        uint64_t target_time, submit_time, time_info[6];
        uint32_t list_flags, swapId, enabled, completed;
        uint64_t request_value;
        uint32_t timing_class, intent;
        uint32_t display_size[2];
        uint32_t written_registers, written_companion;
        uint32_t frame_id;
        uint64_t swap_param;
        uint32_t state;
        uint8_t swap_records[5][21];
        uint8_t pipe_swap_records[5][21];
        uint32_t pipe_swap_records_tail;
        uint32_t swap_value;
        uint32_t swap_values[4];
        uint8_t cancel_requested, in_flight, KeepOnScreen, force_update, retire_commands, droppable, front_of_queue,
            has_extra_block;
        uint8_t extra_block[kExtraBlockBytes];
        uint8_t no_host_notify, frame_pacing, effective_flag_a, effective_flag_b, effective_flag_c;
        uint8_t swap_tail_params[16];
        uint64_t swap_tail_value;
        Surface* surfaces[kSwapLayers];            // one reference each
        Surface* effective_surfaces[kSwapLayers];  // not referenced
    };
    Body body;
    bool hasOwner = false;
    SwapOwner owner = {};
    // The driver's lists: one list at a time.
    SwapRequest* next = nullptr;
    SwapRequest** prev_link = nullptr;
};

}  // namespace GLB
