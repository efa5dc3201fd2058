/*
 * Corrects planes 2 and 3 of a lens-shading profile with one of a set of stored profiles, each
 * kept as a mean plus two weighted basis maps. The set, built in or from a host record, and the
 * target grid must be in place before prepareThumbnailGainMaps renders every profile at thumbnail
 * size. ApplyALS2 then smooths the chroma, eases the applied maps towards the target maps, scores
 * candidates against the thumbnail ratios and multiplies the planes. A search may spread over
 * several calls, so its progress, scores and chroma live in the object.
 */
#include "camera/frame/lsc/adaptive_ls2.h"

#include <string.h>

#include <initializer_list>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace lsc {
namespace {

// Gain maps are fixed point with 32768 as 1.0; Scale divides by it after multiplying.
constexpr float kUnity15 = 32768.0f, kChromaUnset = 15.5f;
constexpr uint32_t kScoredPerFrame = 3;
constexpr double kChromaFraction = 134217728.0;  // 2^27

// The decomposition constants of the two built-in sets: plane 2's offset,
// scale, output scale, then plane 3's.
constexpr int32_t kBuiltIn[2][6] = {{-2289, 10331, 50647, -5411, 12098, 36370},
                                    {-3983, 7140, 36184, -3893, 10432, 18290}};

// The host record's places (from its start, the header first).
constexpr unsigned long kRecordBytes = kAls2HeaderBytes + kAls2SetBytes;
// Each list is a 2-byte length followed by 126 bytes of entries, so the list at 28 ends where the
// next starts, 28 + 2 + 126 = 156, and that one ends at 284, where plane 2 begins.
constexpr unsigned long kAtScene = 16, kAtGain = 24, kAtSearch = 26, kAtList1 = 28, kAtList2 = 156, kAtPlane2 = 284,
                        kAtPlane3 = 13408, kAtGridX = 26532, kAtGridY = 26662, kAtColumns = 26760, kAtRows = 26762,
                        kAtProfiles = 26764, kAtChroma = 26768;

// Copies the bytes out instead of casting the pointer, so a field may sit at any alignment. The
// value is taken in the machine's own byte order, and the caller must have checked the record's
// length.
template <typename T>
T Get(const uint8_t* r, unsigned long at) {
    T v;
    memcpy(&v, r + at, sizeof v);
    return v;
}

void TakeDecomposition(const uint8_t* r, unsigned long at, sAls2Decomposition* d) {
    memcpy(d->mean, r + at, sizeof d->mean);
    d->offset = Get<int16_t>(r, at + 126);
    d->scale = Get<uint16_t>(r, at + 128);
    memcpy(d->basis, r + at + 130, sizeof d->basis);
    memcpy(d->weight, r + at + 130 + sizeof d->basis, sizeof d->weight);
    d->outputScale = Get<uint16_t>(r, at + 130 + sizeof d->basis + sizeof d->weight);
}

// Equal neighbours fail too: Prepare needs a strictly rising grid for its binary search and for a
// span it can divide by.
bool Rising(const uint16_t* g, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i)
        if (g[i] <= g[i - 1]) return false;
    return true;
}

// The sample variance of the valid cells.
double Variance(const float* w, const uint8_t* valid, uint32_t n) {
    double sum = 0, sq = 0;
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (!valid[k]) continue;
        sum += w[k];
        sq += static_cast<double>(w[k]) * w[k];
        ++count;
    }
    // Uses the running sums: 2, 4 and 6 give a sum of 12 and squares of 56, so (56 - 144 / 3) / 2
    // = 4. Fewer than two valid cells give 0, which the search reads as no score.
    return count < 2 ? 0.0 : (sq - sum * sum / count) / (count - 1);
}

}  // namespace

