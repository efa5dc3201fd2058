// The value records of phase detection's geometry: a grid of nodes, a
// rectangle, the phase-pixel layout made of grids, the lens-position to
// focus-distance model and one configured sensor. Coordinates are
// full-array sensor pixels unless a record says otherwise. The operations
// are pure integer functions (divisions truncate toward zero); callers
// guarantee their preconditions (positive pitches, at least two nodes per
// axis for resampling and snapping, a non-zero scale).
#pragma once
#include <stdint.h>

namespace PDAF {

struct Rect {
    int32_t x, y, w, h;
};

enum PixelType : int32_t { H0 = 0, H1 = 1, V0 = 2, V1 = 3 };
// "H0", "H1", "V0", "V1"; "" outside 0..3.
const char* PixelTypeName(int32_t type);

struct Grid {
    int32_t x, y, nx, ny, dx, dy;

    // Bilinear resampling of `values` (src.nx x src.ny, row-major) onto
    // the nodes of `dst`; nodes outside the source take its edge values.
    static void Interp2D(const Grid& src, const Grid& dst, const int16_t* values, int16_t* out);
    // The grid as a binned readout sees it: the origin keeps its Bayer
    // parity, its quad index and the pitch are divided by the factor.
    static Grid Bin(const Grid& g, int binX, int binY);
    // Shrinks [x0, x1) x [y0, y1) to whole cells of `g`; true when empty.
    static bool SnapRect(const Grid& g, int& x0, int& y0, int& x1, int& y1);
};

struct FocusLayout {
    static constexpr int32_t kEntries = 16;
    struct Entry {
        int32_t type;  // PixelType
        Grid grid;
    };
    int32_t count;
    Entry entries[kEntries];

    // Ascending by grid y, then x (unstable).
    static void Sort(FocusLayout& layout);
    // The nodes inside [x0, x1) x [y0, y1), relative to (x0, y0); entries
    // left without nodes are dropped.
    static void Crop(const FocusLayout& in, int x0, int y0, int x1, int y1, FocusLayout& out);
};

struct FocusDistanceModel {
    static constexpr uint32_t kPoints = 5;
    struct Point {
        int16_t angle, slope, infinityPosition;
    };
    uint32_t count;  // 0: no model
    Point points[kPoints];

    // The distance at a gravity angle (degrees) for a lens position:
    // 2^24 / (slope x (position - infinity)) interpolated over the angle;
    // 32767 at the infinity position, 0 without a model.
    int16_t PositionToDistance(int16_t angle, int16_t position) const;
};

struct SensorDescr;
struct SensorUnit;

// One configured sensor as its driver describes it; all zero when the
// sensor has no phase detection.
struct Sensor {
    const SensorDescr* descr;
    const SensorUnit* unit;  // the driver's, alive as long as the driver
    Rect window;             // readout window in full-array pixels
    int32_t binX, binY;

    // A rectangle in 1/scale of the window, in full-array pixels.
    Rect normalizedConfigToAbsoluteSensor(const Rect& r, int scale) const;
};
static_assert(sizeof(Sensor) == 40, "the description travels as 40 bytes");

}  // namespace PDAF
