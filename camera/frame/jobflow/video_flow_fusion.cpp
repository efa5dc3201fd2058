// The stages of multi-scale temporal fusion: the frame's pyramid written
// (163-169) and read back (126-132), the reference pyramid written into its
// rings of tile rows (170-176) and read from them (133-139), and the
// fuse-warp table (140). A strip job writes and reads at the channel's ring
// rows, which advance by the strip and wrap at the ring's capacity.
#include <string.h>

#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace jobflow;
using jobflow::stage::Address;

namespace {

// Every base but the last starts a run of seven channel numbers: the base is scale 0, +1 and +2
// are scale 1 luma and chroma, +3 to +6 are scales 2-5. With 163, scale 4 is written by 163 + 3 +
// 2 = 168.
constexpr uint32_t kRastWrite = 163, kRastRead = 126, kTileWrite = 170, kTileRead = 133, kWarpDma = 140;
constexpr uint32_t kRastDst = 568, kRastDst2 = 576, kTileDst = 569, kMsDst = 566, kMsBeDst = 567, kMsRefDst = 577;
constexpr uint32_t kWarpBit = 17, kWarpFormat = 9, kStreamId = 2;
constexpr int32_t kModeWrite = 0, kModeRasterRead = 2;

// Takes the pointer by reference and nulls it, so releasing the same slot twice drops only one
// reference.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

void Retain(CBuffer* b) {
    if (b) b->Retain(false, false);
}

// `to` must not be zero. 1081 rounded to 4 is (1081 + 3) / 4 * 4 = 1084.
uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The configuration word's three parts cleared.
void ConfigPartsZero(CISPLogicalDMARidez* d) {
    d->lineControlFlag = 0;
    d->lineControlHigh = 0;
    d->lineControlLow = 0;
}

// Scale s's format: scales 2-5 share the third.
uint32_t Format(const sFlowBaseMultiScaleDMAConfig& p, uint32_t s) { return p.fmt[s < 2 ? s : 2]; }

// The bound is tested before the array is read, so a scale past 5 counts as off.
bool ScaleOn(const sFlowBaseMultiScaleDMAConfig& p, uint32_t s) { return s < 6 && p.scaleEnable[s] != 0; }

// A frame-companion record: the word, three zeros, then the extension.
void Companion(CISPLogicalDMARidez* d, uint32_t word, uint32_t ext0 = 0, uint32_t ext1 = 0) {
    const uint32_t record[6] = {word, 0, 0, 0, ext0, ext1};
    d->DMAFrmCmpnConfig(reinterpret_cast<const uint8_t*>(record));
}

}  // namespace

// One header row stands for four lines. A header of 8160 bytes with a pitch of 120 has 68 rows, so
// the ring holds 272 lines. The 0 returned without a pitch tells ReferenceChannels not to wrap.
uint32_t CVideoFlowRidez::RingCapacity(uint64_t headerPitch, uint64_t headerSize) {
    return headerPitch ? static_cast<uint32_t>(4 * (headerSize / headerPitch)) : 0;
}

bool CVideoFlowRidez::CompressWords(const CBuffer* b, uint32_t plane, uint64_t (&w)[9]) const {
    // Cleared first because ReferenceChannels ignores the result and must find zeros, not stack
    // contents, when a plane has no usable layout.
    memset(w, 0, sizeof w);
    const CBufferPool* pool = b ? b->Pool() : nullptr;
    const CBufferPool::sCompressBufferConfig* c = pool ? pool->CompressionGet(plane) : nullptr;
    if (!c) {
        if (Log(kDbgLevelWarning))
            CLogger::Error("WRN: ", __FILE__, __LINE__, "compressConfig didn't be initialized\n");
        return false;
    }
    if (c->enable != 1) {
        if (Log(kDbgLevelError)) RUZ_ERR(__FILE__, "Wrong BufferPool compress type\n");
        return false;
    }
    memcpy(w, c->layout, sizeof c->layout);
    w[8] = c->enable;
    return true;
}

// Plane 0 answers for the whole buffer. Unlike CompressWords this logs nothing, so it suits
// buffers that may well be uncompressed.
bool CVideoFlowRidez::Compressed(const CBuffer* b) {
    const CBufferPool* pool = b ? b->Pool() : nullptr;
    const CBufferPool::sCompressBufferConfig* c = pool ? pool->CompressionGet(0) : nullptr;
    return c && c->enable == 1;
}

// `stepCount` indexes the step being prepared; once it reaches kMaxSteps the array has no entry
// and the job's own source is used.
uint32_t CVideoFlowRidez::StepSource(const sIspPipelineInfoRidez* job) {
    return job->stepCount < kMaxSteps ? job->stepSource[job->stepCount] : job->dataSource;
}

