/*
 * Runs picture warps on the engine, one tile at a time, and passes a finished job down the pipe.
 * BufferProcessor reads the job, tile and compression records out of a set of buffers and calls
 * PicWarpTileProcess, which decodes the formats and calls runTile for the tiles. runTile checks a
 * tile, programs the driver and the DMA channels, starts the source and blocks on mDone until
 * ISRBesProcDone signals it or the wait times out. engine() must succeed before a tile runs.
 * mSetConfig, copied once per set under the lock, is the compression layout the set's tiles share.
 */
#include "camera/hardware/engine/bes_agent.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace {
constexpr unsigned long kStackWords = 16384;
constexpr uint32_t kSourceBoth = 33, kSourceOne = 34, kQueueBoth = 2, kQueueOne = 0;
constexpr uint32_t kSections[] = {35, 36, 37};
constexpr uint32_t kInLuma = 153, kInChroma = 154, kInCompLuma = 155, kInCompChroma = 156, kWarpChannel = 157;
constexpr uint32_t kOutLuma = 198, kOutChroma = 199, kDestination = 572;
// What the warp parameter buffer holds: 8 + 24 (strips + 1) bytes.
constexpr uint32_t kMaxStrips = 70;
// The first three are places in a record where an offset is stored, not where the data lies;
// named() follows them. A description whose first word is below kConfigVersion has its compression
// layout ignored.
constexpr uint32_t kTileDescAt = 16, kConfigAt = 28, kSizeRecordAt = 8, kConfigVersion = 6;
constexpr uint32_t kForwarded = 8;

using camera_bytes::get32;

// A buffer's record: its first block.
const uint8_t* record(CBuffer* b, size_t& size) {
    // Cleared first, so a missing or empty buffer gives null together with size 0.
    size = 0;
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return nullptr;
    size = b->BlockSize(0);
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}

// The part of a record at the offset its word `at` names; null when the
// word is 0 or `bytes` from there do not lie in the record.
const uint8_t* named(const uint8_t* r, size_t size, uint32_t at, size_t bytes, size_t* rest = nullptr) {
    if (!r || size < at + 4) return nullptr;
    const uint32_t offset = get32(r + at);
    // The offset is compared with the size first, so the subtraction after it can't wrap. In a
    // 100-byte record, offset 96 leaves 4 bytes, and a request for 8 is refused.
    if (!offset || offset > size || bytes > size - offset) return nullptr;
    if (rest) *rest = size - offset;
    return r + offset;
}

// Keeps the low 32 bits of a CPU pointer as the address given to a channel, so it relies on the
// two views agreeing in those bits.
uint32_t bus(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

// The first two columns are the keys, one for compressed and one for linear pictures; the others
// are what a match gives. One row can serve both with different pixel sizes: input format 2 is 1
// byte per pixel compressed and 2 linear.
struct sFormatRow {
    uint8_t comp, linear;  // 0xFF: not in that column
    uint32_t code, bppComp, bppLinear, single, pack, scaler;
};
constexpr uint8_t kNo = 0xFF;
constexpr sFormatRow kInputs[] = {
    {0, 0, 20, 1, 1, 0, 1, 0},    {2, 2, 21, 1, 2, 0, 1, 0},   {12, 12, 18, 1, 1, 1, 1, 0}, {13, 13, 19, 1, 2, 1, 1, 0},
    {14, kNo, 21, 1, 1, 0, 0, 0}, {kNo, 1, 16, 1, 1, 1, 1, 0}, {kNo, 3, 17, 2, 2, 1, 1, 0},
};
constexpr sFormatRow kOutputs[] = {
    {0, 0, 20, 1, 1, 0, 1, 4},   {18, 18, 21, 1, 2, 0, 1, 5},  {19, kNo, 21, 1, 1, 0, 0, 5},
    {25, 25, 19, 1, 2, 0, 1, 3}, {26, kNo, 19, 1, 1, 0, 0, 3}, {27, 27, 18, 1, 1, 0, 1, 1},
};

// Searches the column for the picture's kind and stops at the first match. Linear input 3, for
// example, gives code 17 with 2 bytes per pixel and a single plane. An unknown format still
// returns usable values, those of the first row, and is marked only by `known` being false; the
// warp then goes on with them after the message.
template <size_t N>
CIspEngineAgentBesRidez::sFormat decode(const sFormatRow (&rows)[N], bool compressed, uint8_t format) {
    const sFormatRow* hit = &rows[0];
    bool known = false;
    for (const sFormatRow& r : rows)
        if ((compressed ? r.comp : r.linear) == format) {
            hit = &r, known = true;
            break;
        }
    return {hit->code, compressed ? hit->bppComp : hit->bppLinear, hit->single, hit->pack, hit->scaler, known};
}
}  // namespace