// The basis maps and weights stay zero from the memset, so calcGainMap returns the mean of 32768
// everywhere: each built-in profile is a flat gain of 1.0. Channel 0 takes the first row of
// constants and any other channel the second.
void MakeBuiltInAls2Set(unsigned channel, sAls2ProfileSet* s) {
    const int32_t* k = kBuiltIn[channel == 0 ? 0 : 1];
    memset(s, 0, sizeof *s);  // no copy of the large set on the stack
    s->sceneUpper = 10000;
    s->sceneLower = 6000;
    s->gainThreshold = 1024;
    s->searchCount = static_cast<int16_t>(kAls2Profiles);
    s->listLength[0] = 2;
    s->listLength[1] = static_cast<int16_t>(kAls2Profiles);
    for (uint32_t i = 0; i < kAls2Profiles; ++i) s->list[0][i] = s->list[1][i] = static_cast<int16_t>(i);
    for (int pl = 0; pl < 2; ++pl) {
        sAls2Decomposition& d = s->plane[pl];
        for (uint16_t& m : d.mean) m = 32768;
        d.offset = static_cast<int16_t>(k[3 * pl]);
        d.scale = static_cast<uint16_t>(k[3 * pl + 1]);
        d.outputScale = static_cast<uint16_t>(k[3 * pl + 2]);
    }
    for (uint32_t i = 0; i < kAls2GridColumns; ++i) s->gridX[i] = static_cast<uint16_t>(64 * i);
    for (uint32_t i = 0; i < kAls2GridRows; ++i) s->gridY[i] = static_cast<uint16_t>(64 * i);
    s->columns = kAls2GridColumns;
    s->rows = kAls2GridRows;
    s->profiles = static_cast<int16_t>(kAls2Profiles);
}

// Being noexcept, a null result here makes the new expression yield null without running the
// constructor, so whoever creates the object has to test the pointer.
void* CAdaptiveLS2::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CAdaptiveLS2::operator delete(void* pointer) { _ruzFree(pointer); }

CAdaptiveLS2::CAdaptiveLS2() : mSet(&mBuiltIn) {
    for (int16_t& h : history) h = -1;
    SetMethod(kAls2Method);
    MakeBuiltInAls2Set(0, &mBuiltIn);
    // One block per plane, indexed by profile and then by cell. If either is missing the object
    // still works: prepareThumbnailGainMaps returns 0 and the search skips every candidate.
    for (auto& t : thumbGain) {
        t = static_cast<uint16_t(*)[kAls2ThumbCells]>(_ruzCalloc(kAls2Profiles, sizeof *t));
        if (!t) CLogger::Print("ALS2: no room for the thumbnail maps\n");
    }
}

CAdaptiveLS2::~CAdaptiveLS2() {
    for (auto& t : thumbGain) _ruzFree(t);
}

// Checked in the record before anything is taken: the set is large, and
// a refused one must leave the kept one whole.
static bool Als2RecordFits(const uint8_t* r) {
    const int16_t profiles = Get<int16_t>(r, kAtProfiles), search = Get<int16_t>(r, kAtSearch);
    const uint16_t columns = Get<uint16_t>(r, kAtColumns), rows = Get<uint16_t>(r, kAtRows);
    // The plain search walks the indices from 0 to the search count, so that count may not pass
    // the number of profiles.
    if (profiles < 0 || profiles > static_cast<int16_t>(kAls2Profiles) || search < 0 || search > profiles) return false;
    // At least two nodes per axis, so that there is always an interval to interpolate in.
    if (columns < 2 || columns > kAls2GridColumns || rows < 2 || rows > kAls2GridRows) return false;
    uint16_t grid[kAls2GridColumns];
    memcpy(grid, r + kAtGridX, sizeof grid);
    if (!Rising(grid, columns)) return false;
    memcpy(grid, r + kAtGridY, kAls2GridRows * 2);
    if (!Rising(grid, rows)) return false;
    // Every used list entry must name an existing profile, because determineALSprofile takes it as
    // an index into the chroma and thumbnail arrays. Entries past the list's length are not looked
    // at.
    for (unsigned long at : {kAtList1, kAtList2}) {
        const int16_t n = Get<int16_t>(r, at);
        if (n < 0 || n > static_cast<int16_t>(kAls2Profiles)) return false;
        for (int16_t i = 0; i < n; ++i) {
            const int16_t p = Get<int16_t>(r, at + 2 + 2 * static_cast<unsigned long>(i));
            if (p < 0 || p >= profiles) return false;
        }
    }
    return true;
}

