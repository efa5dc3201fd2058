// BlurM::Prepare and the tile geometry: which pyramid level the analysis
// takes (the coarsest whose area is at least a fifth of 562,900 pixels),
// the three focus windows on every level, their tile grids and their edge
// thresholds from the scene lux.
#include <math.h>

#include <initializer_list>

#include "camera/algorithms/blurm/blurm_context.h"
#include "framework/log/logger.h"

namespace BlurM {
namespace {

constexpr float kAreaUnit = 562900.0f, kAreaShare = 0.2f, kMaxThreshold = 30.0f;
constexpr double kMaxTile = 256.0, kFaceStepLimit = 65536.0;
// Indexed by window: default, face, tap. The counts match the step divisors, 5 and 3 for the
// default window in prepareLevel and 4 and 4 in afWindow, so change both together.
constexpr double kMostTilesAcross[3] = {5, 4, 4}, kMostTilesDown[3] = {3, 4, 4};
constexpr const char* kWindowNames[kWindows] = {"DEFAULT", "FD", "TTF", "OTHER"};

struct sCoefficients {
    float intercept, slope;
};
sCoefficients coefficients(uint16_t channel) {
    if (channel == 1) return {-1.9355838f, 0.95736754f};
    return {5.3261962f, 1.0521760f};
}

struct sWindow {
    double left, top, right, bottom, width, height, stepX, stepY;
};

// Thousandths of a level dimension, floored, in 32-bit unsigned products.
double scaled(uint32_t size, uint32_t thousandths) { return floor(static_cast<double>(size * thousandths) / 1000.0); }

// Takes the lux line, scales it by the step area over the whole default window's area, caps it at
// 30 and applies the channel's limits. For the default window of a 1920x1080 level, channel 0 and
// lux 20: 5.33 + 1.052 x 20 = 26.37, times (210 x 158) / (1056 x 475) is 1.74, below 4, so the
// result is 4.0. Channels other than 0, 1, 2 and 4 get the cap alone.
float threshold(const Context* c, uint16_t channel, unsigned w, const sWindow& win, double defaultArea) {
    const sCoefficients k = coefficients(channel);
    const uint16_t lux = Get<uint16_t>(c, kLuxAt);
    float th = k.intercept + k.slope * static_cast<float>(lux);
    const double area = win.stepX * win.stepY;
    if (area < defaultArea) th = static_cast<float>(th * area / defaultArea);
    if (th > kMaxThreshold) th = kMaxThreshold;
    const bool small = w == kFace || w == kTap;
    if (channel == 0 || channel == 2 || channel == 4) {
        // Low lux wins over the window kind, and the kind over the computed value: lux 5 gives 0.1
        // even for a face window, while at lux 6 or more a face or tap window gets 0.5.
        if (lux < 6 || small || th < 4.0f) th = lux < 6 ? 0.1f : small ? 0.5f : 4.0f;
    } else if (channel == 1) {
        if (lux < 31 || small || th < 1.0f) th = lux < 31 ? 0.1f : small ? 0.2f : 0.4f;
    }
    return th;
}

// Reads back what prepareLevel stored, so it runs after the Sets. An edge block holds 16 doubles
// for the lefts and, 128 bytes on, 16 for the tops, hence the limit of 16 in the loops.
void logTiles(const Context* c, unsigned k, unsigned w) {
    const int32_t across = Get<int32_t>(c, LevelField(k, kTilesAcross, w, 4));
    const int32_t down = Get<int32_t>(c, LevelField(k, kTilesDown, w, 4));
    const uint32_t edges = LevelField(k, kEdges) + kEdgeBlock * w;
    CLogger::Print("BlurM: AFTile_TileNumX = %d\n", across);
    CLogger::Print("BlurM: AFTile_TileStartX = [\n");
    for (int32_t i = 0; i < across && i < 16; ++i) CLogger::Print("BlurM: %.2f\n", Get<double>(c, edges + 8 * i));
    CLogger::Print("BlurM: \n ");
    CLogger::Print("BlurM: ];\n");
    CLogger::Print("BlurM: AFTile_TileNumY = %d\n", down);
    CLogger::Print("BlurM: AFTile_TileStartY = [\n");
    for (int32_t i = 0; i < down && i < 16; ++i) CLogger::Print("BlurM: %.2f\n", Get<double>(c, edges + 128 + 8 * i));
    CLogger::Print("BlurM: \n ");
    CLogger::Print("BlurM: ];\n");
    const double tw = Get<double>(c, LevelField(k, kTileWidth, w)), th = Get<double>(c, LevelField(k, kTileHeight, w));
    CLogger::Print("BlurM: AFTile = [\n");
    for (int32_t y = 0; y < down && y < 16; ++y)
        for (int32_t x = 0; x < across && x < 16; ++x)
            CLogger::Print("BlurM: [%.2f, %.2f, %.2f, %.2f];\n", Get<double>(c, edges + 8 * x),
                           Get<double>(c, edges + 128 + 8 * y), tw, th);
    CLogger::Print("BlurM: \n ");
    CLogger::Print("BlurM: ];\n");
}

void putWindow(Context* c, unsigned k, unsigned w, const sWindow& v) {
    const double fields[8] = {v.left, v.top, v.right, v.bottom, v.width, v.height, v.stepX, v.stepY};
    constexpr uint32_t kAt[8] = {kLeft, kTop, kRight, kBottom, kWidth, kHeight, kStepX, kStepY};
    for (unsigned i = 0; i < 8; ++i) Set(c, LevelField(k, kAt[i], w), fields[i]);
}

// The face and tap windows: from AF window 0's start to AF window `last`'s end.
sWindow afWindow(const Context* c, uint32_t width, uint32_t height, unsigned last) {
    auto u16 = [&](uint32_t at, unsigned i) { return static_cast<uint32_t>(Get<uint16_t>(c, at + 2 * i)); };
    sWindow v{};
    v.left = scaled(width, u16(kWinStartXAt, 0));
    v.top = scaled(height, u16(kWinStartYAt, 0));
    // Start and width are added before scaling, so the end is floored once. On a width of 1920, a
    // start of 400 and a width of 200 thousandths give left 768, right 1152 and a step of 96.
    v.right = scaled(width, u16(kWinStartXAt, last) + u16(kWinWidthAt, last));
    v.bottom = scaled(height, u16(kWinStartYAt, last) + u16(kWinHeightAt, last));
    v.width = v.right - v.left;
    v.height = v.bottom - v.top;
    v.stepX = v.width * 0.25;
    v.stepY = v.height * 0.25;
    return v;
}

double rounded(double v) { return static_cast<double>(roundf(static_cast<float>(v))); }

void prepareLevel(Context* c, unsigned k, uint16_t channel, uint8_t levelUsed) {
    const uint32_t desc = kDescriptorsAt + kDescriptorBytes * k;
    const uint32_t width = Get<uint32_t>(c, desc + kDescWidth), height = Get<uint32_t>(c, desc + kDescHeight);
    sWindow win[kWindows] = {};
    uint32_t enabled[kWindows] = {1, 0, 0, 0};
    for (unsigned w = 0; w < kWindows; ++w) {
        // Starting values, which a window that stays disabled keeps. Window 3 is never enabled and
        // gets tile limits of 0.
        Set(c, LevelField(k, kThreshold, w, 4), kMaxThreshold);
        Set(c, LevelField(k, kMostAcross, w), w < 3 ? kMostTilesAcross[w] : 0.0);
        Set(c, LevelField(k, kMostDown, w), w < 3 ? kMostTilesDown[w] : 0.0);
    }
    sWindow& d = win[kDefault];
    // Half of the margin goes on each side, which centres a window of 55% by 44%: 1920x1080 gives
    // left 432, top 302.4, right 1488 and bottom 777.6.
    const float left = static_cast<float>(width) * 0.45f * 0.5f, top = static_cast<float>(height) * 0.56f * 0.5f;
    d.left = left;
    d.top = top;
    d.right = static_cast<double>(static_cast<float>(width) * 0.55f) + left;
    d.bottom = static_cast<double>(static_cast<float>(height) * 0.44f) + top;
    d.width = d.right - d.left;
    d.height = d.bottom - d.top;
    d.stepX = d.width / 5;
    d.stepY = d.height / 3;
    if (Get<uint16_t>(c, kIsFDAt)) {
        win[kFace] = afWindow(c, width, height, 0);
        // Decided per level: a face 1200 pixels square has steps of 300 x 300 = 90000 and is off,
        // while at half that size 150 x 150 = 22500 keeps it on. The limit is the area of the
        // largest tile, 256 x 256.
        enabled[kFace] = win[kFace].stepX * win[kFace].stepY <= kFaceStepLimit;
        if (!enabled[kFace]) win[kFace] = {};
    }
    if (Get<uint16_t>(c, kIsTTFAt)) {
        win[kTap] = afWindow(c, width, height, 15);
        enabled[kTap] = 1;
    }
    const uint8_t log = Get<uint8_t>(c, kLogAt);
    double defaultArea = 0;
    // The default window has to come first, since the thresholds of the others are scaled by its
    // defaultArea.
    for (unsigned w = 0; w < kWindows; ++w) {
        Set(c, LevelField(k, kEnabled, w, 4), enabled[w]);
        sWindow& v = win[w];
        // The tile counts, tile sizes and edges of a disabled window are not written here, so
        // readers go by the enabled flag.
        if (!enabled[w]) {
            putWindow(c, k, w, v);
            continue;
        }
        // Each field is rounded by itself, so they need not add up: top 302.4 and bottom 777.6
        // become 302 and 778, but height 475.2 becomes 475.
        for (double* f : {&v.left, &v.top, &v.width, &v.height, &v.right, &v.bottom, &v.stepX, &v.stepY})
            *f = rounded(*f);
        if (w == kDefault) defaultArea = v.width * v.height;
        int32_t across = 0, down = 0;
        double tw = 0, th = 0, lefts[16] = {}, tops[16] = {};
        // createROI trims the steps to even numbers in place, so putWindow and threshold come
        // after it. Here w is at most 2, which keeps it inside the three-entry tables.
        createROI(width, height, v.left, v.top, 0, 0, v.right, v.bottom, kMostTilesAcross[w], kMostTilesDown[w],
                  &v.stepX, &v.stepY, &across, &down, &tw, &th, lefts, tops, log);
        putWindow(c, k, w, v);
        Set(c, LevelField(k, kTilesAcross, w, 4), across);
        Set(c, LevelField(k, kTilesDown, w, 4), down);
        Set(c, LevelField(k, kTileWidth, w), tw);
        Set(c, LevelField(k, kTileHeight, w), th);
        for (unsigned i = 0; i < 16; ++i) {
            Set(c, LevelField(k, kEdges) + kEdgeBlock * w + 8 * i, lefts[i]);
            Set(c, LevelField(k, kEdges) + kEdgeBlock * w + 128 + 8 * i, tops[i]);
        }
        const float t = threshold(c, channel, w, v, defaultArea);
        Set(c, LevelField(k, kThreshold, w, 4), t);
        if (!(log & 1)) continue;
        CLogger::Print(
            "BlurM: CH%d #%08d PyrLvl[%zu]UseLvl[%d]:%dx%d [%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f] - %s:%.2fx%.2f\n",
            channel, Get<uint32_t>(c, kFrameAt), static_cast<size_t>(k), levelUsed, width, height, v.left, v.top,
            v.right, v.bottom, v.width, v.height, v.stepX, v.stepY, kWindowNames[w], w < 3 ? kMostTilesAcross[w] : 0.0,
            w < 3 ? kMostTilesDown[w] : 0.0);
        CLogger::Print("BlurM: blurTh = %f (lux = %d)\n", static_cast<double>(t), Get<uint16_t>(c, kLuxAt));
        logTiles(c, k, w);
    }
}

}  // namespace

// Lays power-of-two tiles at steps that may be smaller, so neighbours can overlap. Steps of 211 x
// 158 for the default window of a 1920x1080 level become 210 x 158 with 256 x 256 tiles; the lefts
// are 409, 619, 829, 1039 and 1249, the tops 253, 411 and 569. The two unnamed arguments are
// ignored, and lefts and tops must each have room for 16 entries.
void createROI(double levelWidth, double levelHeight, double left, double top, double, double, double right,
               double bottom, double mostAcross, double mostDown, double* stepX, double* stepY, int32_t* tilesAcross,
               int32_t* tilesDown, double* tileWidth, double* tileHeight, double* lefts, double* tops, uint8_t log) {
    *stepX -= fmod(*stepX, 2);
    *stepY -= fmod(*stepY, 2);
    // Rounds the step up to a power of two: 210 gives 256, 64 stays 64, and 300 is capped at 256.
    // log2 of 0 is minus infinity and of a negative step NaN, and both fail the test for 1.0.
    auto tile = [](double step) {
        const double t = pow(2.0, ceil(log2(step)));
        return t >= 1.0 ? (t < kMaxTile ? t : kMaxTile) : 0.0;  // a step of 0 (or less) gives tiles of size 0
    };
    *tileWidth = tile(*stepX);
    *tileHeight = tile(*stepY);
    // Half of what the tile has over the step, which centres the tile on its step: (256 - 210) / 2
    // = 23. It is negative when the cap made the tile smaller than the step.
    const double padX = (*tileWidth - *stepX) * 0.5, padY = (*tileHeight - *stepY) * 0.5;
    auto edges = [](double from, double to, double step, double most, double* out) {
        int32_t n = 0;
        const int32_t limit = most < 16 ? static_cast<int32_t>(most) : 16;
        for (double x = trunc(from); x <= to && n < limit;) {
            out[n++] = x;
            x = trunc(x + step);
            if (step <= 0) break;  // one edge for a step of 0
        }
        return n;
    };
    *tilesAcross = edges(left - padX, right + padX, *stepX, mostAcross, lefts);
    *tilesDown = edges(top - padY, bottom + padY, *stepY, mostDown, tops);
    auto clamp = [](double* e, int32_t n, double size, double level) {
        for (int32_t i = 0; i < n; ++i) {
            // Moving an edge breaks the even spacing: with a 64-pixel tile on a 480-pixel level,
            // 430 becomes 416.
            if (e[i] < 0) e[i] = 0;
            if (e[i] + size > level) e[i] = level - size;
        }
    };
    clamp(lefts, *tilesAcross, *tileWidth, levelWidth);
    clamp(tops, *tilesDown, *tileHeight, levelHeight);
    if (!(log & 1)) return;
    CLogger::Print("BlurM: AFTile_subWinWidth = %f\n", *stepX);
    CLogger::Print("BlurM: AFTile_subWinHeight = %f\n", *stepY);
    CLogger::Print("BlurM: AFTile_subWinWidthNearestPow2 = %f\n", *tileWidth);
    CLogger::Print("BlurM: AFTile_subWinHeightNearestPow2 = %f\n", *tileHeight);
    CLogger::Print("BlurM: AFTile_superWidthPow2Adjust = %f\n", padX);
    CLogger::Print("BlurM: AFTile_superHeightPow2Adjust = %f\n", padY);
    const double spanX = *tilesAcross ? lefts[*tilesAcross - 1] + *tileWidth - lefts[0] + 1 : 0;
    const double spanY = *tilesDown ? tops[*tilesDown - 1] + *tileHeight - tops[0] + 1 : 0;
    CLogger::Print("BlurM: AFTile_superWidthAdjust = %f\n", spanX);
    CLogger::Print("BlurM: AFTile_superHeightAdjust = %f\n", spanY);
}

void Prepare(Context* c) {
    Set<uint32_t>(c, kVersionAt, 1);
    Set<uint32_t>(c, kSecondAt, 1);
    Set<int32_t>(c, kResultAt, -1);
    const uint16_t channel = Get<uint16_t>(c, kChannelAt);
    // The spacing is that of sBlurMOutput: frame number at +4, lens position at +8 and the three
    // wanted flags from +14, like 0x1550, 0x1554 and 0x155A there.
    Set(c, kCopiesAt, channel);
    Set(c, kCopiesAt + 4, Get<uint32_t>(c, kFrameAt));
    Set(c, kCopiesAt + 8, Get<uint16_t>(c, kLensAt));
    Set(c, kCopiesAt + 10, Get<uint16_t>(c, kLensUpdateAt));
    Set(c, kCopiesAt + 12, Get<uint16_t>(c, kLuxAt));
    Set(c, kCopiesAt + 14, Get<uint16_t>(c, kIsDefaultAt));
    Set(c, kCopiesAt + 16, Get<uint16_t>(c, kIsFDAt));
    Set(c, kCopiesAt + 18, Get<uint16_t>(c, kIsTTFAt));
    float area[kLevels];
    for (unsigned k = 0; k < kLevels; ++k) {
        const uint32_t desc = kDescriptorsAt + kDescriptorBytes * k;
        area[k] =
            static_cast<float>(Get<uint32_t>(c, desc + kDescWidth) * Get<uint32_t>(c, desc + kDescHeight)) / kAreaUnit;
    }
    // Levels of 1920x1080, 960x540 and 480x270 give 3.68, 0.92 and 0.23, so level 2. Starting from
    // 1280x720, the last has 57600 pixels, 0.10, so level 1. Level 0 is also the answer when no
    // level is big enough.
    const uint8_t used = area[0] < kAreaShare || area[1] < kAreaShare ? 0 : area[2] >= kAreaShare ? 2 : 1;
    Set(c, kLevelUsedAt, used);
    const sCoefficients k = coefficients(channel);
    Set(c, kSlopeAt, k.slope);
    Set(c, kInterceptAt, k.intercept);
    for (unsigned level = 0; level < kLevels; ++level) prepareLevel(c, level, channel, used);
}

}  // namespace BlurM
