/*
 * Scores how differently two cameras see the part of the scene they share. While the filter is
 * enabled, BufferProcessor turns a buffer group into an sFodFrame and hands it to Frame, which
 * refreshes the channel's window, reduces the tiles to 4x4 maps and keeps them in that camera's
 * slot. The first frame of a pair is only stored; a second one from the other camera leads to the
 * exposure check, OcclusionDetection, Score and Post. WindowUpdate has to run before Reduce,
 * because the channel-0 reduction is laid out by the stored windows.
 */
#include "camera/algorithms/occlusion/fod.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/occlusion/fod_frame.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kCmdSource = "filters/Algorithm/FingerOcclusionDetection/FODCmd";
constexpr uint32_t kFrameKind = 2;
constexpr sFloatRect kUnit = {0, 0, 1, 1};
// The window service's domains: the raw frame, the scaled statistics, the
// statistics' own raster.
constexpr uint32_t kRawDomain = 0, kScaledStatsDomain = 1, kStatsDomain = 2;
constexpr uint8_t kMaxBinShift = 15;
constexpr int kCells = FOD::kMap * FOD::kMap;

// Puts a 16-bit value on a log scale of about the same range: 0 gives about 0 and 65535 about
// 65535, with small values spread wider than large ones. The floor of 0.0015 keeps zero and
// negative arguments away from log2.
float logScale(float v) {
    const float scaled = (v + 10000.0f) * (1.0f / 65536.0f);
    return static_cast<float>(log2(fmax(static_cast<double>(scaled), 0.0015)) * 22465.6520106863 + 60933.0);
}

double maxDiff(float* const a[3], float* const b[3], int i, int j) {
    double m = 0;
    for (int c = 0; c < 3; ++c) m = fmax(m, fabs(static_cast<double>(a[c][i]) - b[c][j]));
    return m;
}

// Truncated to an unsigned integer, saturated (NaN as 0).
uint32_t unsignedOf(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The weight source index i gives to output cell l of bounds b.
double weight(int i, const double* b, int l) {
    // Source i covers i to i + 1, and the result is the part of it inside the cell. With bounds 0,
    // 1.5 and 3, source 1 gives 0.5 to cell 0 and 0.5 to cell 1. This needs cells at least one
    // source value wide, which Resize2 checks.
    if (i < static_cast<int>(b[l]) || i > static_cast<int>(b[l + 1])) return 0;
    return b[l] > i ? (i + 1) - b[l] : fmin(1.0, b[l + 1] - i);
}

}  // namespace

FOD::FOD(const char* name, CObject* parent, int priority, unsigned long channels)
    : CMultiFilter(name, parent, priority, channels, 1, 1, channels, 1, 1, 1),
      mWindows(static_cast<sFloatRect*>(_ruzCalloc(channels ? channels : 1, sizeof(sFloatRect)))),
      mEnable(0),
      mPending(false),
      mPendingCamera(kNoCamera),
      mResetFrame(0),
      mLastScore(0),
      mLastScore255(0),
      mResult(0),
      mRatio(kDefaultRatio),
      mCameras{},
      mTileValues(static_cast<uint16_t*>(_ruzCalloc(kMaxTiles * fod::kValuesPerTile, sizeof(uint16_t)))) {
    for (unsigned long i = 0; mWindows && i < channels; ++i) mWindows[i] = kUnit;
    Spawn(2048, 0, nullptr, true);
}

FOD::~FOD() {
    _ruzFree(mTileValues);
    _ruzFree(mWindows);
}

int FOD::Enable(bool on) {
    // CmdProcessor takes the switch from byte 1 and does not look at byte 0.
    const uint8_t payload[2] = {1, static_cast<uint8_t>(on)};
    return Command(0, payload, sizeof payload, -1);
}