CIspEngineAgentBesRidez::sFormat CIspEngineAgentBesRidez::InputFormat(bool compressed, uint8_t format) {
    sFormat f = decode(kInputs, compressed, format);
    if (!f.known)
        CLogger::Print(compressed ? "Compressed input: %d format: %d not supported\n"
                                  : "Linear input: %d format: %d not supported\n",
                       compressed ? 1 : 0, format);
    return f;
}

CIspEngineAgentBesRidez::sFormat CIspEngineAgentBesRidez::OutputFormat(bool compressed, uint8_t format) {
    sFormat f = decode(kOutputs, compressed, format);
    if (!f.known)
        CLogger::Print(compressed ? "Compressed output: %d format: %d not supported\n"
                                  : "Linear output: %d format: %d not supported\n",
                       compressed ? 1 : 0, format);
    return f;
}

// Heights of 16, 64 and 128 have their own class; any other height, 32 for example, falls into
// class 2.
uint32_t CIspEngineAgentBesRidez::StripClass(uint16_t h) { return h == 16 ? 1 : h == 64 ? 3 : h == 128 ? 4 : 2; }

// Each limit belongs to the narrower class: 2304 gives 1 and 2305 gives 0.
uint32_t CIspEngineAgentBesRidez::WidthClass(uint16_t w) { return w > 2304 ? 0 : w > 1536 ? 1 : w > 1152 ? 2 : 3; }

CIspEngineAgentBesRidez::CIspEngineAgentBesRidez(const char* name, CObject* parent, int priority, unsigned long,
                                                 unsigned long channels)
    : CMultiFilter(name, parent, priority, channels, 1, 1, channels, 1, 1, 1) {
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mSignal = CSignalPool::instance && CSignalPool::instance->Acquire();
    mDone = ruzPooledSemaphoreTake();
    volatile unsigned long* extra[1] = {mDone};
    // Remembered because it decides in the destructor whether the signal and the semaphore are
    // given back there.
    mSpawned = mDone && Spawn(kStackWords, 1, extra, true) == 0;
    mWarpAlloc = new uint8_t[kWarpBufferBytes]();
    // Rounds the address up to a multiple of 64, so one ending in 0x10 moves to 0x40. mWarpAlloc
    // keeps the original pointer, the only one that delete[] may take.
    mWarp = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(mWarpAlloc) + 63) & ~uintptr_t{63});
    mBuilt = true;
}

// Takes things down in reverse order of use. The thread stops first, then the driver goes, since
// it was built on the client's register configuration and DMA manager. The request and manager
// slots go back while the client still exists, and the interrupt is unregistered and masked before
// the client is deleted.
CIspEngineAgentBesRidez::~CIspEngineAgentBesRidez() {
    if (!mBuilt) return;
    Stop();
    delete mDriver;
    mDriver = nullptr;
    if (mClient) {
        if (mRequestIndex != CIspEngineClientRidez::kInvalid) mClient->ReturnReqIndex(mRequestIndex);
        if (mManager) mManager->ReleaseAll();
        if (mManagerIndex != CIspEngineClientRidez::kInvalid) mClient->ReturnLogicalDMAManager(mManagerIndex);
        mClient->InterruptUnregister(mKey);
        mClient->Mask(eAispIntBackEndSourceDone);
        delete mClient;
        mClient = nullptr;
    }
    delete[] mWarpAlloc;
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
    // Once the thread was spawned, with mDone handed to it, neither the signal nor the semaphore
    // is returned here.
    if (mSpawned) return;
    if (mSignal && CSignalPool::instance) CSignalPool::instance->Return();
    ruzPooledSemaphoreGive(mDone);
}

// The cookie is the semaphore's address that runTile passes to SourceGo, so the handler touches no
// agent state. Either of status bits 9 and 10 (mask 0x600) counts as done; other bits are ignored.
int CIspEngineAgentBesRidez::ISRBesProcDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & (3u << 9)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}