int CAdaptiveLS2::ProfileSet(const uint8_t* r, unsigned long bytes) {
    if (!r || bytes < kRecordBytes || !Als2RecordFits(r)) {
        CLogger::Print("ALS2: profile set refused\n");
        return -1;
    }
    sAls2ProfileSet& s = mHost;
    s.sceneUpper = Get<uint32_t>(r, kAtScene);
    s.sceneLower = Get<uint32_t>(r, kAtScene + 4);
    s.gainThreshold = Get<int16_t>(r, kAtGain);
    s.searchCount = Get<int16_t>(r, kAtSearch);
    s.listLength[0] = Get<int16_t>(r, kAtList1);
    memcpy(s.list[0], r + kAtList1 + 2, sizeof s.list[0]);
    s.listLength[1] = Get<int16_t>(r, kAtList2);
    memcpy(s.list[1], r + kAtList2 + 2, sizeof s.list[1]);
    TakeDecomposition(r, kAtPlane2, &s.plane[0]);
    TakeDecomposition(r, kAtPlane3, &s.plane[1]);
    memcpy(s.gridX, r + kAtGridX, sizeof s.gridX);
    memcpy(s.gridY, r + kAtGridY, sizeof s.gridY);
    s.columns = Get<uint16_t>(r, kAtColumns);
    s.rows = Get<uint16_t>(r, kAtRows);
    s.profiles = Get<int16_t>(r, kAtProfiles);
    memcpy(s.chromaX, r + kAtChroma, sizeof s.chromaX);
    memcpy(s.chromaY, r + kAtChroma + sizeof s.chromaX, sizeof s.chromaY);
    // Switched over only once the host copy is complete. Clearing thumbProgress forces the
    // thumbnails to be rendered again even for unchanged arguments, and the axes must be redone
    // because the source grid has changed.
    mSet = &mHost;
    thumbProgress = 0;
    PrepareProfileToLs();
    return 0;
}

void CAdaptiveLS2::SetCameraChannel(unsigned channel, uint16_t calibWidth, uint16_t calibHeight, uint16_t pitchX,
                                    uint16_t pitchY, uint16_t columns, uint16_t rows) {
    mCalibWidth = calibWidth;
    mCalibHeight = calibHeight;
    mLsCols = columns < kGridColumns ? columns : kGridColumns;
    mLsRows = rows < kGridRows ? rows : kGridRows;
    // Nodes lie two pitches apart: a pitch of 32 puts them at 0, 64, 128 and so on. The clamped
    // mLsCols is also the row stride of the applied and target maps.
    for (uint32_t i = 0; i < mLsCols; ++i) mLsX[i] = static_cast<uint16_t>(i * 2u * pitchX);
    for (uint32_t i = 0; i < mLsRows; ++i) mLsY[i] = static_cast<uint16_t>(i * 2u * pitchY);
    if (!HostSet()) {
        MakeBuiltInAls2Set(channel, &mBuiltIn);
        thumbProgress = 0;
    }
    PrepareProfileToLs();
}

// Must run again whenever the set's grid or the lens-shading nodes change, since TargetMaps
// resamples through these two axes without checking them.
void CAdaptiveLS2::PrepareProfileToLs() {
    float at[kGridColumns];
    for (uint32_t i = 0; i < mLsCols; ++i) at[i] = mLsX[i];
    Prepare(mSet->gridX, mSet->columns, at, mLsCols, &mProfileToLsX);
    for (uint32_t i = 0; i < mLsRows; ++i) at[i] = mLsY[i];
    Prepare(mSet->gridY, mSet->rows, at, mLsRows, &mProfileToLsY);
}

