// PDAF::Region: one region of interest of a channel laid over the phase
// grid and cut into at most 128 tiles. It hands out chunks of tile columns
// for the pixel engine, merges each finished chunk's tile results into its
// tiles, keeps a region-wide aggregate, shifts its results with the lens
// and finds the most-in-focus tile window. The free functions carry the
// tiling geometry that whole-frame focus maps share.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"

namespace PDAF {

enum RoiType : uint8_t {
    ROI_NOT_SET = 0x00,
    ROI_DEFAULT = 0x0f,
    ROI_TAP = 0x1f,
    ROI_HUMAN_FACE = 0x20,
    ROI_HUMAN = 0x21,
    ROI_PET = 0x22,
    ROI_SALIENCY = 0x23,
};
const char* RoiTypeName(uint8_t type);
inline uint8_t RoiClass(uint8_t type) { return type >> 4; }

struct Vector2 {
    int32_t x, y;
};

class Scene;

// Tile geometry of a rectangle in at most maxTiles tiles (1..512): true
// when the snapped rectangle is empty (tiles and tileSize then 0).
inline constexpr int32_t kMaxGridTiles = 512;
bool GetTiling(const Sensor& sensor, const FocusTuning& tuning, const Rect& bounds, const Rect& roi, int maxTiles,
               Rect& out, Vector2& tiles, Vector2& tileSize);
// The next chunk of whole columns for a budget of tiles; consecutive
// chunks overlap by the merge windows' margin and wrap to column 0.
void GetNextChunk(const FocusTuning::Engine& engine, const Vector2& tiles, int budget, int& cursor, int& first,
                  Vector2& size);
// The part of an update's tiles whose results are trustworthy (edges that
// border further tiles lose the merge margin): local in the update's
// tiles, global in the region's.
void GetValidUpdateSubset(const uint8_t* update, const Vector2& regionTiles, Rect& local, Rect& global);

class Region {
public:
    static constexpr int32_t kMaxTiles = 128;
    struct Tile {
        PixelEngine::TileResult result;
        float focusScore, focusRank;
        uint8_t active;
    };
    struct Aggregate {
        uint32_t count, weight;
        float defocus;
        uint32_t words[2];
        uint8_t flags;
    };

    Region() { detach(); }
    virtual ~Region() = default;

    void init(Scene* owner, int32_t i);
    void deinit();
    void unset();
    bool set(const Sensor& sensor, const FocusTuning& tuning, const Rect& clip, const Rect& roi, uint8_t type,
             unsigned maxTiles);
    void setSensorClipRect(const Sensor& sensor, const FocusTuning& tuning, const Rect& clip, unsigned maxTiles);
    void update(const uint8_t* update, unsigned debugFlags);
    void applyDefocus(float d);
    void getNextChunk(const FocusTuning::Engine& engine, int budget, int& first, Vector2& size);
    Rect getSensorRectForTiles(const Rect& t) const;
    void getTilesAtSpot(const Vector2& centre, const Vector2& half, const Vector2& maxTiles, Vector2& first,
                        Vector2& count) const;
    void findMostInFocus(int* window, float* score, float* rank, Rect* tileRect);
    void info(unsigned long channel) const;
    // Appends the gain errors of the tiles outside `tileRect` to the
    // update's flare record (548 bytes), at most 128 values in all.
    void setGainErrorsOutsideRect(const Rect& tileRect, uint8_t* flare) const;
    // Clears the results, keeping each tile's active flag.
    void clearResults();
    int32_t tileCount() const { return tiles.x * tiles.y; }

    Scene* scene = nullptr;
    int32_t attached = 0;
    int32_t index = -1;
    uint8_t type = ROI_NOT_SET;
    uint8_t enabled = 0;
    uint32_t age = 0xFFFFFFFFu;
    Rect roi = {}, clip = {}, tiled = {};
    Vector2 tileSize = {}, tiles = {};
    int32_t cursor = 0;
    Aggregate aggregate = {};
    int32_t coverage = 0;
    uint32_t flare = 0;
    Tile tile[kMaxTiles] = {};
    Tile* sortTable[kMaxTiles] = {};

private:
    void detach();
};

}  // namespace PDAF
