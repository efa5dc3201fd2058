// The blur metric's output of a frame (sBlurMOutput, 5,472 bytes, the
// output block of the blur-metric context): the tile scores, then a copy of
// the context's level geometry, the level used and the copies of the
// frame's data. Little-endian; read and written through memcpy.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/le_bytes.h"

struct sBlurMOutput {
    static constexpr uint32_t kBytes = 5472;
    static constexpr unsigned kLevels = 3, kWindows = 4, kTiles = 16, kMetrics = 4;
    // The tile scores: tile t, metric m, window w.
    static constexpr uint32_t kScores = 0x0000;
    // The geometry copy (context offset 0xA0 at 0x400): level k's record.
    static constexpr uint32_t kGeometry = 0x400, kLevelRecord = 1472;
    static constexpr uint32_t kTilesAcross = 0x140, kTilesDown = 0x150;       // i32[4] in a level record
    static constexpr uint32_t kMostAcross = 0x100, kMostDown = 0x120;         // f64[4]
    static constexpr uint32_t kWindowEnabled = 0x5A0;                         // u32[4]
    static constexpr uint32_t kLevelUsed = 0x1540;                            // u8
    static constexpr uint32_t kFrameNumber = 0x1550, kLensPosition = 0x1554;  // u32, u16
    static constexpr uint32_t kWanted = 0x155A;                               // u16[3]: default, face, tap

    uint8_t bytes[kBytes];

    uint8_t LevelUsed() const { return bytes[kLevelUsed]; }
    uint16_t LensPosition() const { return Get<uint16_t>(kLensPosition); }
    uint32_t FrameNumber() const { return Get<uint32_t>(kFrameNumber); }
    // Whether window w (0..2) was wanted for the frame.
    bool Wanted(unsigned w) const { return w < 3 && Get<uint16_t>(kWanted + 2 * w) != 0; }
    uint32_t Enabled(unsigned level, unsigned w) const { return Get<uint32_t>(Level(level, kWindowEnabled + 4 * w)); }
    int32_t TilesAcross(unsigned level, unsigned w) const { return Get<int32_t>(Level(level, kTilesAcross + 4 * w)); }
    int32_t TilesDown(unsigned level, unsigned w) const { return Get<int32_t>(Level(level, kTilesDown + 4 * w)); }
    float Score(unsigned tile, unsigned metric, unsigned w) const {
        return Get<float>(kScores + 64 * (tile % kTiles) + 16 * (metric % kMetrics) + 4 * (w % kWindows));
    }

    void SetLevelUsed(uint8_t v) { bytes[kLevelUsed] = v; }
    void SetLensPosition(uint16_t v) { Set(kLensPosition, v); }
    void SetFrameNumber(uint32_t v) { Set(kFrameNumber, v); }
    void SetWanted(unsigned w, uint16_t v) { Set(kWanted + 2 * (w % 3), v); }
    void SetEnabled(unsigned level, unsigned w, uint32_t v) { Set(Level(level, kWindowEnabled + 4 * w), v); }
    void SetTiles(unsigned level, unsigned w, int32_t across, int32_t down) {
        Set(Level(level, kTilesAcross + 4 * w), across), Set(Level(level, kTilesDown + 4 * w), down);
    }
    void SetScore(unsigned tile, unsigned metric, unsigned w, float v) {
        Set(kScores + 64 * (tile % kTiles) + 16 * (metric % kMetrics) + 4 * (w % kWindows), v);
    }

private:
    static uint32_t Level(unsigned level, uint32_t at) {
        return kGeometry + kLevelRecord * (level % kLevels) + at % kLevelRecord;
    }
    template <typename T>
    T Get(uint32_t at) const {
        return camera_bytes::Arg<T>(bytes, at);
    }
    template <typename T>
    void Set(uint32_t at, T v) {
        camera_bytes::Put(bytes, at, v);
    }
};
static_assert(sizeof(sBlurMOutput) == 5472);
static_assert(sBlurMOutput::kGeometry + (0x11E0 - 0xA0) == sBlurMOutput::kLevelUsed,
              "the level used follows the geometry");
static_assert(sBlurMOutput::kGeometry + (0x11F4 - 0xA0) == sBlurMOutput::kLensPosition, "the lens position's copy");
