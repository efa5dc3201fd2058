/*
 * Interpolates linearly between curve points sorted by rising x and holds the end values outside
 * them; no points give 0, and neighbours sharing an x avoid a division by zero.
 */
#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace PDAF {

float EstimateCurve(const CurvePoint* points, unsigned long count, float x) {
    if (!points || count == 0) return 0;
    if (count == 1) return points[0].y;
    unsigned long i = 1;
    while (i < count - 1 && !(points[i].x > x)) ++i;
    const CurvePoint& a = points[i - 1];
    const CurvePoint& b = points[i];
    if (a.x == b.x) return a.y;
    float t = (x - a.x) / (b.x - a.x);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return a.y + t * (b.y - a.y);
}

}  // namespace PDAF
