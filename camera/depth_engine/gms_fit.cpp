#include "camera/depth_engine/gms_fit.h"

#include <math.h>

#include "camera/engine/reg_config.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
constexpr unsigned kBuffers = 8, kMaxSamples = 600;
constexpr uint32_t kBufferBytes[kBuffers] = {4800, 9600, 9600, 9600, 9600, 9600, 9600, 9600};
void* gBuffer[kBuffers];

int dyOf(uint32_t code) { return code > 4095 ? static_cast<int>(code) - 8192 : static_cast<int>(code); }

sUnpackedGMSPoint unpack(sCIspGMSPoint p) {
    const uint32_t xHalf = p & 0xFFFF, yHalf = (p >> 16) & 0xFFF;
    const uint32_t dxCode = (p >> 28) & 0x3FFF, dyCode = (p >> 42) & 0x3FFF;
    return {static_cast<float>(2.0 * xHalf), static_cast<float>(2.0 * yHalf),
            static_cast<float>(dxCode / 32.0 - 56 - 0.5), static_cast<float>(dyOf(dyCode) / 32.0 - 0.5)};
}

double slopeOf(unsigned count, const sUnpackedGMSPoint* pts, double& meanY, double& meanDy) {
    meanY = meanDy = 0;
    for (unsigned i = 0; i < count; ++i) {
        meanY += pts[i].y;
        meanDy += pts[i].dy;
    }
    meanY /= count;
    meanDy /= count;
    double sxy = 0, sxx = 0;
    for (unsigned i = 0; i < count; ++i) {
        sxy += (pts[i].y - meanY) * (pts[i].dy - meanDy);
        sxx += (pts[i].y - meanY) * (pts[i].y - meanY);
    }
    return sxx == 0 ? 0 : sxy / sxx;
}

}  // namespace

bool GMSLoopInit() {
    for (unsigned i = 0; i < kBuffers; ++i) {
        if (gBuffer[i]) continue;
        gBuffer[i] = CIspHWRegConfigRidez::SharedAlloc(kBufferBytes[i], kTagMisc);
        if (!gBuffer[i]) {
            CLogger::Error("ERR: ", __FILE__, __LINE__, "GMS: working buffer %u (%u bytes) not allocated\n", i,
                           kBufferBytes[i]);
            GMSLoopDeInit();
            return false;
        }
    }
    return true;
}

void GMSLoopDeInit() {
    for (void*& b : gBuffer) {
        if (b && CSharedMemory::instance) CSharedMemory::instance->Free(b, 0);
        b = nullptr;
    }
}

bool GMSLoopReady() {
    for (void* b : gBuffer)
        if (!b) return false;
    return true;
}