// For each target coordinate its upper source index and the fraction of
// the way from the one below; a source of one point takes it alone.
void CAdaptiveLS2::Prepare(const uint16_t* g, uint32_t n, const float* at, uint32_t count, sAxis* axis) {
    for (uint32_t t = 0; t < count; ++t) {
        const float v = at[t];
        uint32_t lo = 1;
        if (n < 2) {
            axis->upper[t] = 0;
            axis->fraction[t] = 0;
            continue;
        }
        if (n >= 3) {
            // For a grid of 0, 64, 128 and v = 80, the search passes 64 and stops at index 2, with
            // a fraction of (80 - 64) / 64 = 0.25. Beyond the last node the last interval is kept
            // and the fraction exceeds 1, so the values are extrapolated.
            uint32_t a = 1, b = n - 1;  // the first index with v < g[index], n - 1 when none
            while (a < b) {
                const uint32_t m = (a + b) / 2;
                if (v < g[m]) b = m;
                else a = m + 1;
            }
            lo = a;
        }
        const float span = static_cast<float>(g[lo]) - static_cast<float>(g[lo - 1]);
        axis->upper[t] = static_cast<int32_t>(lo);
        // Set grids rise strictly, but lens-shading nodes are sources too, and a pitch of 0 makes
        // them coincide; the fraction is then 0 instead of a division by zero.
        axis->fraction[t] = span != 0 ? (v - g[lo - 1]) / span : 0.0f;
    }
}

