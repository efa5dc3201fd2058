// PDAF::ROIManager decides where one phase-detection channel looks: three
// fixed regions of interest (the default window, the user's region and the
// spot), a list of at most ten tracked objects with their temporal
// smoothing and hold, and the channel's mini map. For each frame the scene
// asks it for up to three ROIs within the channel's bounds, ordered and
// fitted into one focus window that the tuning limits; that window becomes
// the regions' clip. One per channel, used on the filter's task only.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/algorithms/pdaf/pdaf_region.h"

namespace PDAF {

struct MiniMap {
    static constexpr uint32_t kBytes = 6144;
    uint64_t channel, frame;
    Vector2 size;
    uint64_t stride;
    Rect rect;
    uint8_t low, high;
    uint8_t data[kBytes];

    void set(uint64_t ch, uint64_t fr, const Vector2& sz, uint64_t bytesPerRow, const Rect& r, uint8_t lo, uint8_t hi,
             const uint8_t* bytes);
    void clear(bool all);
};

class ROIManager {
public:
    static constexpr int32_t kObjects = 10;
    struct Roi {
        uint8_t type;
        Rect rect;
        float score;
        uint8_t tracked;
    };
    struct Object {
        uint8_t type;
        Rect rect;
        float score;
        uint8_t tracked;
        int32_t hold;
        uint8_t valid, excluded;
    };

    ROIManager();
    virtual ~ROIManager() = default;

    void setObjects(int count, const Roi* objects);
    void applyObjectSizeConstraint(const FocusTuning& tuning);
    int get(const FocusTuning& tuning, unsigned window, const Rect& bounds, int maxRois, Roi* out, Rect& clip) const;
    Roi getDefault(const Vector2& minSize, const Vector2& maxSize, const Rect& bounds) const;
    void extendFacesWithBodies(bool on) { facesWithBodies = on; }
    int objectCount() const;

    uint64_t channel = 0;
    int32_t intent = 1;
    Roi defaultRoi, userRoi, spotRoi;
    Object objects[kObjects];
    uint64_t enabledKinds = 1;
    Rect visible = {};
    MiniMap map;
    uint8_t facesWithBodies = 0;

private:
    int fit(const FocusTuning::Window& w, const Rect& bounds, Roi* rois, int count, Rect& window) const;
};

}  // namespace PDAF