int FOD::EnableGet(bool* on) {
    sCIOObjectCmd cmd{};
    const uint8_t payload[2] = {1, 0};
    if (!cmd.msg.SetCmd(0, 1, sizeof payload, payload)) return -1;
    const int r = Cmd(&cmd, -1);
    // The answer is read from byte 1, where CmdProcessor puts it; *on keeps its value when the
    // command fails.
    if (r == 0 && on) *on = static_cast<const uint8_t*>(cmd.msg.CmdPayload())[1] != 0;
    return r;
}

int FOD::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    if ((opcode == 0 || opcode == 1) && (!p || length < 2)) return 0;  // nothing to read or answer in
    if (opcode == 0) mEnable = p[1];
    else if (opcode == 1) p[1] = mEnable;
    else if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kCmdSource, "unsupported command=%ld\n", static_cast<long>(opcode));
    return 0;
}

void FOD::ChannelStopped(unsigned long ch) {
    // Channel 0's mapping reads the windows of channels 0 and 1, so a stopped channel goes back to
    // the whole frame instead of leaving its last window in use.
    if (mWindows && ch < mChannelCount) mWindows[ch] = kUnit;
    CIOObject::ChannelStopped(ch);
}

void FOD::Post(unsigned long ch, int32_t score255, float score, uint8_t result) {
    const unsigned long out = OutputIndexGet(ch, 0, FOD_OUTPUT_RESULT);
    if (!OutputPipe(out)) return;
    const sFodResult r{score255, score, result, {}};
    ruzMsg msg{};
    msg.SetData(0, sizeof r, &r);
    Deliver(out, &msg, 0);
}

void FOD::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    const unsigned long ch = InputChannelGet(input);
    sFodFrame f{};
    const bool ours = input == InputIndexGet(ch, 0, 0) && ch < mChannelCount;
    if (!ours || !mEnable) {
        // A disabled filter still answers with score 0 and result 0, which differs from the result
        // 1 that Frame posts.
        if (ch < mChannelCount) Post(ch, 0, 0.0f, 0);
    } else if (fod::FrameRead(count, buffers, &f, mTileValues)) {
        Frame(ch, f);
    } else {
        CLogger::Print("FOD: CH%lu frame without readable statistics, skipped\n", ch);
    }
    // Releasing here covers all the paths above. Frame holds on to nothing in the buffers: f.tiles
    // points into mTileValues, and Reduce copies the values into the camera's planes.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// The statistics' window in the raw frame, normalised: scaled back out of
// the statistics' binning (and pre-scale), mapped into the raw domain by
// the window service for the frame. Without the service, or for a window
// that cannot be scaled back or that maps to nothing, the window is the
// whole frame: the corners divide by its size.
void FOD::WindowUpdate(unsigned long ch, const sFodFrame& f) {
    if (!mWindows || ch >= mChannelCount) return;
    mWindows[ch] = kUnit;
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw || f.binShiftX > kMaxBinShift || f.binShiftY > kMaxBinShift) return;
    // A shift of 1 gives 0.5, so dividing by it turns x = 100 into 200. With scaled statistics and
    // a scaleX of 32768 (0.5) the divisor is 0.25 and x becomes 400.
    const float bx = ldexpf(1.0f, -f.binShiftX), by = ldexpf(1.0f, -f.binShiftY);
    const float sx = f.scaledStats ? (static_cast<float>(f.scaleX) / 65536.0f) * bx : bx;
    const float sy = f.scaledStats ? (static_cast<float>(f.scaleY) / 65536.0f) * by : by;
    if (!(sx > 0) || !(sy > 0)) return;
    const CProcWindowService::sRect in = {
        unsignedOf(static_cast<double>(f.x / sx) + 0.5), unsignedOf(static_cast<double>(f.y / sy) + 0.5),
        unsignedOf(static_cast<double>(f.width / sx) + 0.5), unsignedOf(static_cast<double>(f.height / sy) + 0.5)};
    CProcWindowService::sRect raw = {};
    const uint32_t domain = f.scaledStats ? kScaledStatsDomain : kStatsDomain;
    if (pw->MapAbsoluteRect(f.channelIndex, domain, kRawDomain, &in, &raw, f.frameId, false, true, true) != 0) return;
    CProcWindowService::sFloatRect n = {};
    if (pw->NormalizeRawRect(f.channelIndex, &raw, &n, f.frameId) != 0 || !(n.width > 0) || !(n.height > 0)) return;
    mWindows[ch] = {n.x, n.y, n.width, n.height};
}