// Bilinear, with rounding after each row and again between the rows. A quarter of the way from
// 32768 to 33000 is 58 more, so 32826. An upper index of 0 reads the same sample twice, and the
// final clamp catches extrapolated values that leave 16 bits.
uint16_t CAdaptiveLS2::Resample(const uint16_t* m, uint32_t w, const sAxis& ax, uint32_t c, const sAxis& ay,
                                uint32_t r) {
    const int32_t uc = ax.upper[c], ur = ay.upper[r];
    const int32_t c0 = uc > 0 ? uc - 1 : 0, r0 = ur > 0 ? ur - 1 : 0;
    const float fx = ax.fraction[c], fy = ay.fraction[r];
    const auto row = [&](int32_t y) {
        const float a = m[y * w + c0], b = m[y * w + uc];
        return static_cast<float>(static_cast<int32_t>(fx * (b - a) + a + 0.5f));
    };
    const float top = row(r0), bottom = row(ur);
    const float v = static_cast<float>(static_cast<int32_t>(fy * (bottom - top) + top + 0.5f));
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Mean plus the weighted basis maps, in 128-bit products: a host's extreme
// words cannot overflow them.
void CAdaptiveLS2::calcGainMap(uint32_t a) {
    // An index out of range leaves scratch as the previous call filled it.
    if (a >= kAls2Profiles) return;
    const uint32_t n = static_cast<uint32_t>(mSet->columns) * mSet->rows;
    for (int pl = 0; pl < 2; ++pl) {
        const sAls2Decomposition& d = mSet->plane[pl];
        const __int128 o = static_cast<__int128>(d.offset) * 65536, c = d.scale;
        for (uint32_t k = 0; k < n; ++k) {
            // The 2^46 rounds the shift by 47. With offset 0, scale 16384, basis 8192, weight 1024
            // and output scale 32768 the product is 2^52, which adds 32 to the mean; the second
            // basis adds its share in the same way.
            const __int128 sum = (o + c * d.basis[0][k]) * d.weight[0][a] + (o + c * d.basis[1][k]) * d.weight[1][a];
            const __int128 v = d.mean[a] + ((sum * d.outputScale + (static_cast<__int128>(1) << 46)) >> 47);
            scratch[pl][k] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        }
    }
}

// Overwrites scratch, which the thumbnail rendering uses as well. Only the target changes here;
// the applied maps follow it gradually in ApplyALS2.
void CAdaptiveLS2::TargetMaps(int16_t profile) {
    calcGainMap(static_cast<uint32_t>(profile));
    for (int pl = 0; pl < 2; ++pl)
        for (uint32_t r = 0; r < mLsRows; ++r)
            for (uint32_t c = 0; c < mLsCols; ++c)
                target[pl][r * mLsCols + c] = Resample(scratch[pl], mSet->columns, mProfileToLsX, c, mProfileToLsY, r);
}

int CAdaptiveLS2::prepareThumbnailGainMaps(uint16_t width, uint16_t height, uint16_t cellWidth, uint16_t cellHeight,
                                           uint8_t shiftX, uint8_t shiftY, uint32_t xScale, uint32_t yScale) {
    const uint32_t args[8] = {width, height, cellWidth, cellHeight, shiftX, shiftY, xScale, yScale};
    // A thumbProgress of -1 marks finished thumbnails, so the costly rendering of all profiles is
    // skipped while the arguments stay the same.
    if (thumbProgress == -1 && !memcmp(args, mThumbArgs, sizeof args)) return 1;
    if (!cellWidth || !cellHeight || !thumbGain[0] || !thumbGain[1]) return 0;
    memcpy(mThumbArgs, args, sizeof args);
    // After the shift, 65536 stands for a scale of 1.0. A cell of 32 with a scale of 32768 covers
    // 32 * 65536 / 32768 = 64 units of the grid.
    const uint32_t sx = shiftX < 32 ? xScale >> shiftX : 0, sy = shiftY < 32 ? yScale >> shiftY : 0;
    // A scale of 0 is taken as 1.0: the cell size would divide by it.
    const float l = sx && sx != 65536 ? cellWidth * 65536.0f / sx : cellWidth;
    const float m = sy && sy != 65536 ? cellHeight * 65536.0f / sy : cellHeight;
    // Whole cells only, up to the array limits: a width of 100 with cells of 32 gives 3 columns.
    mThumbCols = width / cellWidth < kAls2ThumbColumns ? width / cellWidth : kAls2ThumbColumns;
    mThumbRows = height / cellHeight < kAls2ThumbRows ? height / cellHeight : kAls2ThumbRows;
    float cx[kAls2ThumbColumns], cy[kAls2ThumbRows];
    // Samples are taken at cell centres: for a cell of 64 at 32, 96, 160 and so on.
    for (uint32_t i = 0; i < mThumbCols; ++i) cx[i] = l / 2 + i * l;
    for (uint32_t i = 0; i < mThumbRows; ++i) cy[i] = m / 2 + i * m;
    Prepare(mSet->gridX, mSet->columns, cx, mThumbCols, &mProfileToCellX);
    Prepare(mSet->gridY, mSet->rows, cy, mThumbRows, &mProfileToCellY);
    const uint32_t profiles = static_cast<uint32_t>(mSet->profiles);
    for (uint32_t p = 0; p < profiles; ++p) {
        calcGainMap(p);
        for (int pl = 0; pl < 2; ++pl)
            for (uint32_t r = 0; r < mThumbRows; ++r)
                for (uint32_t c = 0; c < mThumbCols; ++c)
                    thumbGain[pl][p][r * mThumbCols + c] =
                        Resample(scratch[pl], mSet->columns, mProfileToCellX, c, mProfileToCellY, r);
    }
    // These axes lead from the lens-shading nodes to the same cell centres; getInvThumbMap needs
    // them to sample the applied maps.
    Prepare(mLsX, mLsCols, cx, mThumbCols, &mLsToCellX);
    Prepare(mLsY, mLsRows, cy, mThumbRows, &mLsToCellY);
    thumbProgress = -1;
    ++thumbBuilds;
    return 1;
}

// Samples the applied maps at the thumbnail cells, bilinearly and without rounding or clamping.
// Despite the name no reciprocal is taken: 32768 still means 1.0. The cell axes must have been
// prepared before.
void CAdaptiveLS2::getInvThumbMap() {
    for (int pl = 0; pl < 2; ++pl)
        for (uint32_t r = 0; r < mThumbRows; ++r)
            for (uint32_t c = 0; c < mThumbCols; ++c) {
                const int32_t uc = mLsToCellX.upper[c], ur = mLsToCellY.upper[r];
                const int32_t c0 = uc > 0 ? uc - 1 : 0, r0 = ur > 0 ? ur - 1 : 0;
                const float fx = mLsToCellX.fraction[c], fy = mLsToCellY.fraction[r];
                const float* a = applied[pl];
                const uint32_t w = mLsCols;
                const float top = fx * (a[r0 * w + uc] - a[r0 * w + c0]) + a[r0 * w + c0];
                const float bottom = fx * (a[ur * w + uc] - a[ur * w + c0]) + a[ur * w + c0];
                thumbMap[pl][r * mThumbCols + c] = fy * (bottom - top) + top;
            }
}

// Returns -1 while a search is unfinished or none is requested, otherwise the chosen profile.
// Modes 1 and 2 search their own list and any other mode the first searchCount profiles; scores
// are stored by position in that list, not by profile number.
int16_t CAdaptiveLS2::determineALSprofile(float cx, float cy, const float* ratio2, const float* ratio3,
                                          const uint8_t* valid2, const uint8_t* valid3, uint32_t columns, uint32_t rows,
                                          uint8_t mode) {
    const sAls2ProfileSet& s = *mSet;
    const int16_t* list = mode == 1 ? s.list[0] : (mode == 2 ? s.list[1] : nullptr);
    const uint32_t n =
        static_cast<uint32_t>(mode == 1 ? s.listLength[0] : (mode == 2 ? s.listLength[1] : s.searchCount));
    const auto candidate = [&](uint32_t i) { return list ? static_cast<uint32_t>(list[i]) : i; };
    if (searchState == kSearchRequested || firstRun) {
        // A position left over from a longer list would lie past the end, so the search starts
        // over.
        if (progress < 0 || static_cast<uint32_t>(progress) >= n) progress = 0;
        // Three candidates per call keep the cost of a frame low: a list of 7 takes three calls,
        // with 3, 3 and 1. Fast mode and the first run score the whole list at once.
        const uint32_t stop =
            FastMode() || firstRun ? n : (progress + kScoredPerFrame < n ? progress + kScoredPerFrame : n);
        const uint32_t cells = columns * rows < kAls2ThumbCells ? columns * rows : kAls2ThumbCells;
        const bool unset = cx == 0 || cy == 0 || (cx == kChromaUnset && cy == kChromaUnset);
        float* w2 = work[0];
        float* w3 = work[1];
        for (uint32_t i = static_cast<uint32_t>(progress); i < stop; ++i) {
            const uint32_t p = candidate(i);
            // Zero marks a candidate as not scored, and it stays so for each one skipped below.
            scores[i] = 0;
            if (p >= kAls2Profiles || !ratio2 || !ratio3 || !valid2 || !valid3 || !thumbGain[0] || !thumbGain[1])
                continue;
            const double dx = cx - s.chromaX[p] / kChromaFraction, dy = cy - s.chromaY[p] / kChromaFraction;
            const double d2 = unset ? 0 : dx * dx + dy * dy;
            // The threshold is compared with the squared distance. Mode 1 ignores the chroma, and
            // an unset chroma counts as distance 0 from every profile.
            if (mode != 1 && !(d2 < distanceThreshold)) continue;
            for (uint32_t k = 0; k < cells; ++k) {
                // A profile that cancels the colour shading makes ratio times gain nearly the same
                // in all cells, so a low variance means a good match.
                w2[k] = valid2[k] ? ratio2[k] * thumbGain[0][p][k] : 0;
                w3[k] = valid3[k] ? ratio3[k] * thumbGain[1][p][k] : 0;
            }
            scores[i] = Variance(w2, valid2, cells) + Variance(w3, valid3, cells);
        }
        progress = static_cast<int32_t>(stop);
        if (stop < n) return -1;
        progress = 0;
        searchState = kSearchScored;
    } else if (searchState != kSearchScored) {
        return -1;
    }
    // The lowest positive score wins and the earlier one on a tie: scores of 0, 5, 3, 3 pick
    // position 2. If nothing was scored, the current profile stays.
    int16_t best = current;
    double least = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (scores[i] > 0 && (least == 0 || scores[i] < least)) {
            least = scores[i];
            best = static_cast<int16_t>(candidate(i));
        }
    searchState = kSearchIdle;
    return best;
}

void CAdaptiveLS2::InitMaps() {
    for (int pl = 0; pl < 2; ++pl)
        for (uint32_t k = 0; k < mLsRows * mLsCols; ++k) {
            applied[pl][k] = kUnity15;
            target[pl][k] = 32768;
        }
}

// Multiplies with rounding: a gain of 4096 and a map value of 40960, which is 1.25, give 5120. The
// result is then held on one side of kUnityGain, at most that with capAtOne and at least that
// without it.
uint16_t CAdaptiveLS2::Scale(uint16_t v, float m, bool capAtOne) {
    float x = 0.5f + v * m / kUnity15;
    x = x < 0 ? 0 : (x > 65535 ? 65535 : x);
    uint16_t out = static_cast<uint16_t>(static_cast<uint32_t>(x));
    if (capAtOne) return out > kUnityGain ? kUnityGain : out;
    return out < kUnityGain ? kUnityGain : out;
}

void CAdaptiveLS2::MultiplyPlanes(sLensShadingProfile* p, bool useTarget, bool capAtOne) const {
    if (p->countX > kGridColumns || p->countY > kGridRows) return;  // not a profile of this grid
    const uint32_t rows = mLsRows < p->countY ? mLsRows : p->countY;
    uint32_t cols = mLsCols < p->countX ? mLsCols : p->countX;
    // With a half shift only the left columns are corrected, 32 of 64 for a shift of 1; a shift of
    // 16 or more leaves none.
    cols = HalfShift() < 16 ? cols >> HalfShift() : 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t k = r * mLsCols + c, at = r * p->countX + c;
            const float m2 = useTarget ? target[0][k] : applied[0][k], m3 = useTarget ? target[1][k] : applied[1][k];
            p->plane[2][at] = Scale(p->plane[2][at], m2, capAtOne);
            p->plane[3][at] = Scale(p->plane[3][at], m3, capAtOne);
        }
}

