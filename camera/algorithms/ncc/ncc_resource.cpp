// The registration filter's resources and the set-up of its three
// general-process operations from a frame.
#include "camera/algorithms/ncc/ncc_resource.h"

#include <math.h>
#include <string.h>

#include <new>

#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/operation.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/algorithms/registration/ransac.h"
#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/status.h"

namespace ncc {

namespace {

// Prepares the engine's work for one frame at a time and runs it synchronously from the caller's
// view. Initialize gets the lists for each channel and, where an engine server exists, the
// register memory, configurations and run-time resources of the three operations. Each run then
// follows one pattern: check that the operation and buffers exist and fit, refill the
// configuration from the frame, hand it over with setConfig, and call Operate with buffer
// descriptors that carry port numbers. Configurations and the key read-back are shared by the
// channels, so two runs must not overlap. The plain functions turn the frame's record into
// register values.
constexpr uint16_t kFormat16 = 4, kFormatBytes = 8;
constexpr uint32_t kRegistrationPipe = 1;
constexpr uint32_t kKeyLimit = 30, kKeyScoreLimit = 10000, kKeyScoreFloor = 1800;

// Host-shared where the host shares memory. Without a host (a bench of
// the filter alone) the engine's own memory when an engine runs, as the
// engine reaches no other (a bump region it frees whole), else the heap.
uint32_t* SharedAlloc(uint32_t bytes, bool engineMemory) {
    CSharedMemory* shared = CSharedMemory::instance;
    void* p = shared         ? shared->Malloc(bytes, kSharedTag, nullptr, nullptr, 0, __FILE_NAME__, __LINE__)
              : engineMemory ? CIspHWRegConfigRidez::SharedAlloc(bytes, kSharedTag)
                             : _ruzCalloc(1, bytes);
    // Clears the block whichever allocator supplied it, so lists and register memory start from
    // zero.
    if (p) memset(p, 0, bytes);
    return static_cast<uint32_t*>(p);
}

// Mirrors the choice made in SharedAlloc. Engine memory is not freed here, only forgotten. The
// shared-memory instance is looked up again, so a block must be released under the same host
// conditions it was allocated in. The pointer is nulled, which makes a second call harmless.
void SharedFree(uint32_t*& p, bool engineMemory) {
    if (p && CSharedMemory::instance) CSharedMemory::instance->Free(p);
    else if (p && !engineMemory) _ruzFree(p);
    p = nullptr;
}

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

sCIspBuffer Image(const CBuffer& b, uint32_t width, uint32_t height, uint16_t port) {
    return {Address(b.BlockAddress(0)), 0, width, height, RegistrationStride(width), kFormat16, port, {0, 0}};
}

sCIspBuffer List(const uint32_t* words, uint32_t count, uint16_t port) {
    // A list is described as an image one line high whose width is its byte count, with the stride
    // rounded up to 64: 10 words give width 40 and stride 64, the full 2000 words give 8000 for
    // both.
    return {Address(words), 0, count * 4, 1, (count * 4 + 63) & ~63u, kFormatBytes, port, {0, 0}};
}

// Whether a buffer holds a W x H registration image.
bool Holds(const CBuffer& b, uint32_t width, uint32_t height) {
    // The product is taken in 64 bits so large sizes cannot wrap below the block size. A 640 x 480
    // image has a stride of 1280 and needs 614400 bytes.
    return b.BlockCount() && b.BlockAddress(0) && width && height &&
           uint64_t{RegistrationStride(width)} * height <= b.BlockSize(0);
}

}  // namespace

bool Resource::Initialize(uint32_t channels) {
    // Must come before mEngineMemory is set again: the old lists are freed according to the value
    // they were allocated under.
    Release();
    mEngineMemory = !CSharedMemory::instance && CIspEngineServerRidez::instance;
    mChannels = channels < kChannels ? channels : kChannels;
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        sChannelResource& c = mCh[ch];
        // On failure the lists already obtained stay in place; the next Initialize or the
        // destructor releases them.
        for (uint32_t i = 0; i < kLists; ++i)
            if (!(c.list[i] = SharedAlloc(kListBytes, mEngineMemory))) return false;
        // Unity maps to unity in HardwareRadialGain, so a channel that was given no table gets a
        // flat one.
        for (uint16_t& g : c.radialGain) g = kUnityGain;
    }
    mRansac = new CRANSAC("RANSAC", nullptr, 400, HOMOGRAPHY);
    if (CIspEngineServerRidez::instance) {
        // The register memory and configurations come first because the operations are constructed
        // on pointers to them and keep needing them until Release.
        mKeyPio = SharedAlloc(CIspOperationResKeyRidez::kTotalBytes, mEngineMemory);
        mVisPio = SharedAlloc(CIspOperationVisPipeRidez::kTotalBytes, mEngineMemory);
        mNccPio = SharedAlloc(CIspOperationNccRidez::kTotalBytes, mEngineMemory);
        mKeyResult = SharedAlloc(64, mEngineMemory);
        mNccConfig = new (std::nothrow) sCIspGeneralProcessGCPrimConf_NCC;
        mVisKey = new (std::nothrow) sCIspGeneralProcessGCPrimConf_VisPipesKey;
        // If one of these six is missing, no operation is made, yet Initialize can still return
        // true. The run methods then refuse on the null operation and the estimator remains
        // usable.
        if (mKeyPio && mVisPio && mNccPio && mKeyResult && mNccConfig && mVisKey) {
            CIspOperationResKeyRidez::resetConfig(mKeyConfig);
            CIspOperationNccRidez::resetConfig(*mNccConfig);
            CIspOperationVisPipeRidez::configReset(*mVisKey);
            mKeyOp = new CIspOperationResKeyRidez("VisSDetOp", nullptr, &mKeyConfig, mKeyPio,
                                                  CIspOperationResKeyRidez::kTotalBytes);
            mVisOp = new CIspOperationVisPipeRidez("VisPipeOp", nullptr, mVisKey, mVisPio,
                                                   CIspOperationVisPipeRidez::kTotalBytes);
            mNccOp =
                new CIspOperationNccRidez("NccOp", nullptr, mNccConfig, mNccPio, CIspOperationNccRidez::kTotalBytes);
            // A run-time resource that could not be had stays null, which the matching run method
            // checks before using its operation.
            mKeyRt = new (std::nothrow) CIspOperationRuntimeResourceRidez;
            mVisRt = new (std::nothrow) CIspOperationRuntimeResourceRidez;
            mNccRt = new (std::nothrow) CIspOperationRuntimeResourceRidez;
            // Each resource is acquired with the completion handler of its own operation; they
            // must stay paired.
            if (mKeyRt) mKeyRt->Acquire(&CIspOperationResKeyRidez::ISRKeyProcDone);
            if (mVisRt) mVisRt->Acquire(&CIspOperationVisPipeRidez::ISRVisPipeDone);
            if (mNccRt) mNccRt->Acquire(&CIspOperationNccRidez::ISRNccProcDone);
        }
    }
    mInitialized = mRansac != nullptr;
    return mInitialized;
}