// The new layout takes effect with the next set, because a running one works from its own copy.
// Null is refused and changes nothing. A set whose description carries a layout of its own
// replaces this one.
int CIspEngineAgentBesRidez::CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config) {
    if (!config) return -1;
    CScopedLock hold(mLock);
    memcpy(&mConfig, config, sizeof mConfig);
    return 0;
}

sCIspCmdChGeneralProcessCompressConfig CIspEngineAgentBesRidez::CompressConfig() const {
    CScopedLock hold(mLock);
    return mConfig;
}

// The client, slots, manager and driver at the first set: an agent that
// never gets one holds none of the engine's shared request slots.
bool CIspEngineAgentBesRidez::engine() {
    // Set-up is tried once. After a failure mClient stays set, so later calls return false without
    // trying again, and the destructor gives back whatever was obtained.
    if (mClient) return mDriver && mRequest && mManager;
    char n[64];
    NameAppend(n, "IspEngClient");
    mClient = new CIspEngineClientRidez(n, nullptr, 2);
    mKey = mClient->InterruptRegister(eAispIntBackEndSourceDone, &ISRBesProcDone, this);
    mClient->Unmask(eAispIntBackEndSourceDone);
    mRequestIndex = mClient->AllocateReqIndex(&mRequest);
    mOwn = mClient->RegConfig();
    mManagerIndex = mClient->AllocateLogicalDMAManager(&mManager);
    // The driver needs both, so it stays null when either is missing.
    if (mOwn && mManager) {
        NameAppend(n, "IspBesProcDrv");
        mDriver = new CISPBESProcDrvRidez(n, nullptr, mOwn, mManager);
    }
    if (!mDriver || !mRequest) CLogger::Print("%s: no engine slot for the warp\n", Name());
    return mDriver && mRequest && mManager;
}

// Buffers are known by position: 0 input picture, 1 output picture, 2 description, 3 job, 4 size
// record. Any of them may be missing. Nothing in here returns early, so the releases at the end
// are reached on every path.
void CIspEngineAgentBesRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                              unsigned long extraLength, void* extra) {
    const unsigned long ch = InputChannelGet(input);
    auto at = [&](unsigned long i) { return buffers && i < count ? buffers[i] : nullptr; };
    CispTracePoint(ktrace::kCbesbufferin);
    const uint64_t start = IspTimeCodeGet();
    if (!mSets++) mFirst = start;
    size_t jobSize = 0, descSize = 0, sizeSize = 0;
    const uint8_t* job = record(at(3), jobSize);
    uint8_t option = 0;
    // A 4-byte count and then the option byte, hence at least 5 bytes; a shorter job buffer leaves
    // the option at 0 and the old count in place.
    if (job && jobSize >= 5) mStripFrameCount = get32(job), option = job[4];
    const uint8_t* desc = record(at(2), descSize);
    {
        CScopedLock hold(mLock);
        // The layout read here is stored in mConfig, so it also holds for later sets that bring
        // none.
        if (desc && descSize >= 4 && get32(desc) >= kConfigVersion)
            if (const uint8_t* c = named(desc, descSize, kConfigAt, sizeof mConfig))
                memcpy(&mConfig, c, sizeof mConfig);
        // A private copy, so a CompressConfigSet call from another thread can't change the layout
        // between two tiles.
        mSetConfig = mConfig;
    }
    size_t tileBytes = 0;
    const uint8_t* tiles = named(desc, descSize, kTileDescAt, 1, &tileBytes);
    uint64_t* sizeRecord = nullptr;
    const uint8_t* sr = record(at(4), sizeSize);
    if (const uint8_t* s = named(sr, sizeSize, kSizeRecordAt, sizeof(uint64_t)))
        sizeRecord = reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(s));
    // The result isn't used: a set whose tiles failed is still forwarded and released like any
    // other.
    PicWarpTileProcess(at(0), at(1), tiles, tileBytes, sizeRecord, option);
    mProcessing += IspTimeCodeGet() - start;
    const auto* x = static_cast<const uint8_t*>(extra);
    // The length is checked before the byte is read, so a short or absent extra simply means the
    // job goes on.
    if (x && extraLength > kEndByteAt && x[kEndByteAt] == kEndOfJob) {
        CPipe* out = OutputPipe(OutputIndexGet(ch, 0, 0));
        if (!job) {
            CLogger::Print("%s: a job's last set without its job buffer\n", Name());
        } else if (out) {
            // The job's companions are named by pointers in a record the
            // host may write: none is taken from there.
            CBuffer* forward[kForwarded] = {at(0), nullptr, at(4)};
            // Of the eight slots, the first holds the input picture, the third the size record's
            // buffer, and the rest are null. mForwarded counts only messages that were both filled
            // and delivered.
            ruzMsg m = {};
            if (m.SetBuffers(0, kForwarded, forward) && Deliver(OutputIndexGet(ch, 0, 0), &m, 0) == 0) ++mForwarded;
        }
    }
    // Comes after forwarding, which still uses buffers 0 and 4.
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    mLast = IspTimeCodeGet();
}