void FOD::ClearMaps() {
    for (sCamera& c : mCameras) memset(c.maps, 0, sizeof c.maps);
}

// Splits the interleaved tiles into four planes, averages each over the shared rectangle into a
// 4x4 map and puts that on the log scale. If the grid does not fit or Resize2 refuses the
// rectangle, the maps come out flat, near 0.
void FOD::Reduce(sCamera& cam, const sFodFrame& f, bool channel0) {
    const uint32_t tilesX = f.tileWidth ? f.width / f.tileWidth : 0;
    const uint32_t tilesY = f.tileHeight ? f.height / f.tileHeight : 0;
    uint32_t tiles = f.valuesPerTile ? static_cast<uint16_t>((f.tileBytes / f.valuesPerTile) / 2) : 0;
    if (tiles > kMaxTiles) tiles = kMaxTiles;
    const uint32_t stride = f.valuesPerTile < 4 ? 4 : f.valuesPerTile;
    if (!f.tiles || f.valuesPerTile < 4) tiles = 0;
    for (uint32_t i = 0; i < tiles && (i + 1) * stride * 2 <= f.tileBytes; ++i)
        for (int v = 0; v < 4; ++v) {
            uint16_t value;
            memcpy(&value, f.tiles + 2 * (i * stride + v), sizeof value);
            cam.planes[v][i] = value;
        }
    // The corners are x, y pairs in the order top left, top right, bottom left, bottom right.
    float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    if (channel0 && mWindows && mChannelCount > 1) {
        const sFloatRect &r0 = mWindows[0], &r1 = mWindows[1];
        // Window 1 is shrunk by u about the centre of the channel-0 frame, then expressed relative
        // to window 0. With u = 0.5 and both windows whole, ax is 0.25 and cx 0.75, the middle
        // half. The divisions rely on WindowUpdate storing no window of zero size.
        const double u = f.fovScale;
        const float ax = static_cast<float>((1 - u) * 0.5 + u * r1.x),
                    ay = static_cast<float>((1 - u) * 0.5 + u * r1.y);
        const float bx = (ax - r0.x) / r0.w, by = (ay - r0.y) / r0.h;
        const float cx = (static_cast<float>(u) * r1.w + ax - r0.x) / r0.w;
        const float cy = (static_cast<float>(u) * r1.h + ay - r0.y) / r0.h;
        const float c[8] = {bx, by, cx, by, bx, cy, cx, cy};
        memcpy(corners, c, sizeof c);
    }
    // Resize2 adds into its output, so the previous frame's maps must be cleared first.
    memset(cam.maps, 0, sizeof cam.maps);
    // The grid must fit the planes: more tiles than were delivered is no grid.
    const bool grid = tilesX * tilesY <= tiles;
    for (int v = 0; v < 4; ++v) {
        float k[8];
        memcpy(k, corners, sizeof k);
        if (grid)
            Resize2(cam.planes[v], static_cast<int>(tilesX), static_cast<int>(tilesY), kMap, kMap, cam.maps[v], k);
        for (float& m : cam.maps[v]) m = logScale(m);
    }
}