void Resource::Release() {
    // Goes over the whole array, not just mChannels, which costs nothing since unused entries hold
    // null pointers. The images are given back before the entry is wiped, or the only pointers to
    // them would be lost.
    for (sChannelResource& c : mCh) {
        for (uint32_t*& l : c.list) SharedFree(l, mEngineMemory);
        if (c.current) c.current->Release(false, false);
        if (c.previous) c.previous->Release(false, false);
        c = {};
    }
    // Torn down from the user to the used: run-time resources, then operations, then the register
    // memory and configurations the operations point to.
    delete mKeyRt, delete mVisRt, delete mNccRt;
    mKeyRt = mVisRt = mNccRt = nullptr;
    delete mKeyOp, delete mVisOp, delete mNccOp;
    mKeyOp = nullptr, mVisOp = nullptr, mNccOp = nullptr;
    SharedFree(mKeyPio, mEngineMemory), SharedFree(mVisPio, mEngineMemory), SharedFree(mNccPio, mEngineMemory);
    SharedFree(mKeyResult, mEngineMemory);
    delete mNccConfig, delete mVisKey;
    mNccConfig = nullptr, mVisKey = nullptr;
    delete mRansac;
    mRansac = nullptr;
    mInitialized = false;
}

uint32_t Resource::RunKey(uint32_t ch, const CBuffer& image, uint32_t W, uint32_t H) {
    sChannelResource& c = Ch(ch);
    // A missing operation or an image too small for W x H gives 0, the same answer as an image
    // without keypoints, so callers need only one path.
    if (!mKeyOp || !mKeyRt || !c.list[kListKeys] || !Holds(image, W, H)) return 0;
    KeyConfig(W, H, ch, mKeyConfig);
    mKeyOp->setConfig(mKeyConfig);
    // Clears the read-back so that a count left by an earlier run cannot be taken for this one's.
    memset(mKeyResult, 0, 64);
    sCIspBuffer in = Image(image, W, H, 0);
    sCIspBuffer keys = List(c.list[kListKeys], kListWords, 2);
    // The detector reports through two outputs: the key words go to the channel's list on port 2,
    // their number to this 64-byte block on the context port.
    sCIspBuffer context = {
        Address(mKeyResult), 0, 64, 1, 64, kFormatBytes, CIspOperationResKeyRidez::kContextPort, {0, 0}};
    sCIspBuffer* list[3] = {&in, &keys, &context};
    if (mKeyOp->Operate(*mKeyRt, list, 3) != ZIV_ST_OK) return 0;
    const auto* r = reinterpret_cast<const CIspOperationResKeyRidez::Result*>(mKeyResult);
    // The detector's count is cut to what the list can hold: a reported 2100 becomes 2000, so
    // readers of the list stay inside it.
    return r->count < kListWords ? r->count : kListWords;
}