// Channels `first` on: scale 0, scale 1 luma and chroma, scales 2-5, of the
// raster pyramid; `mode` the mode field (0 written, 2 read back).
void CVideoFlowRidez::RasterChannels(CISPLogicalDMAManagerRidez& m, const sIspPipelineInfoRidez* job, uint32_t first,
                                     int32_t mode) {
    const sFlowBaseMultiScaleDMAConfig& p = job->rastPyr;
    // Scale 0's buffer decides for scale 1 as well; scales 2-5 are always programmed uncompressed.
    const bool compressed = Compressed(job->rastBuf[0]);
    // Odd and even flows differ in bit 2 alone.
    const uint32_t base = FlowNumber() & 1 ? 0x20007u : 0x20003u;
    auto program = [&](uint32_t id, bool comp, CBuffer* b, uint32_t plane, uint32_t s, uint32_t length) {
        CISPLogicalDMARidez* d = m.GetDma(id, comp);
        if (!d) return;
        // A missing buffer or plane switches the channel off, so it can't run on with the settings
        // of an earlier job.
        if (!b || plane >= b->BlockCount()) {
            d->SetEnable(false);
            return;
        }
        d->width = p.width[s];
        d->height = p.height[s];
        d->pixelFormat = Format(p, s);
        d->formatBit = p.packType & 1;
        d->address = Address(b, plane);
        d->stride = b->BlockStride(plane);
        d->length = length;
        d->hBorder = d->vBorder = 0;
        ConfigPartsZero(d);
        // The line count fills bits 3 to 16, below bit 17 of the base. 16 lines on an even flow
        // give 0x20003 | 0x80 = 0x20083.
        Companion(d, base | (p.cmpnLines[s] & 0x3FFFu) << 3);
        d->DMASetStreamId(kStreamId);
        d->outputSelect = mode;
        d->SetEnable(true);
    };
    auto off = [&](uint32_t id) {
        if (CISPLogicalDMARidez* d = m.GetDma(id, false)) d->SetEnable(false);
    };
    CBuffer* const* r = job->rastBuf;
    auto size = [](const CBuffer* b, uint32_t plane) {
        return b && plane < b->BlockCount() ? static_cast<uint32_t>(b->BlockSize(plane)) : 0u;
    };
    if (ScaleOn(p, 0)) program(first, compressed, r[0], 0, 0, size(r[0], 0));
    else off(first);
    if (ScaleOn(p, 1)) {
        // Scale 1 may touch what the scale-0 buffer's planes hold, never
        // more than its own buffer's.
        auto length = [&](uint32_t plane) {
            // The smaller of the two plane sizes wins: 600000 in scale 1 against 500000 in scale 0
            // gives 500000.
            const uint32_t own = size(r[1], plane), scale0 = size(r[0], plane);
            return own < scale0 ? own : scale0;
        };
        program(first + 1, compressed, r[1], 0, 1, length(0));
        if (p.scale1LumaOnly) off(first + 2);
        else program(first + 2, compressed, r[1], 1, 1, length(1));
    } else {
        off(first + 1);
        off(first + 2);
    }
    // Scales 2-5 are planes 0-3 of one buffer. Adding 2 to `i` rather than subtracting it from the
    // count means a pyramid of fewer than two scales runs no pass and nothing can wrap. Four
    // scales visit planes 0 and 1.
    for (uint32_t i = 0; i < 4 && i + 2 < p.numScales; ++i) {
        if (ScaleOn(p, 2 + i)) program(first + 3 + i, false, r[2], i, 2 + i, size(r[2], i));
        else off(first + 3 + i);
    }
}