// The description starts with four bytes: tile count, a mode, input format and output format. The
// tile records follow from byte 4, and the strip matrices of all tiles lie behind the fixed-size
// head.
bool CIspEngineAgentBesRidez::PicWarpTileProcess(CBuffer* input, CBuffer* output, const uint8_t* tiles, size_t bytes,
                                                 uint64_t* compressedSize, uint8_t option) {
    bool ok = true;
    // A description shorter than its head counts as zero tiles, so no record is read from a
    // cut-off one.
    const uint32_t count = tiles && bytes >= kTileHeadBytes ? tiles[0] : 0;
    if (count && (!input || !output || input->BlockCount() < 1 || output->BlockCount() < 1)) {
        CLogger::Print("%s: a warp without its pictures\n", Name());
    } else if (count && engine()) {
        sPlan p;
        p.inComp = mSetConfig.inputCompressed, p.outComp = mSetConfig.outputCompressed;
        p.in = InputFormat(p.inComp, tiles[2]), p.out = OutputFormat(p.outComp, tiles[3]);
        // Both halves of the set-up are used only for linear input with mode byte 0; compressed
        // input takes the single path whatever the mode says.
        p.both = !p.inComp && tiles[1] == 0;
        p.matrices = tiles + kTileHeadBytes, p.matrixBytes = bytes - kTileHeadBytes;
        p.option = option;
        uint32_t strips = 0;
        // Stops at kTiles even if the count byte is larger, and at the first tile that doesn't
        // start or finish. A tile refused for its geometry returns true, so the ones after it
        // still run.
        for (uint32_t i = 0; i < count && i < kTiles && ok; ++i) {
            sTile t;
            memcpy(&t, tiles + 4 + i * kTileRecordBytes, sizeof t);
            ok = runTile(i, t, input, output, p, strips);
            // Counted for refused tiles too, since the matrices lie back to back: after tiles of 5
            // and 7 strips, the third tile's matrices start at strip 12.
            strips += t.strips;
        }
    }
    // Written whether or not a warp ran.
    if (compressedSize) *compressedSize = 0;
    return ok;
}

