// PDAF::Scene: the three focus regions of one channel and the defocus
// summaries made from their tiles. After every pixel-engine update it
// shifts the stored results by the lens movement since the last frame,
// merges the update into its region, builds per-class histograms, mixes
// the classes by a smoothed object weight, filters over time and reads one
// robust defocus with its support, once from the tiles' phase results
// ("flow") and once from their correlation results ("corr"). It also keeps
// the in-focus region shown with the output and the spot-defocus record
// for depth processing, and picks the region the next chunk serves. One
// large fixed object per channel; nothing is allocated per frame.
#pragma once
#include <stdint.h>

#include "camera/algorithms/pdaf/pdaf_histogram.h"
#include "camera/algorithms/pdaf/pdaf_region.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_scene_defocus.h"
#include "camera/algorithms/pdaf/pdaf_types.h"

namespace PDAF {

struct SceneInfo {
    enum { kAllFrame = 0, kAllFiltered = 1, kActiveFrame = 2, kActiveFiltered = 3 };
    int32_t lensPosition = -1;
    Histogram cls[6];  // ordinary, tap, object over all tiles; the same over active tiles
    float objectWeight = 0;
    Histogram combined[4];
    SceneDefocus summary[3];  // counts, weighted, final
    const SceneDefocus& final() const { return summary[2]; }
};

class Scene {
public:
    static constexpr int32_t kRegions = 3;
    // The spot-defocus record's content (posted to depth processing).
    struct Spot {
        int32_t cx, cy, halfW, halfH;
        int16_t lensPosition;
        uint64_t timestamp;
        uint32_t timeOffset, frame;
        int32_t tileW, tileH;
        uint8_t cols, rows;
        uint16_t tiles[25];
    };

    Scene();
    void clear();
    void setRegion(int index, const Sensor& sensor, const FocusTuning& tuning, const Rect& clip, const Rect& roi,
                   uint8_t type, unsigned maxTiles, bool unsetFirst);
    void setRegions(const Sensor& sensor, const FocusTuning& tuning, unsigned window, const Rect& bounds,
                    const ROIManager& roi, unsigned maxTiles, Rect& clip);
    void update(const FocusTuning::Scene& tuning, const Rect& spot, const uint8_t* update, bool weightedAllowed,
                bool positionOnly);
    Region* getNextRegionToUpdate(const Rect& area);
    void updateInFocusROI();
    void updateSpotDefocus(const FrameInfo& frame, const Rect& spot);
    void info(unsigned long channel) const;

    const SceneDefocus& main() const { return infos[0].final(); }
    const SceneDefocus& corr() const { return infos[1].final(); }

    uint64_t debugFlags = 0;
    Region regions[kRegions];
    SceneInfo infos[2];
    struct {
        int32_t nx, ny, sx, sy, ratio;
    } tracker = {};
    InFocusRegion inFocus = {};
    Spot spot = {};
    int32_t overrideWeight = -1;
    FocusTuning::Scene::Location location = {};
    uint32_t updates = 0;

private:
    struct InfoArgs {
        const FocusTuning::Scene* tuning;
        const FrameInfo* frame;
        float biasScale, flare16, weightedDefocus0;
        int32_t level;
        bool reduce, adaptive, bias, weighted;
    };
    void classHistograms(Histogram* set, unsigned sample, bool activeOnly) const;
    void updateInfo(SceneInfo& I, unsigned sample, const InfoArgs& a);
    SceneDefocus summarize(SceneInfo& I, unsigned which, const InfoArgs& a, float P, float mix, float bias,
                           const SceneDefocus& previous) const;
};

// The temporal filter of one histogram pair (exposed for tests).
void TemporalFilter(const Histogram& N, Histogram& F, float a, int32_t override, bool adaptive,
                    const CurvePoint* filterCurve);

}  // namespace PDAF
