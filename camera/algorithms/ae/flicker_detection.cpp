// The flicker detector: frame-to-frame row differences, their zero
// crossings, and a confidence that counts down over frames whose bands are
// regular.
#include "camera/algorithms/ae/flicker_detection.h"

#include <math.h>
#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kScoreUnit = 4096;       // 1.0 in 4.12
// Each frame with regular bands halves the score's excess over 1.0. From the reset value the
// excess runs 36864, 18432, ... 144, 72, so the ninth such frame in a row is the first at or below
// 82 and switches.
constexpr uint32_t kScoreSwitch = 4178;     // an excess of about 0.02
constexpr uint32_t kScoreGrowth = 7168;     // 1.75 in 4.12
constexpr double kHalfPeriodSlack = 0.004;  // of a half period

int32_t Quotient(int64_t a, int64_t b) { return b ? static_cast<int32_t>(a / b) : 0; }

}  // namespace

CFlickerDetection::CFlickerDetection(const char* name, CObject* parent, int antiFlickeringMode, int threshold)
    : CObject(name, parent), m_nConsecutiveFrameThreshold(static_cast<uint32_t>(threshold)), mode(antiFlickeringMode) {
    // If this fails, capacity stays 0 and Process tries again on its next frame with rows.
    Init(kDefaultRows);
    flickerScore = kScoreReset;
}

CFlickerDetection::~CFlickerDetection() {
    _ruzFree(bands);
    _ruzFree(previous);
    _ruzFree(differences);
}

void CFlickerDetection::Info() const {
    CObject::Info();
    CLogger::Print("  m_eAntiFlickerMode=%d\n", mode);
    CLogger::Print("  m_nConsecutiveFrameThreshold=%d, m_nNumConsecutiveFrames=%d\n",
                   static_cast<int>(m_nConsecutiveFrameThreshold), static_cast<int>(m_nNumConsecutiveFrames));
    CLogger::Print("  m_nToleranceValidFlickerBandCnt=%d\n", static_cast<int>(m_nToleranceValidFlickerBandCnt));
    CLogger::Print("  m_bCheckFlickerDataValidForFrameCount=%d\n", m_bCheckFlickerDataValidForFrameCount ? 1 : 0);
}

bool CFlickerDetection::Init(int rows) {
    if (rows <= 0) return false;
    const size_t n = static_cast<size_t>(rows);
    // All three are allocated before any old buffer goes, so on failure the buffers and capacity
    // still match.
    auto* b = static_cast<uint32_t*>(_ruzCalloc(n, sizeof(uint32_t)));
    auto* p = static_cast<uint32_t*>(_ruzCalloc(n, sizeof(uint32_t)));
    auto* d = static_cast<int32_t*>(_ruzCalloc(n, sizeof(int32_t)));
    if (!b || !p || !d) {
        _ruzFree(b);
        _ruzFree(p);
        _ruzFree(d);
        return false;
    }
    _ruzFree(bands);
    _ruzFree(previous);
    _ruzFree(differences);
    bands = b;
    previous = p;
    differences = d;
    capacity = rows;
    bandCount = 0;
    detectRestart = true;
    m_nNumConsecutiveFrames = 0;
    return true;
}

void CFlickerDetection::Restart() {
    detectRestart = true;
    m_nNumConsecutiveFrames = 0;
    flickerScore = kScoreReset;
}

uint32_t CFlickerDetection::Process(uint32_t* p, int rows, uint32_t lines, uint32_t exposureUs, uint32_t forcedHz) {
    ++runs;
    lastLines = lines;
    const auto answer = [this] { return mode == kAntiFlicker60Hz ? 60u : 50u; };
    // Growing drops the stored profile, so this frame is only stored; the score is kept.
    if (rows > capacity) Init(rows);
    // A profile the buffers cannot take (or none) is a frame that cannot
    // be used.
    if (!p || rows <= 0 || rows > capacity) {
        Restart();
        return answer();
    }
    if ((forcedHz == 50 && mode == kAntiFlicker60Hz) || (forcedHz == 60 && mode == kAntiFlicker50Hz)) {
        mode = forcedHz == 50 ? kAntiFlicker50Hz : kAntiFlicker60Hz;
        Restart();
        return answer();
    }
    // Only an integration of whole half periods of the assumed frequency
    // cancels that frequency's banding.
    const double x = exposureUs * 1e-6 * (mode == kAntiFlicker50Hz ? 100.0 : 120.0);
    const double k = round(x);
    // At 50 Hz, 20000 us is x = 2.0 and passes; at 60 Hz it is 2.4 and restarts. Without the zero
    // test, an exposure near 0 would pass as a whole number.
    if (k == 0 || fabs(x - k) > kHalfPeriodSlack) {
        Restart();
        return answer();
    }
    // FindBands appends, so the count must start at zero each frame.
    bandCount = 0;
    memset(bands, 0, sizeof(uint32_t) * static_cast<size_t>(capacity));
    if (rows >= 3) {
        // Weights 1/4, 1/2, 1/4, the end rows untouched. The row before is already overwritten, so
        // its raw value is carried in left.
        uint32_t left = p[0];
        for (int j = 1; j < rows - 1; ++j) {
            const uint32_t self = p[j];
            p[j] = (self + ((left + p[j + 1]) >> 1)) >> 1;
            left = self;
        }
    }
    for (int i = 0; i < rows; ++i) {
        // The unsigned difference may wrap; the cast restores its sign. It must be taken before
        // previous is replaced by the smoothed row.
        differences[i] = static_cast<int32_t>(previous[i] - p[i]) / diffDivisor;
        previous[i] = p[i];
    }
    if (detectRestart) {
        detectRestart = false;
        return answer();
    }
    if (DetectFlickering({p, rows, lines})) mode = mode == kAntiFlicker60Hz ? kAntiFlicker50Hz : kAntiFlicker60Hz;
    return answer();
}