bool CIspEngineAgentBesRidez::runTile(uint32_t i, const sTile& t, CBuffer* in, CBuffer* out, const sPlan& p,
                                      uint32_t first) {
    const sFormat &fi = p.in, &fo = p.out;
    const bool both = p.both;
    // The first test protects the fixed array below, the second the description. The sum is taken
    // in 64 bits so that it can't wrap.
    if (t.strips > kMaxStrips || (uint64_t{first} + t.strips) * kMatrixBytes > p.matrixBytes) {
        CLogger::Print("%s: tile %u: %u strips from %u past its description\n", Name(), i, t.strips, first);
        return true;
    }
    if (!inside(in, t.inX, t.inY, t.inWidth, t.inHeight, fi, p.inComp ? &mSetConfig.input : nullptr) ||
        !inside(out, t.outX, t.outY, t.outWidth, t.outHeight, fo, p.outComp ? &mSetConfig.output : nullptr)) {
        CLogger::Print("%s: tile %u: a window past its picture\n", Name(), i);
        return true;
    }
    float m[kMaxStrips][9];
    // Copied out instead of read through a cast, so the matrices may lie at any byte offset.
    memcpy(m, p.matrices + uint64_t{first} * kMatrixBytes, uint64_t{t.strips} * kMatrixBytes);
    // If this stays 0, no warp data was built: the warp is then set up in its other mode, and
    // channels() leaves the warp channel off.
    uint32_t words = 0;
    mDriver->SetWarperM3DmaBuffer(m, t.strips, t.stripHeight, t.inWidth, t.inHeight, t.outWidth, t.outHeight, 0, 0, 1,
                                  mWarp, kWarpWords, &words);
    const uint32_t strip = StripClass(t.stripHeight), width = WidthClass(t.inWidth);
    for (uint8_t s = 0; s < (both ? 2 : 1); ++s) {
        mDriver->SetOutputPictureSizeFormat(t.inWidth, t.inHeight, t.outWidth, t.outHeight, 0, fo.scalerFormat, 1, 1, s,
                                            true, p.option, fi.code, false, 0, 0);
        mDriver->SetSrcSize(t.inWidth, t.inHeight, s);
        mDriver->SetupWarpConfig(strip, 1, 1, 7, width, 0, 0, s, both ? 1 : 0, 0, words ? 3 : 0, words ? 0 : 1);
    }
    mDriver->ConfigInputSource(0, both ? 4 : 3);
    mDriver->EnableScaler(true, 0);
    channels(t, in, out, p, words);
    // The driver works on mOwn, while the source is started from the request slot, so this copy
    // has to follow all the set-up above and come before SourceGo.
    mRequest->CopySectionFrom(*mOwn, 35, true, true, true);
    const uint32_t source = both ? kSourceBoth : kSourceOne;
    // Uses up signals left from before. Without it, the late done of a tile that had timed out
    // would end this tile's wait at once. It must run before the start, or it could swallow this
    // tile's own signal.
    while (ZIV_semaphore_try(ruzSemaphore(mDone)) == ZIV_ST_OK) {}
    mClient->DataDestinationConfig(source, kDestination, mRequestIndex);
    if (mClient->SourceGo(source, mRequestIndex, mManagerIndex, reinterpret_cast<unsigned long>(mDone), 0,
                          both ? kQueueBoth : kQueueOne, false) != 0) {
        CLogger::Print("%s: tile %u did not start\n", Name(), i);
        return false;
    }
    ++mTilesRun;
    // A timeout is counted and returned as false, which ends the set's remaining tiles.
    if (ZIV_semaphore_wait_timeout(ruzSemaphore(mDone), ispop::kOperationWaitUs) == ZIV_ST_OK) return true;
    ++mMisses;
    CLogger::Print("%s: tile %u: no done within 100 ms\n", Name(), i);
    return false;
}

// Every plane the tile's channels reach must hold the window: linear
// planes by their stride and size (chroma at half height), compressed
// ones by their descriptors' offsets and line strides.
bool CIspEngineAgentBesRidez::inside(CBuffer* b, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const sFormat& f,
                                     const sCIspCompressBlock* comp) {
    if (!w || !h) return false;
    // Compressed pictures have two planes here; linear ones have two unless the format is single.
    const uint32_t planes = comp || !f.single ? 2 : 1;
    if (b->BlockCount() < planes) return false;
    for (uint32_t k = 0; k < planes; ++k) {
        // Chroma rows are halved and rounded up: y = 10 and h = 5 need 15 luma rows and 8 chroma
        // rows.
        const uint64_t size = b->BlockSize(k), rows = k ? (uint64_t{y} + h + 1) / 2 : uint64_t{y} + h;
        if (comp) {
            const sCIspCompressPlane& d = comp->plane[k];
            if (uint64_t{d.payloadOffset} + uint64_t{d.stride} * rows > size || d.headerOffset > size) return false;
            continue;
        }
        // A single-plane format is measured at 2 bytes per pixel, as channels() addresses it: x =
        // 100 and w = 200 need a stride of at least 600 bytes.
        const uint64_t stride = b->BlockStride(k), bpp = f.single && !k ? 2 : f.bytesPerPixel;
        if ((uint64_t{x} + w) * bpp > stride || stride * rows > size) return false;
    }
    return true;
}