// Channels `first` on of the reference pyramid in `refs` (scale 0, scale 1,
// scales 2-5), at the rings' rows `row`/`offset` (advanced by a strip).
void CVideoFlowRidez::ReferenceChannels(CISPLogicalDMAManagerRidez& m, sIspPipelineInfoRidez* job,
                                        CBuffer* const refs[3], uint32_t first, uint32_t (&row)[3],
                                        uint32_t (&offset)[3]) {
    const sFlowBaseMultiScaleDMAConfig& p = job->tilePyr;
    const bool strips = job->pplMode != 2;
    const uint32_t base = FlowNumber() & 1 ? 0xA0004u : 0xA0000u;
    // `k` picks the ring: 0 for scale 0, 1 for scale 1 luma, 2 for scale 1 chroma. `row` and
    // `offset` refer to the channel's own record, so a programmed strip moves the ring for the
    // next job; strips must pass here once each and in order.
    auto ring = [&](uint32_t id, CBuffer* b, uint32_t plane, uint32_t s, uint32_t k) {
        const bool compressed = Compressed(b);
        CISPLogicalDMARidez* d = m.GetDma(id, compressed);
        if (!d) return;
        // Returning here leaves the ring row where it was, since nothing is transferred.
        if (!ScaleOn(p, s) || !b || plane >= b->BlockCount()) {
            d->SetEnable(false);
            return;
        }
        const uint32_t P = Address(b, plane), S = static_cast<uint32_t>(b->BlockStride(plane));
        d->width = p.width[s];
        d->height = p.height[s];
        d->pixelFormat = Format(p, s);
        d->formatBit = p.packType & 1;
        d->address = P;
        d->stride = S;
        d->length = static_cast<uint32_t>(b->BlockSize(plane));
        d->hBorder = 0;
        d->vBorder = strips ? row[k] : 0;
        ConfigPartsZero(d);
        if (compressed) {
            uint64_t w[9];
            CompressWords(b, plane, w);
            // Height is rounded to whole header rows of four lines. `O` is read before the advance
            // below, so the channel gets the offset where this strip starts.
            const uint32_t h4 = RoundUp(p.height[s], 4), O = offset[k];
            // Header rows in the plane, a quarter of the ring's lines; the test avoids dividing by
            // zero when the layout words are all zero.
            const uint32_t perRow = w[3] ? static_cast<uint32_t>(w[4] / w[3]) : 0;
            uint32_t header = 0, payload = 0;
            if (strips) {
                if (!job->mstfFirst)
                    Companion(d, base | (perRow & 0xFFFu) << 5, static_cast<uint32_t>(w[6]),
                              static_cast<uint32_t>(w[4]));
                // Both limits are the strip's end, counted from the start of the ring. With a
                // header pitch of 128, row 64 and 64 lines, the header ends at 128 * (128 / 4) =
                // 4096 and the payload at 128 strides.
                header = static_cast<uint32_t>(w[3] * ((d->vBorder + h4) / 4));
                payload = O + h4 * S;
            } else {
                header = static_cast<uint32_t>(w[4]);
                payload = static_cast<uint32_t>(w[6]);
            }
            // These replace the plain size, address and length set above: the compressed picture
            // is padded to 32 by 4, w[2] and w[5] are offsets from the plane's start, and the
            // length spans header and payload together.
            d->width = static_cast<uint16_t>(RoundUp(p.width[s], 32));
            d->height = static_cast<uint16_t>(h4);
            d->address = P + static_cast<uint32_t>(w[2]);
            d->DMACompTileModeConfig(static_cast<uint8_t>(w[0]));
            d->DMACompHdrModeConfig(static_cast<uint8_t>(w[1]), 0, static_cast<uint8_t>(w[7]), 0);
            d->DMACompBfrConfig(static_cast<uint32_t>(w[3]), header, P + static_cast<uint32_t>(w[5]), payload, O);
            d->DMARasterTileConfig(true);
            d->length = static_cast<uint32_t>(w[4] + w[6]);
            if (strips) {
                const uint32_t capacity = RingCapacity(w[3], w[4]);
                // With 272 lines, row 240 plus a strip of 64 gives 304, which wraps to 32, and the
                // offset becomes 32 strides. The capacity is subtracted once, so a strip must not
                // be taller than the ring.
                row[k] += h4;
                if (capacity && row[k] >= capacity) row[k] -= capacity;
                offset[k] = row[k] * S;
            }
        }
        d->SetEnable(true);
    };
    ring(first, refs[0], 0, 0, 0);
    ring(first + 1, refs[1], 0, 1, 1);
    if (p.scale1LumaOnly) {
        if (CISPLogicalDMARidez* d = m.GetDma(first + 2, false)) d->SetEnable(false);
    } else {
        ring(first + 2, refs[1], 1, 1, 2);
    }
    for (uint32_t i = 0; i < 4 && i + 2 < p.numScales; ++i) {
        CBuffer* b = refs[2];
        const bool compressed = Compressed(b);
        CISPLogicalDMARidez* d = m.GetDma(first + 3 + i, false);
        if (!d) continue;
        if (!ScaleOn(p, 2 + i) || !b || i >= b->BlockCount()) {
            d->SetEnable(false);
            continue;
        }
        d->width = compressed ? static_cast<uint16_t>(RoundUp(p.width[2 + i], 32)) : p.width[2 + i];
        d->height = compressed ? static_cast<uint16_t>(RoundUp(p.height[2 + i], 4)) : p.height[2 + i];
        d->pixelFormat = p.fmt[2];
        d->formatBit = p.packType & 1;
        d->address = Address(b, i);
        d->stride = b->BlockStride(i);
        d->length = static_cast<uint32_t>(b->BlockSize(i));
        d->hBorder = d->vBorder = 0;
        ConfigPartsZero(d);
        if (compressed) d->DMARasterTileConfig(true);
        d->SetEnable(true);
    }
}