bool Resource::RunVisPipe(uint32_t ch, const CBuffer& source, CBuffer& destination, const sMetaData& md,
                          uint32_t mode) {
    if (!mVisOp || !mVisRt) {
        RUZ_ERR(__FILE__, "\033[31mVisPipe[%d]: null pVisPipeRes %p or pVisPipeOp %p\033[0m\n", static_cast<int>(ch),
                static_cast<void*>(mVisRt), static_cast<void*>(mVisOp));
        return false;
    }
    uint32_t format = 0;
    if (!VisPipeInputFormat(md.pixelFormat, md.pixelPacking != 0, format))
        CLogger::Print("WRN: Invalid input format 0x%x\n", md.pixelFormat);
    sVisSource in = {};
    const uint32_t outW = md.registrationWidth, outH = md.registrationHeight;
    // The order matters: the block is known to exist before its size and stride are asked for, and
    // VisPipeSource fills `in` last, after the destination has been found large enough.
    if (!source.BlockCount() || !source.BlockAddress(0) || !Holds(destination, outW, outH) ||
        !VisPipeSource(md, format, source.BlockSize(0), source.BlockStride(0), in))
        return false;
    // The record keeps one exposure: a long exposure's ratio to the other
    // is not known here and stays 1.
    (void)mode;
    // The key is rebuilt for each frame because mVisKey is shared by the channels and carries the
    // channel's radial gains.
    VisPipeKey(in, Ch(ch), md, outW, outH, *mVisKey);
    mVisOp->setConfig(*mVisKey);
    // Uses the size and stride VisPipeSource settled on, not the buffer's own, so what was checked
    // against the block is what the engine reads.
    const sCIspBuffer input = {Address(source.BlockAddress(0)),  0, in.width, in.height, in.stride,
                               static_cast<uint16_t>(in.format), 0, {0, 0}};
    sCIspBuffer out = Image(destination, outW, outH, 2);
    const sCIspBuffer* inputs[1] = {&input};
    sCIspBuffer* outputs[1] = {&out};
    return mVisOp->Operate(*mVisRt, inputs, outputs, 1, 1) == 0;
}