// Relies on inside() having accepted both windows, as the addresses are computed here without
// further checks.
void CIspEngineAgentBesRidez::channels(const sTile& t, CBuffer* in, CBuffer* out, const sPlan& p, uint32_t words) {
    const sFormat &fi = p.in, &fo = p.out;
    const bool inComp = p.inComp, outComp = p.outComp;
    // Channels left enabled by an earlier tile are switched off first, since this tile may use a
    // different set of them.
    for (uint32_t s : kSections) mManager->DisableAllDMABySection(s);
    // Returns null when the channel is missing or can't be bound, so a caller adds settings only
    // to a bound channel.
    auto bind = [&](uint32_t id, uint32_t address, uint32_t stride, uint16_t w, uint16_t h, const sFormat& f) {
        CISPLogicalDMARidez* dma = mManager->GetDma(id, false);
        if (!dma) return (CISPLogicalDMARidez*)nullptr;
        CIspOperationRidez::_sBufferInfo info = {};
        info.address = address, info.stride = stride, info.width = w, info.height = h, info.valid = 1;
        return ispop::BindChannel(*dma, info, f.code, f.bytesPerPixel, f.packType, Name()) ? dma : nullptr;
    };
    auto plane = [](CBuffer* b, uint32_t p) { return p < b->BlockCount() ? bus(b->BlockAddress(p)) : 0u; };
    auto stride = [](CBuffer* b, uint32_t p) { return p < b->BlockCount() ? b->BlockStride(p) : 0u; };
    // The payload goes through the ordinary binding; the header's address and sizes are added
    // afterwards, once the channel is known to be bound.
    auto compressed = [&](uint32_t id, CBuffer* b, uint32_t p, const sCIspCompressPlane& d, uint16_t w, uint16_t h,
                          const sFormat& f) {
        if (CISPLogicalDMARidez* dma = bind(id, plane(b, p) + d.payloadOffset, d.stride, w, h, f)) {
            dma->setCompEn(true);
            dma->IcCompDMAConfig(plane(b, p) + d.headerOffset, d.headerSize[0], d.headerSize[1], false, 0, 5, 0);
        }
    };
    const sCIspCmdChGeneralProcessCompressConfig& c = mSetConfig;
    if (inComp) {
        compressed(kInCompLuma, in, 0, c.input.plane[0], t.inWidth, t.inHeight, fi);
        compressed(kInCompChroma, in, 1, c.input.plane[1], t.inWidth, t.inHeight, fi);
    } else if (!fi.single) {
        // The address is moved to the window's first pixel: with 1 byte per pixel, stride 4096, x
        // = 64 and y = 32, luma starts 64 + 131,072 bytes in, and chroma 64 + 65,536.
        bind(kInLuma, plane(in, 0) + t.inX * fi.bytesPerPixel + t.inY * stride(in, 0), stride(in, 0), t.inWidth,
             t.inHeight, fi);
        // The chroma plane holds half the rows: the channel reads no more.
        bind(kInChroma, plane(in, 1) + t.inX * fi.bytesPerPixel + t.inY * stride(in, 1) / 2, stride(in, 1), t.inWidth,
             static_cast<uint16_t>((t.inHeight + 1) / 2), fi);
    } else {
        bind(kInLuma, plane(in, 0) + 2 * t.inX + t.inY * stride(in, 0), stride(in, 0), t.inWidth, t.inHeight, fi);
    }
    if (outComp) {
        compressed(kOutLuma, out, 0, c.output.plane[0], t.outWidth, t.outHeight, fo);
        compressed(kOutChroma, out, 1, c.output.plane[1], t.outWidth, t.outHeight, fo);
    } else {
        bind(kOutLuma, plane(out, 0) + t.outX * fo.bytesPerPixel + t.outY * stride(out, 0), stride(out, 0), t.outWidth,
             t.outHeight, fo);
        // The chroma height is rounded up, so 1081 rows of output give 541.
        bind(kOutChroma, plane(out, 1) + t.outX * fo.bytesPerPixel + t.outY * stride(out, 1) / 2, stride(out, 1),
             t.outWidth, static_cast<uint16_t>((t.outHeight + 1) / 2), fo);
    }
    // The length is the word count that the driver reported for mWarp, so the buffer must be
    // filled before this runs.
    if (words)
        if (CISPLogicalDMARidez* dma = mManager->GetDma(kWarpChannel, false)) {
            dma->address = bus(mWarp), dma->pixelFormat = 9, dma->formatBit = 1, dma->length = words;
            dma->SetEnable(true);
        }
}
