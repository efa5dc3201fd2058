/*
 * Shrinks, enlarges or point-samples a grid held in the caller's buffers, keeping nothing between
 * calls. The downscaleMap and rescaleMap overloads only pick the element type for the templates,
 * and Rescale hands over to Downscale once it finds that neither axis grows. Sizes are checked
 * before the first write, so a result of -1 leaves the destination untouched.
 */
#include "camera/algorithms/ae/ae_maps.h"

namespace aecore {
namespace {

bool Wider(s3AMapSize s, s3AMapSize d) { return d.width > s.width || d.height > s.height; }

// A block cut by the source edge is still divided by the full block size.
template <typename T>
int Downscale(const T* src, s3AMapSize s, T* dst, s3AMapSize d) {
    if (Wider(s, d)) return -1;
    // A source of zero width gets past the check above only with a destination of zero width, so
    // these tests keep the divisors below nonzero.
    if (s.height == 0 || d.height == 0 || d.width == 0) return 0;
    // 10 columns into 4 give a factor of 2, so source columns 8 and 9 enter no block.
    const uint32_t fx = s.width / d.width, fy = s.height / d.height, area = fx * fy;
    for (uint32_t y = 0; y < d.height && y * fy < s.height; ++y) {
        for (uint32_t x = 0; x < d.width && x * fx < s.width; ++x) {
            uint32_t sum = 0;
            for (uint32_t j = 0; j < fy && y * fy + j < s.height; ++j)
                for (uint32_t i = 0; i < fx && x * fx + i < s.width; ++i)
                    sum += src[(y * fy + j) * s.stride + x * fx + i];
            // Half the area is added to round to nearest: a 2 x 2 block summing to 10 gives 12 / 4
            // = 3.
            dst[y * d.stride + x] = static_cast<T>((sum + area / 2) / area);
        }
    }
    return 0;
}

template <typename T>
int Rescale(const T* src, s3AMapSize s, T* dst, s3AMapSize d) {
    if (s.width == d.width && s.height == d.height) {
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x) dst[y * d.stride + x] = src[y * s.stride + x];
        return 0;
    }
    if (d.width <= s.width && d.height <= s.height) return Downscale(src, s, dst, d);
    // Growing one axis while shrinking the other is refused.
    if (d.width < s.width || d.height < s.height) return -1;
    if (s.width == 0 || s.height == 0) return 0;
    // Each source cell is repeated over a whole-number block. 4 columns into 10 repeat twice, and
    // destination columns 8 and 9 keep what they held.
    const uint32_t bx = d.width / s.width, by = d.height / s.height;
    const uint32_t fx = bx ? bx : 1, fy = by ? by : 1;
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x)
            for (uint32_t j = 0; j < fy && y * fy + j < d.height; ++j)
                for (uint32_t i = 0; i < fx && x * fx + i < d.width; ++i)
                    dst[(y * fy + j) * d.stride + x * fx + i] = src[y * s.stride + x];
    return 0;
}

}  // namespace

int downscaleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d) { return Downscale(src, s, dst, d); }
int downscaleMap(const uint16_t* src, s3AMapSize s, uint16_t* dst, s3AMapSize d) { return Downscale(src, s, dst, d); }
int rescaleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d) { return Rescale(src, s, dst, d); }
int rescaleMap(const uint16_t* src, s3AMapSize s, uint16_t* dst, s3AMapSize d) { return Rescale(src, s, dst, d); }

// Takes the top-left element of each block unchanged, so a cell that packs several values survives
// where averaging would mix them.
int downsampleMap(const uint32_t* src, s3AMapSize s, uint32_t* dst, s3AMapSize d) {
    if (Wider(s, d)) return -1;
    if (s.height == 0 || d.height == 0 || d.width == 0) return 0;
    const uint32_t fx = s.width / d.width, fy = s.height / d.height;
    for (uint32_t y = 0; y < d.height && y * fy < s.height; ++y)
        for (uint32_t x = 0; x < d.width && x * fx < s.width; ++x)
            dst[y * d.stride + x] = src[y * fy * s.stride + x * fx];
    return 0;
}

}  // namespace aecore