uint64_t VisPipeSourceLine(uint32_t format, uint32_t width) {
    static constexpr uint32_t kPackedBytesPer16[3] = {28, 24, 20};  // RAW14, RAW12, RAW10
    // The low six bits choose the sample layout; 0x40 is the separate packed flag.
    const uint32_t low = format & 0x3F;
    if (low == 0 || low >= 8) return width;
    // Packed lines are counted in whole groups of 16 pixels. At format 0x47 a width of 1920 is 120
    // groups of 20 bytes, 2400 in all; 1921 pixels already need 121 groups, 2420 bytes.
    if ((format & 0x40) && low >= 5) return (uint64_t{width} + 15) / 16 * kPackedBytesPer16[low - 5];
    return 2ull * width;
}

bool VisPipeSource(const sMetaData& md, uint32_t format, uint64_t bytes, uint32_t bufferStride, sVisSource& s) {
    // A binned axis has half the recorded samples, so its size is halved before the line and
    // buffer checks.
    s.width = md.width >> (md.sifBinned[0] ? 1 : 0);
    s.height = md.height >> (md.sifBinned[1] ? 1 : 0);
    s.format = format;
    s.stride = md.fepStride ? md.fepStride : bufferStride;
    const uint64_t line = VisPipeSourceLine(format, s.width);
    // The zero tests come first, otherwise height - 1 would wrap. The last line needs only its
    // pixels, not a full stride: 1080 lines of 2400 bytes at stride 2432 need 2432 x 1079 + 2400 =
    // 2626528 bytes.
    return s.width && s.height && s.stride >= line && uint64_t{s.stride} * (s.height - 1) + line <= bytes;
}

void VisPipeKey(const sVisSource& in, const sChannelResource& c, const sMetaData& md, uint32_t outW, uint32_t outH,
                sCIspGeneralProcessGCPrimConf_VisPipesKey& key) {
    // Starts from the reset state so that nothing set for another frame or channel carries over.
    CIspOperationVisPipeRidez::configReset(key);
    key.inWidth = in.width, key.inHeight = in.height;
    // The operation programs pipe 1 from its block, whatever the key says
    // of pipe 0; the source's format is its buffer's, the block's format
    // word keeps the reset's.
    auto& pipe = key.pipe[kRegistrationPipe];
    ResizeUserConfig user = {static_cast<uint16_t>(in.width),
                             static_cast<uint16_t>(in.height),
                             static_cast<uint16_t>(outW),
                             static_cast<uint16_t>(outH),
                             0,
                             0,
                             static_cast<float>(in.width),
                             static_cast<float>(in.height)};
    ResizeConfig resize;
    CIspOperationVisPipeRidez::getResizeConfig(resize, user);
    CIspOperationVisPipeRidez::configRes(key, resize, kRegistrationPipe);
    // The radial gains and the normalisation ahead of the stabilising curve.
    pipe.s2Enable = c.radialEnable;
    pipe.s2TableLength = kGains;
    // The table holds gains the opposite way up from the hardware's, so each entry is inverted on
    // its way into the key.
    for (uint32_t i = 0; i < kGains; ++i) pipe.s2Table[i] = HardwareRadialGain(c.radialGain[i]);
    float k = 1;
    const uint32_t black = md.blackLevel > 0 ? md.blackLevel : 0;
    pipe.s1Enable = 1;
    // Has to run before the curve is built: it also delivers k, and gain and curve must be based
    // on the same k.
    pipe.s1Gains[0] = NormalisationGain(md.digitalGain, black, 1.0f, &k);
    // The black level is negated in 17-bit two's complement: 64 becomes 0x1FFC0.
    pipe.s1Gains[1] = static_cast<uint32_t>(-black) & 0x1FFFF;
    uint16_t curve[65];
    StabilisingCurve(k, curve);
    pipe.s3Enable = 1;
    pipe.s3TableLength = 65;
    for (uint32_t i = 0; i < 65; ++i) pipe.s3Table[i] = curve[i];
    // This image has no settings for the noise filter beyond its
    // thresholds: the thresholding stays off.
    pipe.s4Enable = 0;
}

