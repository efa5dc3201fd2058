// The back-end agent ("BesUserAgent"): pictures warped tile by tile
// through the back-end scaler block. A set carries the input picture, the
// output picture and a tile description; each tile is programmed through
// the agent's own scaler driver and engine client, its data source
// started and its done awaited (within the engine's operation time-out: a
// miss ends the set's tiles with a line). A set that ends its job leaves
// with the input picture and the job's companion buffers on the frame
// output; every other buffer is released.
//
// The compression configuration is replaced from the engine agent's task
// (the host's command) and read by this agent's task: both hold the
// agent's lock, and a configuration is taken only from a message that
// holds all of it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"

class CBuffer;
class CISPBESProcDrvRidez;
class CIspEngineClientRidez;
class CIspHWRegConfigRidez;
class CISPLogicalDMAManagerRidez;
struct _ruz_mutex;

#pragma pack(push, 1)
struct sCIspCompressPlane {
    uint32_t headerOffset, stride, unread0, payloadOffset, unread1;
    uint16_t headerSize[2];
    uint32_t unread2;
};
struct sCIspCompressBlock {
    sCIspCompressPlane plane[2];  // luma, chroma
    uint8_t rest[1792 - 2 * sizeof(sCIspCompressPlane)];
};
struct sCIspCmdChGeneralProcessCompressConfig {
    uint16_t value;
    uint8_t inputCompressed, outputCompressed;
    uint16_t value2[2];
    sCIspCompressBlock input, output;
};
#pragma pack(pop)
static_assert(sizeof(sCIspCompressPlane) == 28);
static_assert(sizeof(sCIspCmdChGeneralProcessCompressConfig) == 3592);

class CIspEngineAgentBesRidez : public CMultiFilter {
public:
    static constexpr uint32_t kTiles = 32, kTileRecordBytes = 20, kMatrixBytes = 36;
    static constexpr uint32_t kTileHeadBytes = 4 + kTiles * kTileRecordBytes;
    static constexpr uint32_t kEndOfJob = 3, kEndByteAt = 37;
    static constexpr uint32_t kWarpBufferBytes = 1791, kWarpWords = 432;

    // One tile record, as the description carries it.
    struct sTile {
        uint16_t inX, inY, inWidth, inHeight, outX, outY, outWidth, outHeight, strips, stripHeight;
    };
    // A format's decoding (the first row of its table when unknown).
    struct sFormat {
        uint32_t code, bytesPerPixel, single, packType, scalerFormat;
        bool known;
    };
    static sFormat InputFormat(bool compressed, uint8_t format);
    static sFormat OutputFormat(bool compressed, uint8_t format);
    static uint32_t StripClass(uint16_t stripHeight);
    static uint32_t WidthClass(uint16_t inWidth);

    CIspEngineAgentBesRidez(const char* name, CObject* parent, int priority, unsigned long records,
                            unsigned long channels);
    ~CIspEngineAgentBesRidez() override;

    // Refused (-1, nothing changed) without a configuration.
    int CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config);
    sCIspCmdChGeneralProcessCompressConfig CompressConfig() const;
    uint32_t StripFrameCount() const { return mStripFrameCount; }
    // `tiles` and `bytes`: the tile description and how much of it the
    // record holds; tiles past what it holds are not run. False when a
    // tile missed its done.
    bool PicWarpTileProcess(CBuffer* input, CBuffer* output, const uint8_t* tiles, size_t bytes,
                            uint64_t* compressedSize, uint8_t option);
    static int ISRBesProcDone(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                              unsigned long cookie);

    uint32_t Sets() const { return mSets; }
    uint32_t TilesRun() const { return mTilesRun; }
    uint32_t Misses() const { return mMisses; }
    uint32_t Forwarded() const { return mForwarded; }

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

private:
    bool engine();
    // A set's decoded description.
    struct sPlan {
        sFormat in, out;
        bool both, inComp, outComp;
        const uint8_t* matrices;
        size_t matrixBytes;
        uint8_t option;
    };
    // False when the tile did not start or missed its done.
    bool runTile(uint32_t i, const sTile& t, CBuffer* in, CBuffer* out, const sPlan& p, uint32_t firstStrip);
    void channels(const sTile& t, CBuffer* in, CBuffer* out, const sPlan& p, uint32_t words);
    static bool inside(CBuffer* b, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const sFormat& f,
                       const sCIspCompressBlock* comp);

    CIspEngineClientRidez* mClient = nullptr;
    uint32_t mKey = 0, mRequestIndex = 0xFFFFFFFFu, mManagerIndex = 0xFFFFFFFFu;
    CIspHWRegConfigRidez* mRequest = nullptr;
    CIspHWRegConfigRidez* mOwn = nullptr;
    CISPLogicalDMAManagerRidez* mManager = nullptr;
    CISPBESProcDrvRidez* mDriver = nullptr;
    volatile unsigned long* mDone = nullptr;
    bool mSignal = false, mSpawned = false;
    _ruz_mutex* mLock = nullptr;
    uint32_t mSets = 0, mTilesRun = 0, mMisses = 0, mForwarded = 0;
    uint64_t mProcessing = 0, mFirst = 0, mLast = 0;
    uint32_t mStripFrameCount = 0;
    uint8_t* mWarpAlloc = nullptr;
    uint32_t* mWarp = nullptr;
    sCIspCmdChGeneralProcessCompressConfig mConfig = {};
    // The configuration the running set uses (copied under the lock).
    sCIspCmdChGeneralProcessCompressConfig mSetConfig = {};
    bool mBuilt = false;
};