void CVideoFlowRidez::PrepareDmaRastProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    // Without a manager for this step, neither channels nor routes are touched.
    if (!m) return;
    RasterChannels(*m, job, kRastWrite, kModeWrite);
    Route(c, job, StepSource(job), kRastDst);
    Route(c, job, StepSource(job), kRastDst2);
}

void CVideoFlowRidez::PrepareDmaTileProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    // The first step of a whole-frame sequence writes the channel's current
    // references.
    if (job->pplMode == 2 && job->msMode == 4 && job->stepId == 0)
        for (uint32_t k = 0; k < 3; ++k) {
            if (!c->mstfBuf[k]) continue;
            // The job takes a reference of its own beside the channel's, which the second step's
            // multi-scale stage later moves. What the job's slot held before is released so that
            // it doesn't leak.
            Retain(c->mstfBuf[k]);
            Release(job->mstfBuf[3 + k]);
            job->mstfBuf[3 + k] = c->mstfBuf[k];
        }
    // Must precede the programming, which starts from these rows. Reads are reset too: after a
    // first strip of 64 lines the write row is 64 while the read row is still 0, where the writing
    // began.
    if (job->mstfFirst) c->rings = {};
    ReferenceChannels(*m, job, job->mstfBuf + 3, kTileWrite, c->rings.writeRow, c->rings.writeOffset);
    Route(c, job, StepSource(job), kTileDst);
}

void CVideoFlowRidez::PrepareDmaMsProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CISPLogicalDMAManagerRidez* m = StepManager(c, job);
    if (!m) return;
    // Done before any channel is programmed, so that only what this step needs is enabled
    // afterwards; at the end it would undo that work.
    m->DisableAllDMAByDestination(kMsDst);
    m->DisableAllDMAByDestination(kMsBeDst);
    const bool secondStep = job->pplMode == 2 && job->msMode == 4 && job->stepId == 1;
    // The second step reads what the first wrote: the channel's current
    // references become the job's own.
    if (secondStep)
        for (uint32_t k = 0; k < 3; ++k) {
            // The channel's reference moves to the job, so nothing is retained, and the channel's
            // pointer is nulled to keep it from being released twice. The job's write slots 3-5
            // hold separate references from the first step.
            Release(job->mstfBuf[k]);
            job->mstfBuf[k] = c->mstfBuf[k];
            c->mstfBuf[k] = nullptr;
        }
    // Starts at zero so a job without a request shows no flags and skips the raster read.
    sRequestExtra x{};
    if (job->request) memcpy(&x, job->request->ref.extra, sizeof x);
    if ((x.flags & kReqPool20) && (job->dstEn >> kDstRast & 1)) RasterChannels(*m, job, kRastRead, kModeRasterRead);
    // The first fusion job has no earlier reference to read, but the second step of mode 4 reads
    // even then, because step 0 has just written one.
    const bool references = (job->mstfInUse && !job->mstfFirst) || (job->msMode == 4 && job->stepId == 1);
    if (references) ReferenceChannels(*m, job, job->mstfBuf, kTileRead, c->rings.readRow, c->rings.readOffset);
    if (CISPLogicalDMARidez* d = m->GetDma(kWarpDma, false)) {
        const sFlowBaseAlgBuffer& t = job->algData.buffer[kAlgWarp];
        if (!(job->dmaEnable[kGrpMs] >> kWarpBit & 1)) {
            d->SetEnable(false);
        } else if (!t.buffer || !t.buffer->BlockCount()) {
            // An enabled but missing table costs only this channel and an error line; the rest of
            // the stage still runs.
            d->SetEnable(false);
            if (Log(kDbgLevelError)) CLogger::Error("FLOW ERR: ", __FILE__, __LINE__, "NULL bufferMsFuseWarperM3!\n");
        } else {
            d->width = d->height = 0;
            d->pixelFormat = kWarpFormat;
            d->formatBit = 1;
            d->address = Address(t.buffer, 0);
            d->stride = 0;
            d->hBorder = d->vBorder = 0;
            ConfigPartsZero(d);
            // Has to follow ConfigPartsZero, which clears the flag. With width, height and stride
            // zero, the table's own length sizes the read.
            d->lineControlFlag = 1;
            d->length = t.length;
            d->SetEnable(true);
        }
    }
    const uint32_t source = StepSource(job);
    Route(c, job, source, kMsDst);
    if (job->dstEn >> kDstMsBe & 1) Route(c, job, source, kMsBeDst);
    // Tied to the same condition as the reference channels, so the route exists only when they
    // were programmed.
    if (references) Route(c, job, source, kMsRefDst);
}
