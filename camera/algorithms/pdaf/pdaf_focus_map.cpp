// The channel's focus map: a dense grid of defocus cells over a window
// centred in the sensor window, measured one chunk of tile columns per
// frame in task slot 2 beside the region update, and held in the 4144-byte
// block that travels with every result.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/algorithms/pdaf/pdaf_channel.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "camera/algorithms/pdaf/pdaf_region.h"
#include "camera/algorithms/pdaf/pdaf_task_pool.h"
#include "framework/log/logger.h"

namespace PDAF {

using camera_bytes::Arg;
using camera_bytes::Put;
using PixelEngine::Task;
using PixelEngine::TaskPool;
using PixelEngine::TileResult;

namespace {

// Block layout (little-endian).
namespace fm {
// Cells start at byte 48, so a 4144-byte block has 4096 bytes left for them, which is 512 cells of
// 8 bytes. Crop and tiled rectangle are four 16-bit values; columns, rows and the subset are
// single bytes.
inline constexpr uint32_t kValid = 0, kFrameIndex = 4, kFocusPos = 8, kWindow = 10, kCrop = 14, kTiled = 22,
                          kTileSize = 30, kColumns = 34, kRows = 35, kSubset = 36, kDefocusScale = 40,
                          kDefocusGain = 44, kCells = 48, kCellBytes = 8;
}  // namespace fm

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// The overlap of two rectangles; empty (w or h not positive) when none.
Rect overlap(const Rect& a, const Rect& b) {
    // Two rectangles that miss each other give a negative size, not zero: x 0 w 10 against x 20 w
    // 5 yields x 20, w 10 - 20 = -10. The caller has to test w and h before using the result.
    const int32_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    return {x0, y0, min32(a.x + a.w, b.x + b.w) - x0, min32(a.y + a.h, b.y + b.h) - y0};
}

// Rounded half away from zero; a value past 32 bits is held there and one
// that is not a number (a host's tile result) reads 0.
int32_t roundAway(double v) {
    // NaN is the one value unequal to itself. The limits are tested before the cast because
    // converting an out-of-range double to int32_t is undefined. -2.5 becomes -3 and 2.5 becomes
    // 3.
    if (!(v == v)) return 0;
    v = v < 0 ? -floor(-v + 0.5) : floor(v + 0.5);
    return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

// Keeps the low 16 bits, so a negative offset wraps: -1 is stored as 65535.
uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }

// Packs one tile result into 8 bytes, saturating where the field is narrower than its source.
// Weight and count are divided rounding up, so a small non-zero value does not turn into 0: weight
// 1 gives 1, 65 gives 2, and count 9 gives 2.
void cell(const TileResult& r, float scale, uint8_t* out) {
    const int32_t d = roundAway(static_cast<double>(r.defocus) * scale);
    Put<int16_t>(out, 0, static_cast<int16_t>(d < -32768 ? -32768 : d > 32767 ? 32767 : d));
    // Widened to 64 bits so that adding 63 to a weight near the 32-bit limit cannot overflow.
    const int64_t w = static_cast<int32_t>(r.weight);
    out[2] = static_cast<uint8_t>(w < 0 ? 0 : (w + 63) / 64 > 255 ? 255 : (w + 63) / 64);
    const uint64_t n = (uint64_t{r.count} + 7) / 8;
    out[3] = static_cast<uint8_t>(n > 255 ? 255 : n);
    out[4] = (r.flags & PixelEngine::VALID) ? 1 : 0;
    out[5] = (r.flags & PixelEngine::NO_TEXTURE) ? 1 : 0;
    out[6] = static_cast<uint8_t>(r.flags >> 6 & 3);
    const float e = r.gainError * 800.0f + 0.5f;
    // Written as !(e > 0) so that a NaN error falls into the 0 case instead of reaching the cast.
    // An error of 0.1 gives 80.5 and is stored as 80.
    out[7] = static_cast<uint8_t>(!(e > 0) ? 0 : e >= 255 ? 255 : static_cast<int32_t>(e));
}

void subsetLine(size_t ch, const char* tag, long long frame, const Rect& tiled, const Vector2& tiles,
                const Vector2& size, const Rect& sub, const Rect& subTiles) {
    CLogger::Print(
        "PDAF:CH%zu %-10s #%08lld [%04dx%04d @ (%04d, %04d) : %02dx%02d, %03dx%03d px] [SUB %04dx%04d @ "
        "(%04d, %04d) : %02dx%02d @ (%02d, %02d)]\n",
        ch, tag, frame, tiled.w, tiled.h, tiled.x, tiled.y, tiles.x, tiles.y, size.x, size.y, sub.w, sub.h, sub.x,
        sub.y, subTiles.w, subTiles.h, subTiles.x, subTiles.y);
}

}  // namespace

void Channel::clearFocusMap() {
    // The valid byte doubles as a dirty flag: processDoneFocusMap sets it whenever it writes the
    // block, so a zero byte means there is nothing to wipe.
    if (mFocusMap[fm::kValid]) memset(mFocusMap, 0, sizeof mFocusMap);
}

// Starts at most one chunk per call. It returns 1 when process() did not complete the task, and 0
// when the chunk was stored or no run was started.
int Channel::processFocusMap(const FrameInfo& F, unsigned mode, CBuffer** inputs, TaskPool& pool) {
    if (!mSensor.descr) {
        mFocusMapActive = 0;
        clearFocusMap();
        return 0;
    }
    const FocusTuning& T = tuning();
    const FocusTuning::FocusMap& M = T.focusMap;
    const Rect& data = F.afe.dataRect;
    const bool requested = F.focusMapRequest != 0 && M.width > 0 && M.height > 0 && data.w > 0;
    // processDoneFocusMap reads this flag again, so a chunk that finishes after the request was
    // dropped clears the map instead of filling it.
    mFocusMapActive = requested && data.h > 0;
    if (!mFocusMapActive) {
        clearFocusMap();
        return 0;
    }
    // While an earlier chunk still holds the slot, or the row phase mode differs from the tuned
    // one, the frame is skipped and the cells gathered so far stay as they are.
    if (mTasks[kSlotFocusMap] || F.afe.rowPhaseMode != static_cast<uint32_t>(M.afeMode)) return 0;
    const Rect& W = mSensor.window;
    const Rect centred = {W.x + (W.w - M.width) / 2, W.y + (W.h - M.height) / 2, M.width, M.height};
    Rect mapRect = overlap(centred, data);
    // Replaces a negative overlap by an empty rectangle, so GetTiling is not handed a negative
    // size.
    if (mapRect.w <= 0 || mapRect.h <= 0) mapRect = {centred.x, centred.y, 0, 0};
    Rect tiled;
    Vector2 tiles, size;
    const int maxTiles = focusMapMaxTiles >= 1 && focusMapMaxTiles <= kMaxGridTiles ? focusMapMaxTiles : kMaxGridTiles;
    if (GetTiling(mSensor, T, data, mapRect, maxTiles, tiled, tiles, size) || tiles.x * tiles.y < 1) return 0;
    // A positive override is used as given, 0 is raised to 1, and a negative one selects the
    // tuning default.
    const int workload = focusMapMaxWorkload > 0    ? focusMapMaxWorkload
                         : focusMapMaxWorkload == 0 ? 1
                                                    : M.workloadDefault;
    int first = 0;
    Vector2 chunk = {};
    // The cursor is advanced on a copy and stored back once a task has been obtained. An oversized
    // chunk or an empty pool therefore leaves the position unchanged, and the next frame tries the
    // same columns.
    int cursor = mFocusMapCursor;
    GetNextChunk(T.engine, tiles, workload, cursor, first, chunk);
    // A chunk is one engine run: at most the 128 tiles an update holds.
    if (chunk.x < 1 || chunk.y < 1 || chunk.x * chunk.y > static_cast<int32_t>(PixelEngine::ctx::kMaxTiles)) {
        if (logging & 2)
            CLogger::Print("PDAF:CH%d %-10s #%08lld (skip, a chunk of %d x %d tiles)\n", F.channel, "FOCUSMAP",
                           static_cast<long long>(F.frame), chunk.x, chunk.y);
        return 0;
    }
    Task* task = pool.getTask(F.channel, F.frame);
    if (!task) return 0;
    mFocusMapCursor = cursor;
    const int32_t cx = first, cy = 0;
    const int32_t x = tiled.x + cx * size.x, y = tiled.y + cy * size.y;
    // The last tiles may reach past the tiled area, so the chunk is clipped to it. With tiled x
    // 100 and w 1000, 64-pixel tiles, first 12 and 4 columns: x is 868, the unclipped edge 1124,
    // the clipped edge 1100, and the width 232.
    const int32_t right = min32(x + chunk.x * size.x, tiled.x + tiled.w),
                  bottom = min32(y + chunk.y * size.y, tiled.y + tiled.h);
    Rect sensorRect = {x, y, right - x, bottom - y};
    if (sensorRect.w <= 0 || sensorRect.h <= 0) sensorRect.w = sensorRect.h = 0;
    if (logging & (1u << 9))
        subsetLine(mIndex, "FOCUSMAP-", static_cast<long long>(F.frame), tiled, tiles, size, sensorRect,
                   {cx, cy, chunk.x, chunk.y});
    // From here the slot is taken, so each exit that leaves no run outstanding has to release it;
    // otherwise the check at the top would skip the frames that follow.
    mTasks[kSlotFocusMap] = task;
    uint8_t* u = task->getUpdate(true);
    memset(u, 0, update::kBytes);
    // Negative overrides mean unset, here and for the merge method, and leave the choice to the
    // tuning.
    const bool correlation = focusMapCorrEnable >= 0 ? focusMapCorrEnable != 0 : M.corrDefault != 0;
    const uint8_t merge = focusMapMergeMethod >= 0 ? static_cast<uint8_t>(focusMapMergeMethod) : M.mergeDefault;
    const Geometry g = {-1, tiled, size, tiles, {cx, cy, chunk.x, chunk.y}, sensorRect, ROI_DEFAULT, merge};
    if (!setupUpdate(u, F, mode, g, correlation)) {
        task->reset();
        clearSlot(kSlotFocusMap);
        return 0;
    }
    if (!task->process(mode, inputs)) {
        // A task that is not idle is still running and keeps the slot until its completion is
        // handled.
        if (task->state() == Task::IDLE) clearSlot(kSlotFocusMap);  // a failed blocking run: nothing stored
        return 1;
    }
    // The run completed inside process(), so its results are stored at once. This must come before
    // reset(), while the update record still belongs to this run.
    processDoneFocusMap(task->getUpdate(true));
    task->setState(Task::FINALIZED);
    task->reset();
    clearSlot(kSlotFocusMap);
    return 0;
}

// Merges one finished chunk into the map. Cells outside the chunk keep their earlier measurements,
// corrected for lens movement, so the grid fills up over several frames.
void Channel::processDoneFocusMap(const uint8_t* u) {
    if (!u || !mSensor.descr || !mFocusMapActive) {
        clearFocusMap();
        return;
    }
    const uint8_t* c = u + update::kContext;
    const float gain = Arg<float>(c, PixelEngine::ctx::kDefocusGain);
    // A gain of 0, or none the host left readable, stores defocus x 256.
    const float O = gain != 0 && isfinite(256.0f / gain) ? 256.0f / gain : 256.0f;
    const Vector2 regionTiles = {Arg<int32_t>(u, update::kRegionTiles), Arg<int32_t>(u, update::kRegionTiles + 4)};
    // Negative dimensions count as 0 and the product is taken in 64 bits, so n stays between 0 and
    // the block's capacity.
    const int64_t all = int64_t{regionTiles.x > 0 ? regionTiles.x : 0} * (regionTiles.y > 0 ? regionTiles.y : 0);
    const int32_t n = static_cast<int32_t>(all < kFocusMapCells ? all : kFocusMapCells);
    FrameInfo F;
    // The frame data comes from the update record, so the header describes the frame the chunk was
    // measured on, even if newer frames have arrived since.
    memcpy(&F, u + update::kFrameInfo, sizeof F);
    uint8_t* cells = mFocusMap + fm::kCells;
    if (mFocusMap[fm::kValid]) {
        // Wipes what lies beyond the present grid, so a grid that shrank leaves no old cells
        // behind it.
        memset(cells + fm::kCellBytes * n, 0, fm::kCellBytes * (kFocusMapCells - n));
        // The old position has to be read before the header is rewritten below, and the shift has
        // to precede the new cells, which are already relative to the new position. Moving from
        // 500 to 510 at factor 256 subtracts 2560, so a cell of 5120 (20 units) becomes 2560 (10
        // units).
        const uint16_t old = Arg<uint16_t>(mFocusMap, fm::kFocusPos);
        if (F.focusPos != old && n > 0) {
            // Old cells stay relative to the new lens position.
            const int16_t s = static_cast<int16_t>(roundAway(O * (static_cast<double>(F.focusPos) - old)));
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* p = cells + fm::kCellBytes * i;
                Put<int16_t>(p, 0, static_cast<int16_t>(Arg<int16_t>(p, 0) - s));
            }
        }
    } else {
        memset(cells, 0, fm::kCellBytes * kFocusMapCells);
    }
    Rect local, global;
    GetValidUpdateSubset(u, regionTiles, local, global);
    const Rect& W = mSensor.window;
    const Rect tiled = Arg<Rect>(u, update::kRegionRect);
    const Vector2 size = {Arg<int32_t>(u, update::kTileSize), Arg<int32_t>(u, update::kTileSize + 4)};
    mFocusMap[fm::kValid] = 1;
    Put<uint32_t>(mFocusMap, fm::kFrameIndex, F.frameIndex);
    Put<uint16_t>(mFocusMap, fm::kFocusPos, F.focusPos);
    Put<uint16_t>(mFocusMap, fm::kWindow, u16(W.w));
    Put<uint16_t>(mFocusMap, fm::kWindow + 2, u16(W.h));
    // Crop and tiled area are stored relative to the sensor window's origin, not in absolute
    // sensor coordinates.
    const int32_t crop[4] = {F.crop.x - W.x, F.crop.y - W.y, F.crop.w, F.crop.h};
    const int32_t tile[4] = {tiled.x - W.x, tiled.y - W.y, tiled.w, tiled.h};
    for (int i = 0; i < 4; ++i) {
        Put<uint16_t>(mFocusMap, fm::kCrop + 2 * i, u16(crop[i]));
        Put<uint16_t>(mFocusMap, fm::kTiled + 2 * i, u16(tile[i]));
    }
    Put<uint16_t>(mFocusMap, fm::kTileSize, u16(size.x));
    Put<uint16_t>(mFocusMap, fm::kTileSize + 2, u16(size.y));
    mFocusMap[fm::kColumns] = static_cast<uint8_t>(regionTiles.x);
    mFocusMap[fm::kRows] = static_cast<uint8_t>(regionTiles.y);
    // Tells a reader which cells this chunk refreshed, in grid tiles; the others date from earlier
    // chunks.
    const int32_t sub[4] = {global.x, global.y, global.w, global.h};
    for (int i = 0; i < 4; ++i) mFocusMap[fm::kSubset + i] = static_cast<uint8_t>(sub[i]);
    Put<float>(mFocusMap, fm::kDefocusScale, Arg<float>(c, PixelEngine::ctx::kDefocusScale));
    Put<float>(mFocusMap, fm::kDefocusGain, gain);
    const int32_t cw = Arg<int32_t>(u, update::kTiles + 8);
    const uint8_t* results = c + PixelEngine::ctx::kOutput + PixelEngine::out::kTiles;
    for (int32_t r = 0; r < local.h; ++r)
        for (int32_t k = 0; k < local.w; ++k) {
            // Results are packed in rows of the chunk's width, cells in rows of the whole grid.
            // With a chunk 4 wide, a grid 16 wide, local x 1 and global x 13, the second row's
            // first tile goes from index 5 to index 29.
            const int64_t from = int64_t{local.x} + k + int64_t{cw} * (local.y + r);
            const int64_t to = int64_t{global.x} + k + int64_t{regionTiles.x} * (global.y + r);
            // Both indices are checked because they derive from the update record; a tile that
            // falls outside either array is left out.
            if (from < 0 || from >= PixelEngine::ctx::kMaxTiles || to < 0 || to >= n) continue;
            TileResult t;
            memcpy(&t, results + sizeof(TileResult) * from, sizeof t);
            cell(t, O, cells + fm::kCellBytes * to);
        }
    if (!(logging & (1u << 9 | 1u << 11))) return;
    const long long frame = static_cast<long long>(F.frame);
    // These rectangles are relative to the window, whereas the FOCUSMAP- line printed before the
    // run uses absolute sensor coordinates.
    subsetLine(mIndex, "FOCUSMAP", frame, {tile[0], tile[1], tile[2], tile[3]}, regionTiles, size,
               {tile[0] + size.x * global.x, tile[1] + size.y * global.y, size.x * global.w, size.y * global.h},
               global);
    if (!(logging & (1u << 11))) return;
    CLogger::Print("PDAF:CH%zu %-10s #%08lld focusPos=%d\n", static_cast<size_t>(mIndex), "FOCUSMAP", frame,
                   F.focusPos);
    // Prints four cells to a line, led by the index of the first. Dividing by the factor turns the
    // stored number back into defocus units; the valid byte and the two flag bits follow it.
    for (int32_t i = 0; i < n; i += 4) {
        char line[160];
        int at = 0;
        for (int32_t j = i; j < n && j < i + 4; ++j) {
            const uint8_t* p = cells + fm::kCellBytes * j;
            at += snprintf(line + at, sizeof line - at, "%s%+8.2f:%d:%d", j == i ? "" : ",", Arg<int16_t>(p, 0) / O,
                           p[4], p[6]);
        }
        CLogger::Print("PDAF:CH%zu %-10s #%08lld %03d:%s\n", static_cast<size_t>(mIndex), "FOCUSMAP", frame, i, line);
    }
}

}  // namespace PDAF