void CFlickerDetection::FindBands(int32_t rows) {
    if (rows > capacity) rows = capacity;
    int32_t last = -1;
    for (int32_t i = 0; i + 1 < rows; ++i) {
        const int32_t a = differences[i], b = differences[i + 1];
        // Reaching zero counts as a crossing, leaving it does not, so 2, 0, -3 gives one.
        // Differences 3, 1, -2, -1, 4 cross at 1 and 3: one band of 2 rows.
        if (!((a > 0 && b <= 0) || (a < 0 && b >= 0))) continue;
        if (last >= 0 && bandCount < static_cast<uint32_t>(capacity))
            bands[bandCount++] = static_cast<uint32_t>(i - last);
        last = i;
    }
}

bool CFlickerDetection::DetectFlickering(const stFlickDetectData_t& data) {
    if (data.rows > 1) FindBands(data.rows);
    bool plausible = false;
    if (IsFlickering(data, &plausible)) {
        ++m_nNumConsecutiveFrames;
        flickerScore = kScoreUnit + ((flickerScore - kScoreUnit) >> 1);
    } else if (!m_bCheckFlickerDataValidForFrameCount || plausible) {
        // With the validity check on, a frame whose band count is implausible leaves count and
        // score as they were.
        m_nNumConsecutiveFrames = 0;
        flickerScore = kScoreUnit + (((flickerScore - kScoreUnit) * kScoreGrowth) >> 12);
    }
    if (flickerScore > kScoreReset) {
        flickerScore = kScoreReset;
        return false;
    }
    if (flickerScore <= kScoreSwitch) {
        m_nNumConsecutiveFrames = 0;
        flickerScore = kScoreReset;
        return true;
    }
    return false;
}

bool CFlickerDetection::IsFlickering(const stFlickDetectData_t& data, bool* plausible) const {
    const int64_t n = bandCount, L = data.lines, W = lineTicks_, C = clockHz;
    // Image lines per half period; 0 while no line length is configured, and then no frame counts
    // as flickering.
    const int64_t h50 = W ? (freqLow ? C / (2 * freqLow) : 0) / W : 0;
    const int64_t h60 = W ? (freqHigh ? C / (2 * freqHigh) : 0) / W : 0;
    // With 300 and 250 lines per half period and 1080 lines, n must exceed 2 * 3 - 2 and stay
    // below 1 + 2 * 4: 5 to 8 bands.
    const bool window =
        n > 2 * Quotient(L, h50) - bandCountTolLow && n < bandCountTolHigh + 2 * Quotient(L + h60 / 2, h60);
    *plausible = window;
    if (!window || n == 0) return false;
    int64_t sum = 0, lo = bands[0], hi = bands[0];
    for (int64_t i = 0; i < n; ++i) {
        sum += bands[i];
        if (bands[i] < lo) lo = bands[i];
        if (bands[i] > hi) hi = bands[i];
    }
    // The mean leaves out one shortest and one longest band: 10, 11, 10, 3, 10 gives 30 / 3 = 10,
    // and four bands match.
    const int64_t g = n >= 3 ? (sum - lo - hi) / (n - 2) : sum / n;
    int64_t matching = 0, covered = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t s = bands[i];
        if (s >= g - spacingTolLow && s <= g + spacingTolHigh) {
            ++matching;
            covered += g;
        }
    }
    // One band may miss, two when there are more than five, plus the tuned tolerance. The matching
    // ones must also span half the rows, so a few regular bands in one part do not suffice.
    const int64_t need = n - 1 - (n > 5 ? 1 : 0) - m_nToleranceValidFlickerBandCnt;
    return matching >= 1 && matching >= need && covered >= (data.rows >> 1);
}