bool Resource::RunNcc(uint32_t ch, const CBuffer& current, const CBuffer& previous, uint32_t W, uint32_t H,
                      const uint32_t* small, const uint32_t* large, uint32_t count) {
    sChannelResource& c = Ch(ch);
    if (!mNccOp || !mNccRt || !Holds(current, W, H) || !Holds(previous, W, H) || !c.list[kListNcc]) return false;
    // Points beyond the tables' capacity are dropped from the end, and the result list is sized
    // from the reduced n.
    const uint32_t n = count < sCIspGeneralProcessGCPrimConf_NCC::kTableEntries
                           ? count
                           : sCIspGeneralProcessGCPrimConf_NCC::kTableEntries;
    CIspOperationNccRidez::resetConfig(*mNccConfig);
    mNccConfig->corrSizeA = 17, mNccConfig->corrSizeB = 37;
    // Word 1 of each table holds the number of points and the packed window positions start at
    // word 3. Entry i of both tables belongs to the same keypoint.
    mNccConfig->table1[1] = mNccConfig->table2[1] = n;
    for (uint32_t i = 0; i < n; ++i) {
        mNccConfig->table1[3 + i] = small[i];
        mNccConfig->table2[3 + i] = large[i];
    }
    mNccOp->setConfig(*mNccConfig);
    // The previous image sits on port 0 with the small windows of table1, the current one on port
    // 1 with the large windows of table2. Swapping only the images would pair each window with the
    // wrong frame.
    sCIspBuffer a = Image(previous, W, H, 0), b = Image(current, W, H, 1);
    sCIspBuffer out = List(c.list[kListNcc], 2 * n, 2);
    sCIspBuffer* list[3] = {&a, &b, &out};
    return mNccOp->Operate(*mNccRt, list, 3) == ZIV_ST_OK;
}

// Regions are laid out in steps of a fifth of a cell, taken from the grid so that the two cannot
// disagree.
void KeyConfig(uint32_t W, uint32_t H, uint32_t channel, sCIspGeneralProcessGCPrimConf_VadoruResKey& k) {
    const sKeyGrid g = KeyGrid(W, H, channel);
    CIspOperationResKeyRidez::resetConfig(k);
    k.width = W, k.height = H;
    k.regionX = g.offsetX, k.regionY = g.offsetY;
    k.cellWidth = g.cellWidth, k.cellHeight = g.cellHeight;
    k.cellsAcross = g.cellsAcross, k.cellsDown = g.cellsDown;
    k.regionWidth = g.stepX, k.regionHeight = g.stepY;
    for (uint16_t& limit : k.regionLimits) limit = kKeyLimit;
    k.scoreLimit = kKeyScoreLimit;
    k.scoreFloor = kKeyScoreFloor;
}