bool FOD::Frame(unsigned long ch, const sFodFrame& f) {
    // Frames numbered up to mResetFrame are ignored; it starts at 0, so number 0 is ignored as
    // well.
    const uint32_t number = f.frameWord & 0xFFFFFF;
    if (((f.frameWord >> 24) & 0xF) != kFrameKind || static_cast<int32_t>(number) <= static_cast<int32_t>(mResetFrame))
        return false;
    WindowUpdate(ch, f);
    const bool channel0 = f.channelIndex == 0;
    sCamera& cam = mCameras[channel0 ? 0 : 1];
    Reduce(cam, f, channel0);
    // Widened before multiplying, since the product of three 16-bit gains can take 48 bits.
    cam.exposure = static_cast<double>(uint64_t{f.gains[0]} * f.gains[1] * f.gains[2]);
    cam.factor = f.exposureFactor;
    // Either camera may come first; its maps and exposure wait in its slot for the next accepted
    // frame.
    if (!mPending) {
        mPending = true;
        mPendingCamera = f.cameraId;
        return false;
    }
    if (mPendingCamera == f.cameraId) {
        // If camera 0 delivers 10 and then 11, 11 becomes the reset frame: camera 1's own 11 is
        // then ignored, and 12 can open a new pair.
        mResetFrame = number;  // two of one camera: start the pair again after this one
        ClearMaps();
        Post(ch, 0, 0.0f, 1);
    } else {
        const sCamera &a = mCameras[0], &b = mCameras[1];
        // Read once, because another task may change the ratio between the two uses below.
        const double expected = mRatio;
        const double ratio =
            (b.exposure * static_cast<double>(b.factor)) / (a.exposure * static_cast<double>(a.factor)) - expected;
        uint32_t u = 0;
        // The measured exposure ratio must lie within 3 % of the expected one, so for 2.8286
        // between about 2.744 and 2.913. A zero exposure in slot 0 gives infinity or NaN, which
        // fails the test, and the pair scores 0.
        bool compared = fabs(ratio) / expected * 100 < 3;
        if (compared) {
            sCamera& x = mCameras[0];
            sCamera& y = mCameras[1];
            // The comparison overwrites both cameras' maps; Reduce builds them anew for each
            // accepted frame.
            u = OcclusionDetection(x.maps[0], x.maps[1], x.maps[2], x.maps[3], y.maps[0], y.maps[1], y.maps[2],
                                   y.maps[3], kMap, kMap);
        }
        const float score = compared ? Score(u) : 0.0f;
        mLastScore = score;
        mLastScore255 = static_cast<uint8_t>(static_cast<int>(score * 255.0));
        mResult = 1;
        Post(ch, mLastScore255, score, 1);
    }
    // The second frame closes the pair either way and does not count as the first of the next.
    mPending = false;
    mPendingCamera = kNoCamera;
    return true;
}

float FOD::Score(uint32_t u) {
    // Two straight lines that meet at q = 0.6, where both give about 0.826. The score is 0 up to a
    // u of about 3545 and 1 from about 15290; a u of 8000 gives q = 0.5 and a score of about
    // 0.608.
    const double q = static_cast<float>(u / 16000.0);
    const double p = q < 0.6 ? q * 2.183 - 0.4836 : q * 0.4887 + 0.533;
    return static_cast<float>(fmax(0.0, fmin(1.0, p)));
}