void CAdaptiveLS2::UpdateListMode() {
    const sAls2ProfileSet& s = *mSet;
    // Between the two scene limits the mode has hysteresis. With the built-in limits, 10000
    // selects mode 1 whatever the gain; 8000 with a gain of 500 keeps the mode as it was; 8000
    // with a gain of 2000 selects mode 2.
    if (mMeta.sceneValue >= s.sceneUpper) listMode = 1;
    else if (mMeta.sceneValue < s.sceneLower && s.gainThreshold >= mMeta.gain) listMode = 0;
    else if (s.gainThreshold < mMeta.gain) listMode = 2;
}

void CAdaptiveLS2::ApplyALS2(uint32_t chromaX, uint32_t chromaY, int16_t profile, sLensShadingProfile* p,
                             const float* ratio2, const float* ratio3, const uint8_t* valid2, const uint8_t* valid3,
                             bool manual, bool capAtOne) {
    if (!p) return;
    // The manual path shows the given profile at full strength and touches neither smoothing,
    // search nor history; it also works while disabled or suspended.
    if (manual) {
        if (profile < 0 || profile >= static_cast<int16_t>(kAls2Profiles)) return;
        TargetMaps(profile);
        MultiplyPlanes(p, true, capAtOne);
        return;
    }
    if (!IsEnabled() || Suspended()) return;
    // Chroma comes with 12 fractional bits, so 4096 is 1.0, and is capped at 64.
    const float x = chromaX / 4096.0f > 64 ? 64 : chromaX / 4096.0f,
                y = chromaY / 4096.0f > 64 ? 64 : chromaY / 4096.0f;
    // firstRun goes from 1 to 2 once the maps are at unity, and to 0 after the first search, which
    // scores the full list. The easing below waits for that 0.
    if (firstRun == 1) {
        firstRun = 2;
        InitMaps();
        smoothX = x;
        smoothY = y;
    } else if ((smoothX == 0 && smoothY == 0) || (smoothX == kChromaUnset && smoothY == kChromaUnset)) {
        smoothX = x;
        smoothY = y;
    } else {
        smoothX += (x - smoothX) * chromaWeight / 256.0f;
        smoothY += (y - smoothY) * chromaWeight / 256.0f;
    }
    if (firstRun == 0) {
        // With a blendWeight of 192 a quarter of the gap closes per call: from 32768 towards 36864
        // the first step reaches 33792. This precedes the search, so a newly found target is
        // approached from the next call on.
        const float k = 1.0f - blendWeight / 256.0f;
        for (int pl = 0; pl < 2; ++pl)
            for (uint32_t n = 0; n < mLsRows * mLsCols; ++n) applied[pl][n] += k * (target[pl][n] - applied[pl][n]);
        ++frameCounter;
    }
    if (!searchEnabled) return;
    if (firstRun) {
        // The search works on its own copy of the chroma, renewed only when the search is idle, so
        // that all candidates of a search spread over several calls are measured from the same
        // point.
        searchX = smoothX;
        searchY = smoothY;
    }
    const int16_t found =
        determineALSprofile(searchX, searchY, ratio2, ratio3, valid2, valid3, mThumbCols, mThumbRows, listMode);
    firstRun = 0;
    if (searchState == kSearchIdle) {
        searchX = smoothX;
        searchY = smoothY;
    }
    if (found >= 0) {
        // The list mode changes only when a result is in; a change midway would mix scores from
        // two lists.
        UpdateListMode();
        if (found != current) {
            // Entry 0 is the live one (the state report writes the current
            // frame into it); entry 1 keeps the change.
            for (int i = 15; i > 1; --i) {
                history[i] = history[i - 1];
                frameHistory[i] = frameHistory[i - 1];
            }
            history[0] = history[1] = found;
            frameHistory[0] = frameHistory[1] = frameCounter;
            current = found;
            TargetMaps(found);
        }
    }
    MultiplyPlanes(p, FastMode(), capAtOne);
}

