#include "camera/frame/capture/no_gel_detection.h"

namespace {

struct sAxis {
    const int16_t* ring;
    float reference;
    uint32_t lastCrossing = 0, extremes = 0;
};

float meanOf(const int16_t* ring, uint32_t n) {
    if (n == 0) return 0.0f;
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += ring[i];
    return static_cast<float>(sum) / static_cast<float>(n);
}

bool above(const sAxis& a, uint32_t g) { return static_cast<float>(a.ring[g % CNoGelDetection::kRing]) >= a.reference; }

// A crossing at g: the extreme halfway since the axis's last one counts
// when far enough off the reference.
bool crossed(sAxis& a, uint32_t g) {
    if (above(a, g - 1) == above(a, g)) return false;
    const float mid = a.ring[(a.lastCrossing + g) / 2 % CNoGelDetection::kRing];
    const float off = mid - a.reference;
    if (off > CNoGelDetection::kExtremeCodes || off < -CNoGelDetection::kExtremeCodes) ++a.extremes;
    a.lastCrossing = g;
    return true;
}

}  // namespace

void CNoGelDetection::Add(int16_t x, int16_t y) {
    mX[mSamples % kRing] = x;
    mY[mSamples % kRing] = y;
    ++mSamples;
}

CNoGelDetection::sCounts CNoGelDetection::Walk() const {
    const uint32_t n = mSamples < kRing ? mSamples : kRing;
    sAxis axes[2] = {{mX, meanOf(mX, n)}, {mY, meanOf(mY, n)}};
    sCounts c;
    uint32_t g = 1;
    while (g <= kLastIndex) {
        uint32_t skip = 0;
        for (int k = 0; k < 2 && !skip; ++k) {
            if (!crossed(axes[k], g)) continue;
            // Both axes at one change: the other's is the same swing.
            const int64_t d = int64_t{axes[1 - k].lastCrossing} - g + 3;
            if (d > 0) skip = static_cast<uint32_t>(d);
        }
        c.x = axes[0].extremes;
        c.y = axes[1].extremes;
        c.stoppedAt = g;
        if (g > kEarlyIndex && c.x <= kDampedMost && c.y <= kDampedMost) break;
        g += skip ? skip : 1;
    }
    return c;
}

// A walk stopped early counted at most kDampedMost on either axis.
bool CNoGelDetection::Ringing(const sCounts& c) {
    auto inBand = [](uint32_t v) { return v >= kRingingLeast && v <= kRingingMost; };
    return inBand(c.x) || inBand(c.y);
}

bool CNoGelDetection::Check() {
    if (mDone || mSamples <= mFrames) return false;
    if (!Ringing(Walk())) return false;
    mSamples = 0;
    mDone = true;
    return true;
}