uint32_t GMSSortKey(double v) {
    const double k = v * 1000000.0;
    if (!(k > 0)) return 0;
    if (k >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(k);
}

void GMSFitLineSimple(unsigned count, const sUnpackedGMSPoint* points, double* distances, double* line) {
    if (count == 0) return;
    double meanY, meanDy;
    const double m = slopeOf(count, points, meanY, meanDy);
    line[0] = m;
    line[1] = -1;
    line[2] = meanDy - m * meanY;
    if (!distances) return;
    const double norm = sqrt(m * m + 1);
    for (unsigned i = 0; i < count; ++i) distances[i] = fabs(m * points[i].y - points[i].dy + line[2]) / norm;
}

void GMSRadixSort(unsigned lo, unsigned hi, sUnpackedGMSPoint* points, double* keys, unsigned bit) {
    if (hi <= lo || bit == 0) return;
    unsigned i = lo, j = hi - 1;
    while (i < j) {
        while (i < j && !(GMSSortKey(keys[i]) & bit)) ++i;
        while (j > i && (GMSSortKey(keys[j]) & bit)) --j;
        if (i < j) {
            const double k = keys[i];
            keys[i] = keys[j];
            keys[j] = k;
            const sUnpackedGMSPoint p = points[i];
            points[i] = points[j];
            points[j] = p;
        }
    }
    const unsigned h = (GMSSortKey(keys[i]) & bit) ? i : i + 1;
    GMSRadixSort(lo, h, points, keys, bit >> 1);
    GMSRadixSort(h, hi, points, keys, bit >> 1);
}

void GMSLineFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points, double factor, unsigned splitX,
                                   unsigned splitY, double* xOffset, double* scale, double* yOffset, bool* xValid,
                                   bool* scaleValid, bool* yValid) {
    *xValid = *scaleValid = *yValid = true;
    if (count <= 539 || !points || !GMSLoopReady()) {
        *xValid = *scaleValid = *yValid = false;
        return;
    }
    auto* keys = static_cast<double*>(gBuffer[0]);
    auto* samples = static_cast<sUnpackedGMSPoint*>(gBuffer[1]);
    float f = 1;
    if (count <= kMaxSamples) {
        for (unsigned i = 0; i < count; ++i) samples[i] = unpack(points[i]);
    } else {
        f = static_cast<float>(count) / kMaxSamples;
        for (unsigned i = 0; i < kMaxSamples; ++i) {
            unsigned at = static_cast<unsigned>(floorf(f * static_cast<float>(i) + 0.5f));
            if (at >= count) at = count - 1;
            samples[i] = unpack(points[at]);
        }
        count = kMaxSamples;
    }
    double line[3];
    GMSFitLineSimple(count, samples, keys, line);
    GMSRadixSort(0, count, samples, keys, 1u << 31);
    const unsigned K = static_cast<unsigned>(floorf(static_cast<float>(count) * 0.9f + 0.5f));
    double meanY, meanDy;
    const double m = slopeOf(K, samples, meanY, meanDy);
    const float A = static_cast<float>(splitX) + 8, B = static_cast<float>(splitY) + 8;
    unsigned region[5] = {}, nMinus = 0, nPlus = 0;
    double sumDy = 0;
    for (unsigned i = 0; i < K; ++i) {
        const sUnpackedGMSPoint& p = samples[i];
        ++region[(p.x < A ? 0 : 1) + (p.y < B ? 0 : 2)];
        if (p.x > A / 2 && p.x < 1.5f * A && p.y > B / 2 && p.y < 1.5f * B) ++region[4];
        if (fabs(p.dx + 35.0) < 5) ++nMinus;
        if (fabs(p.dx - 50.0) < 5) ++nPlus;
        sumDy += p.dy;
    }
    const float threshold = 180.0f / f;
    unsigned covered = 0;
    for (unsigned r : region) covered += static_cast<float>(r) > threshold;
    if (covered <= 2) {
        *xValid = *scaleValid = *yValid = false;
        return;
    }
    const double limitM = 0.03f, limitOffset = 4.5;
    const double mc = fabs(m) > limitM ? copysign(limitM, m) : m;
    double Y = sumDy / K;
    if (fabs(Y) > limitOffset) Y = copysign(limitOffset, Y);
    double X = static_cast<double>(nMinus) / K > 0.05f ? 10 : static_cast<double>(nPlus) / K > 0.05f ? -10 : 0;
    if (fabs(X) > limitOffset) X = copysign(limitOffset, X);
    if (fabs(Y) < 0.3f) *yValid = false;
    if (fabs(m) < 0.0005f) *scaleValid = false;
    if (X == 0) *xValid = false;
    if (*yValid) *yOffset = Y * factor;
    if (*scaleValid) *scale = mc + 1;
    if (*xValid) *xOffset = X * factor;
}

bool GMSSolveEpipolarScaleShift(unsigned M, const sEpipolarSums& q, double* s, double* tx, double* ty) {
    const double D = M * q.Saa - q.Sa * q.Sa;
    if (M == 0 || D == 0 || !isfinite(D)) return false;
    const double sv = (M * q.Tar - q.Sa * q.Tr) / D;
    const double c = (q.Saa * q.Tr - q.Sa * q.Tar) / D;
    const double l0 = q.L0 / M, l1 = q.L1 / M, n2 = l0 * l0 + l1 * l1;
    if (n2 == 0) return false;
    *s = sv;
    *tx = c * l0 / n2;
    *ty = c * l1 / n2;
    return true;
}