// Works out each axis alone and centres the cells. For 640 x 480 on a channel other than 4: 640 -
// 20 = 620 gives 20 cells of 30 and an offset of (640 - 600) / 2 = 20; 480 gives 15 cells and an
// offset of 15; the step is 6. Channel 4 uses cells of 20 and wider margins.
sKeyGrid KeyGrid(uint32_t W, uint32_t H, uint32_t channel) {
    const bool wide = channel == 4;
    const uint32_t cell = wide ? 20 : 30, mx = wide ? 160 : 20, my = wide ? 180 : 20;
    auto axis = [cell](uint32_t size, uint32_t margin, uint16_t& width, uint16_t& cells, uint16_t& offset) {
        const uint32_t L = size > margin ? size - margin : 0;
        // Keeps an axis to 127 cells by widening them when the usual size would give 128 or more.
        // A size of 4020 leaves 4000, which would be 133 cells of 30; the width becomes 31, the
        // 129 that fit are cut to 127, and the offset is 41.
        width = static_cast<uint16_t>(L / cell < 128 ? cell : L / 127);
        const uint32_t n = width ? L / width : 0;
        cells = static_cast<uint16_t>(n < 127 ? n : 127);
        offset = static_cast<uint16_t>((size - uint32_t{cells} * width) / 2);
    };
    sKeyGrid g = {};
    axis(W, mx, g.cellWidth, g.cellsAcross, g.offsetX);
    axis(H, my, g.cellHeight, g.cellsDown, g.offsetY);
    g.stepX = g.cellWidth / 5, g.stepY = g.cellHeight / 5;
    return g;
}

// The 0x40 bit is set for the packed form of codes 1 to 3, and VisPipeSourceLine relies on it for
// the line length. For an unknown code `format` is left untouched.
bool VisPipeInputFormat(uint32_t code, bool wide, uint32_t& format) {
    switch (code) {
        case 0: format = 8; return true;
        case 1: format = wide ? 7 : 0x47; return true;
        case 2: format = wide ? 6 : 0x46; return true;
        case 3: format = wide ? 5 : 0x45; return true;
        case 15: format = 4; return true;
        default: return false;
    }
}

uint16_t HardwareRadialGain(uint16_t g) {
    if (!g) return kUnityGain;
    // With 4096 as unity, a gain of 8192 (2.0) becomes 2048 (0.5). At 256 the quotient is 65536,
    // one more than 16 bits hold, hence the cap.
    const uint32_t v = kUnityGain * kUnityGain / g;
    return static_cast<uint16_t>(v < 65535 ? v : 65535);
}

uint32_t NormalisationGain(uint32_t digitalGain, uint32_t blackLevel, float ratio, float* kOut) {
    // Only a quarter of the digital gain beyond unity enters k: 512 is 2.0 and gives k = 1.25.
    // With a black level of 4096 and ratio 1 the result is 65536 / 61440 x 1.25 x 1024, truncated
    // to 1365.
    const float k = 1.0f + (static_cast<float>(digitalGain) / 256.0f - 1.0f) * 0.25f;
    if (kOut) *kOut = k;
    // Keeps the divisor below at 1 or more.
    const uint32_t black = blackLevel < 65535 ? blackLevel : 65535;
    const float gain = 65536.0f / static_cast<float>(65536 - black) * k * ratio * 1024.0f;
    // Written as a negated comparison so that a NaN also ends as 0 and never reaches the integer
    // conversion.
    if (!(gain > 0)) return 0;
    return gain < 65535.0f ? static_cast<uint32_t>(gain) : 65535;
}

void StabilisingCurve(float k, uint16_t out[65]) {
    for (uint32_t i = 0; i < 65; ++i) {
        // The points are 1024 apart; the last would be 65536 and is pulled back to 65535.
        const uint32_t x = i * 1024 < 65535 ? i * 1024 : 65535;
        float v = static_cast<float>(x) / 65536.0f * k;
        // Where k lifts the signal past full scale the curve is flat. With k = 2 the points from
        // 32 on are 4095, while with k = 1 point 16 is sqrt(0.25) x 4095, stored as 2047.
        if (v > 1) v = 1;
        if (!(v > 0)) v = 0;
        out[i] = static_cast<uint16_t>(4095.0f * sqrtf(v));
    }
}

}  // namespace ncc
