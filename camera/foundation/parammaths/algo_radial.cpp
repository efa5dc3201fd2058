// The distortion correction's radial model: the forward scale factor at a
// radius and the largest span of input lines a pixel can be moved across.
#include <math.h>

#include <initializer_list>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/gdc_params.h"

namespace {

double Poly(const double (&a)[8], double s) {
    double v = 0;
    // Horner's scheme from the highest term down; a[0] is the constant. Callers pass the squared
    // radius, so only even powers of the radius occur.
    for (int k = 7; k >= 0; --k) v = v * s + a[k];
    return v;
}

}  // namespace

double AlgoMisc::ComputeRadialForwardScaleFactor(sGdcCfg* cfg, const float& r) {
    if (!cfg) return 1.0;
    const float rr = r < cfg->radiusLimit ? r : cfg->radiusLimit;
    const double s = static_cast<double>(rr) * rr;
    const double a = Poly(cfg->polyA, s), b = Poly(cfg->polyB, s);
    // The polynomials count in percent: a sum of 5 at strength 1 gives 1 / 1.05, about 0.952.
    return 1.0 / (1.0 + (a + b * cfg->weight) * cfg->strength / 100.0);
}

uint32_t AlgoMisc::CalcMaxInputTileLines(uint32_t width, uint32_t height, sGdcCfg* cfg) {
    // A pitch of 0 would put the centre at infinity.
    if (!cfg || !(cfg->pixelPitch > 0.0f)) return 0;
    const double p = cfg->pixelPitch * 0.001;
    const double cx = (static_cast<double>(width) - 1) / 2 + cfg->centerOffset[0] / p;
    const double cy = (static_cast<double>(height) - 1) / 2 + cfg->centerOffset[1] / p;
    const double w = static_cast<double>(width) - 1, h = static_cast<double>(height) - 1;
    double R = 0;
    for (const double x : {0.0, w})
        for (const double y : {0.0, h}) R = fmax(R, hypot(x - cx, y - cy));
    // R is the farthest corner's distance in pixels, cut at the radius where the model stops
    // growing.
    R = fmin(R, cfg->radiusLimit / p);
    if (!(R >= 0)) R = 0;
    const float strength = cfg->strength;
    // The scale factor reads strength from cfg, so it is set to 1 for the sweep and restored after
    // it; no other task may use cfg meanwhile.
    cfg->strength = 1.0f;
    double hi = -R, lo = R;
    for (int i = 1; i <= 256; ++i) {
        const float rho = static_cast<float>(R * i / 256 * p);
        const double shift = (rho - ComputeRadialForwardScaleFactor(cfg, rho) * rho) / p;
        hi = fmax(hi, shift), lo = fmin(lo, shift);
    }
    cfg->strength = strength;
    const double span = hi - lo;
    // A span of 3.2 lines rounds up to 4. The range test comes before the cast, which would be
    // undefined for larger values.
    return span > 0 && span < 4294967295.0 ? static_cast<uint32_t>(ceil(span)) : 0;
}