// Every node of the profile's grid; with half columns the maps hold
// count X / 2 + 1 columns, odd nodes between two of them.
void CAdaptiveLS2::ApplyALS2BaseProfile(int16_t profile, sLensShadingProfile* p, bool manual, bool capAtOne,
                                        bool halfColumns) {
    // Manual use overrides suspension here but not the enable flag.
    if (!p || !IsEnabled() || (Suspended() && !manual)) return;
    if (p->countX > kGridColumns || p->countY > kGridRows) return;
    if (manual && profile >= 0 && profile < static_cast<int16_t>(kAls2Profiles)) TargetMaps(profile);
    if (firstRun == 1) {
        firstRun = 2;
        InitMaps();
    }
    const bool useTarget = manual || FastMode();
    const uint32_t rows = p->countY < kGridRows ? p->countY : kGridRows;
    const uint32_t cols = p->countX < kGridColumns ? p->countX : kGridColumns;
    const uint32_t half = cols / 2;
    for (uint32_t i = 0; i < rows && i < mLsRows; ++i)
        for (uint32_t j = 0; j < cols; ++j) {
            float m[2];
            for (int pl = 0; pl < 2; ++pl) {
                // A column past the map's width reads its last column, so a profile wider than the
                // map repeats the edge.
                const auto map = [&](uint32_t col) {
                    const uint32_t k = i * mLsCols + (col < mLsCols ? col : (mLsCols ? mLsCols - 1 : 0));
                    return useTarget ? static_cast<float>(target[pl][k]) : applied[pl][k];
                };
                if (!halfColumns) {
                    m[pl] = map(j);
                } else {
                    // Node 5 is the mean of map columns 2 and 3, while node 4 is column 2 itself.
                    // With 64 columns, node 63 uses columns 31 and 32, hence the one extra column.
                    const uint32_t a = j / 2, b = a + 1 < half ? a + 1 : half;
                    m[pl] = j % 2 ? 0.5f * map(a) + 0.5f * map(b) : map(a);
                }
            }
            const uint32_t at = i * p->countX + j;
            p->plane[2][at] = Scale(p->plane[2][at], m[0], capAtOne);
            p->plane[3][at] = Scale(p->plane[3][at], m[1], capAtOne);
        }
}

void CAdaptiveLS2::getALS2state(sALS2state* s) {
    if (!s) return;
    // Frames are reported relative to the oldest entry, which keeps them small: with the counter
    // at 150, the last change at 130 and the oldest at 100, the first two read 50 and 30. Profiles
    // of -1 are history slots not yet filled.
    frameHistory[0] = frameCounter;
    for (int i = 0; i < 16; ++i) s->profiles[i] = history[i];
    for (int i = 0; i < 15; ++i) s->frames[i] = static_cast<int16_t>(frameHistory[i] - frameHistory[15]);
    s->zero = 0;
    s->method = Method();
}

}  // namespace lsc