// The caller must zero dst, as the cells are summed into it. A return of 0 leaves dst untouched,
// though the corners may already have been clamped.
int FOD::Resize2(const float* src, int srcW, int srcH, int outRows, int outCols, float* dst, float* k) {
    // NaN fails both comparisons and is not equal to itself, so it becomes 0.
    for (int i = 0; i < 8; ++i) k[i] = k[i] < 0 ? 0 : k[i] > 1 ? 1 : (k[i] == k[i] ? k[i] : 0);
    if (fabsf(k[0] - k[4]) > 1e-5f || fabsf(k[2] - k[6]) > 1e-5f || fabsf(k[1] - k[3]) > 1e-5f ||
        fabsf(k[5] - k[7]) > 1e-5f)
        return 0;
    // The output limit of 16 cells a side matches the 17 bounds that xb and yb can hold.
    if (srcW <= 0 || srcH <= 0 || outRows <= 0 || outCols <= 0 || outRows > kMap * 4 || outCols > kMap * 4) return 0;
    // Cell size in source values: 32 tiles over the full width make 4 cells of 8. A reversed
    // rectangle gives a negative size and is refused too.
    const double cw = srcW * ((k[2] - k[0]) / outCols), ch = srcH * ((k[5] - k[1]) / outRows);
    if (cw < 1 || ch < 1) return 0;
    double xb[kMap * 4 + 1], yb[kMap * 4 + 1];
    xb[0] = k[0] * srcW;
    yb[0] = k[1] * srcH;
    for (int i = 1; i <= outCols; ++i) xb[i] = xb[i - 1] + cw;
    for (int i = 1; i <= outRows; ++i) yb[i] = yb[i - 1] + ch;
    // The last bound can equal srcH, as it does for a whole plane, so the index is held to the
    // last row.
    const int lastRow = static_cast<int>(yb[outRows]) < srcH - 1 ? static_cast<int>(yb[outRows]) : srcH - 1;
    const int lastCol = static_cast<int>(xb[outCols]) < srcW - 1 ? static_cast<int>(xb[outCols]) : srcW - 1;
    for (int i = static_cast<int>(yb[0]); i <= lastRow; ++i)
        for (int l = 0; l < outRows; ++l) {
            const double wr = weight(i, yb, l);
            if (wr < 1e-5) continue;
            for (int j = static_cast<int>(xb[0]); j <= lastCol; ++j)
                for (int c = 0; c < outCols; ++c) {
                    const double wc = weight(j, xb, c);
                    if (wc >= 1e-5) dst[l * outCols + c] += static_cast<float>((wr * wc) * src[i * srcW + j]);
                }
        }
    // The weights within a cell add up to about cw * ch, which makes the sum a mean.
    const float norm = static_cast<float>(1.0 / (cw * ch));
    for (int i = 0; i < outRows * outCols; ++i) dst[i] *= norm;
    return 1;
}

// Weights the first three maps by the fourth, lets a cell of b take the one above it where that
// matches a better, removes each map's mean, and returns the larger of the mean remaining
// difference and 0.4 times the largest mean offset. The shift pass runs from the last cell upwards
// so that it reads cells not yet replaced; the top row stays as it is.
uint32_t FOD::OcclusionDetection(float* a0, float* a1, float* a2, float* a3, float* b0, float* b1, float* b2, float* b3,
                                 int w, int h) {
    if (!a0 || !a1 || !a2 || !a3 || !b0 || !b1 || !b2 || !b3 || w <= 0 || h <= 0) return 0;
    const int n = w * h;
    float* const a[3] = {a0, a1, a2};
    float* const b[3] = {b0, b1, b2};
    for (int i = 0; i < n; ++i) {
        // The gain falls from 4 where the fourth map is 0 to about 1 where it is 65535, lifting
        // dark cells.
        const float fa = static_cast<float>(4.0 / (static_cast<double>(a3[i] * 3 * (1.0f / 65536.0f)) + 1.0));
        const float fb = static_cast<float>(4.0 / (static_cast<double>(b3[i] * 3 * (1.0f / 65536.0f)) + 1.0));
        for (int c = 0; c < 3; ++c) {
            a[c][i] *= fa;
            b[c][i] *= fb;
        }
    }
    // A one-row shift between the cameras is tolerated.
    for (int p = n - 1; p >= w; --p)
        if (maxDiff(a, b, p, p - w) < maxDiff(a, b, p, p))
            for (int c = 0; c < 3; ++c) b[c][p] = b[c][p - w];
    // Removing the means below would hide a uniform offset between the cameras, so the largest one
    // is kept here.
    double d = 0;
    for (int c = 0; c < 3; ++c) {
        float ma = 0, mb = 0;
        for (int i = 0; i < n; ++i) {
            ma += a[c][i];
            mb += b[c][i];
        }
        ma /= static_cast<float>(n);
        mb /= static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            a[c][i] -= ma;
            b[c][i] -= mb;
        }
        d = fmax(d, fabs(static_cast<double>(ma) - mb));
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += unsignedOf(maxDiff(a, b, i, i));
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    // With a mean of 6000 and d = 20000, 0.4 * d wins and 8000 is returned.
    return unsignedOf(mean > 0.4 * d ? mean : 0.4 * d);
}
