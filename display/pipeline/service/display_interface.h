// LyxDisplayInterface: the boot loader's display requests turned into calls
// of the unified pipeline, its pipe and its video interface. It keeps the
// table of displays; each operation runs inside the display's gate (the
// pipeline's command gate), so requests are serialised with the swap path.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

class UnifiedPipeline;

class LyxDisplayInterface : public HeapObject {
public:
    static constexpr uint32_t kResourceSlots = 11;
    struct Resource {
        uint32_t kind, id;
        uint64_t address;
        uint32_t size;
    };
    struct ResourceSlot {
        uint8_t present;
        Resource entry;
    };
    struct Display {
        uint32_t kind, internal, instance;
        uint8_t enabled;
        UnifiedPipeline* pipeline;
        GLBSwap swap;  // the boot loader's swap under construction
        uint8_t building;
        uint32_t layerSurface[kSwapLayers];  // surface ids; -1 none
        uint32_t layerMask;
        ResourceSlot slots[kResourceSlots + 1];  // the last: entries of another kind
        uint32_t started;
        uint8_t handedOnce;  // bits: TZ, LAC, dBIC handed to the pipe
    };
    struct Internal {
        uint32_t kind, internal, instance;
        uint8_t enabled;
    };
    struct Mode {
        uint32_t words[6];
    };
    // The boot loader's surface description (164 bytes) and layer request.
    struct SurfaceDescription {
        struct Plane {
            uint32_t baseOffset, bitsPerPixel, bytesPerRow;
            uint64_t address;
            uint32_t addressFormat;
        } planes[3];
        uint32_t planeCount, width, height, encoding, colourSpace, transfer, transform;
    };
    struct LayerRequest {
        uint32_t layer;
        SurfaceDescription surface;
        uint32_t src[4], dst[4];  // width, height, x, y
    };
    static constexpr unsigned kDisplays = 2;
    static constexpr uint32_t kNoSurface = 0xFFFFFFFFu;

    // Record 0: the built-in panel of `pipeline`.
    explicit LyxDisplayInterface(UnifiedPipeline* pipeline);
    ~LyxDisplayInterface();
    Display* find(uint32_t instance);
    const Internal* internal(unsigned i) const { return i < kDisplays ? &internals_[i] : nullptr; }

    // Gated on the display's pipeline; 0 done.
    uint32_t save_resource(Display& d, const uint8_t* entries, uint32_t count);
    uint32_t setPower(Display& d, bool on);
    uint32_t hotPlug(Display& d, bool* connected);
    // One colour and one timing mode of the built-in panel (its video
    // interface offers no elements).
    uint32_t modeList(Display& d, Mode* colour, Mode* timing, uint32_t* colours, uint32_t* timings);
    uint32_t setMode(Display& d, const Mode& colour, const Mode& timing);
    uint32_t setBrightness(Display& d, float nits);
    uint32_t setBrightnessConfig(Display& d, uint32_t version, uint32_t value);
    uint32_t setSurface(Display& d, const SurfaceDescription& surface);
    uint32_t diagnostics(Display& d, const uint32_t command[3], uint8_t* value);
    uint32_t setParameter(Display& d, uint32_t id, const uint32_t* values, uint32_t count);
    // The operation of "A422": `id` is the pipe's matrix location.
    uint32_t setMatrix(Display& d, uint32_t id, const uint8_t matrix[72]);
    uint32_t setProperty(Display& d, uint32_t id, uint32_t value);
    uint32_t getProperty(Display& d, uint32_t id, uint32_t* value);
    uint32_t setPropertyByName(Display& d, const char* name, uint32_t value);
    uint32_t getPropertyByName(Display& d, const char* name, uint32_t* value);
    uint32_t swapBegin(Display& d, uint32_t* swapId);
    uint32_t swapSetLayer(Display& d, const LayerRequest& request);
    uint32_t swapSetValue(Display& d, uint64_t value);
    uint32_t swapSubmit(Display& d);
    // The three-value request: the host's swap wait ("A466") on swap
    // `swapId` with its mode and time-out in ms.
    uint32_t waitForSwap(Display& d, uint32_t swapId, uint32_t mode, uint32_t timeoutMs);
    // The GLBSwap and surface record of one layer; 0x8000000A (logged) for
    // a description the pipe cannot show.
    uint32_t mapSurface(Display& d, const LayerRequest& request, GLBSwap& swap, Surface& surface);

private:
    bool mapResource(Display& d, ResourceSlot& slot, const char* name, bool rangeOnly);
    void mapDbic(Display& d);
    void releaseSlots(Display& d);
    void forgetLayer(Display& d, unsigned layer);

    Display displays_[kDisplays] = {};
    Internal internals_[kDisplays] = {};
    uint32_t count_ = 0;
};

}  // namespace GLB
