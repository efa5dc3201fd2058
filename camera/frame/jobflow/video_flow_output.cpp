// What a completed job hands on: the frame-out to the sink (pin 0), the
// algorithm data to algorithm control (pin 1), the pre-scaled frame to
// frame history (3), the face-detection pyramid (4), the visual-inertial
// (5) and blur-metric (6) inputs; and the flow's diagnostics.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

using namespace jobflow;

namespace {

using stage::kMultiPassFrame;
using stage::kSyncTagMask;
using stage::MetaOf;

// Gives null for a missing request, for an index at or past the filled count and for one past the
// array, so callers below can put the result straight into an output slot, where null stands for
// an empty one.
CBuffer* Buffer(const CMsgQueue::sEntry* r, uint32_t i) {
    return r && i < r->count && i < CMsgQueue::kBuffers ? r->ref.buffers[i] : nullptr;
}

// The time code, or 0 before the configuration driver exists (it is not
// made from the flow's task).
uint64_t Now() { return CConfigDrv::instance ? IspTimeCodeGet() : 0; }

// Gives 0 without a clock or when the end lies before the start. Only the low 32 bits are
// subtracted, which still gives the right difference across a wrap of the low word: from
// 0xFFFFFFF0 to 0x100000010 is 0x10 - 0xFFFFFFF0 = 0x20 ticks. Spans of 2^32 ticks or more lose
// their upper part.
uint32_t UsBetween(uint64_t from, uint64_t to) {
    if (!CConfigDrv::instance || to < from) return 0;
    return ClockToMicroSecondConvert(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Sources 0 to 36 and the destination bits, as the destination dump names them.
constexpr const char* kSourceNames[] = {"SENS0",
                                        "SENS1",
                                        "SENS2",
                                        "SENS3",
                                        "SENS4",
                                        "SENS0_DMA",
                                        "SENS1_DMA",
                                        "SENS2_DMA",
                                        "SENS3_DMA",
                                        "SENS4_DMA",
                                        "SENS_DMA_PLA",
                                        "XFDJoint_DMA",
                                        "STATS0_DMA",
                                        "STATS1_DMA",
                                        "DETILE0_DMA",
                                        "DETILE1_DMA",
                                        "CVPIPE0_DMA",
                                        "CVPIPE1_DMA",
                                        "VIS_PIPE0_DMA",
                                        "VIS_PIPE1_DMA",
                                        "VIS_SDET_DMA",
                                        "VIS_HDESC_DMA",
                                        "PATCH_DMA",
                                        "NCC_PROC_DMA",
                                        "BAYER_PROC_DMA",
                                        "DEM_PROC_DMA",
                                        "RSM_PROC_DMA",
                                        "MS_FE_PROC_RAST_DMA",
                                        "MS_FE_PROC_WARP_DMA",
                                        "MS_FE_PROC_JOINT_DMA",
                                        "CLR_FE_PROC_DMA",
                                        "CLR_BE_PROC_DMA",
                                        "AUX_SCL_PROC_DMA",
                                        "BES_PROC_RASTER_DMA",
                                        "BES_PROC_DMA",
                                        "AUX_PYR_PROC_DMA",
                                        "HUE_MAP_PIPE_DMA"};
// The array is indexed by source number, so an entry added or removed in the middle would shift
// the names after it. The assertion catches a changed count, not a changed order.
static_assert(sizeof kSourceNames / sizeof kSourceNames[0] == 37);
// The position in this table is the bit number in the destination mask, so the order matters here
// too.
constexpr const char* kDestinationNames[] = {"RsclProc0", "RsclProc1", "BayerProc", "DemProc",  "RsmProc", "RastProc",
                                             "TileProc",  "ClrFEProc", "ClrBEProc", "AuxProc",  "BesProc", "Stats0",
                                             "Stats1",    "BEIF",      "VisPipe0",  "VisPipe1", "VisSDet", "VisHDesc",
                                             "HueMap",    "MsFeProc",  "MsBeProc",  "CVPipe0",  "CVPipe1"};

}  // namespace

// A source past the table prints as "?", and destination bits past the name table are passed over
// silently. For example, source 5 with destinations 0x5 prints SENS0_DMA, then RsclProc0 (bit 0)
// and BayerProc (bit 2).
void CVideoFlowRidez::PrintSrcDst(uint32_t source, uint32_t destinations) const {
    constexpr uint32_t kSources = sizeof kSourceNames / sizeof kSourceNames[0];
    CLogger::Print("%s -> \n", source < kSources ? kSourceNames[source] : "?");
    for (uint32_t bit = 0; bit < sizeof kDestinationNames / sizeof kDestinationNames[0]; ++bit)
        if (destinations >> bit & 1) CLogger::Print("\t  %s,\n", kDestinationNames[bit]);
    CLogger::Print("\n");
}

namespace {

constexpr uint8_t kCaptureSifRaw = 1;

// Reads bits 24 to 27 of the sync tag, so 0x03000010 gives 3. Without metadata the count is 0.
uint32_t ChannelsInSync(const sMetaData* m) { return m ? m->syncTag >> 24 & 0xF : 0; }

bool StreamCompressed(const sFlowBaseOutStrmConfig& s) { return (s.flags & kStrmCompressed) != 0; }

}  // namespace

// Queues asynchronous saves of the request's buffers and the job's main picture, with the sync tag
// as the file index. It reads the request through Buffer(), so absent entries are skipped.
void CVideoFlowRidez::SaveFrameForDebug(const sChannelInfoRidez* c, const sIspPipelineInfoRidez* job,
                                        const sMetaData& m, uint32_t tag) {
    CMsgQueue::sEntry* r = job->request;
    const long ch = static_cast<long>(c->channel);
    const int index = static_cast<int>(tag);
    auto save = [&](CBuffer* b, const char* name, const char* extension, uint32_t plane, uint32_t append) {
        // A null buffer or a plane the buffer does not have is skipped, which lets the calls below
        // name planes without checking first.
        if (b && plane < b->BlockCount()) CDebugUtility::SaveBufferAsync(b, name, extension, ch, index, plane, append);
    };
    save(Buffer(r, 0), "sync", "raw", 0, 0);
    // With sifrEnable set the second raw comes from request buffer 6; otherwise buffer 0 is saved
    // again under this name, so both files exist for each saved frame that has a buffer 0.
    save(m.sifrEnable ? Buffer(r, 6) : Buffer(r, 0), "sync-sifr", "raw", 0, 0);
    save(Buffer(r, 2), "sync", "meta", 0, 0);
    if (job->bufOut) {
        save(job->bufOut, "sync-yuv", "420", 0, 0);
        // Plane 1 goes under the same name and index with append set, so it must be queued after
        // plane 0 for the file to hold the planes in order.
        save(job->bufOut, "sync-yuv", "420", 1, 1);
    }
}

// Draws regions and overlays straight into one output picture, so it has to run before the frame
// is posted. The caller must have checked that CROIService::instance exists, as it is used here
// without a test.
void CVideoFlowRidez::DrawOverlays(const sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    const sFlowBaseOutStrmConfig* s = nullptr;
    CBuffer* picture = nullptr;
    const struct {
        CBuffer* buffer;
        const sFlowBaseOutStrmConfig& stream;
    } outputs[3] = {
        {job->bufOut2, job->outStrm[0][1]}, {job->bufOut, job->outStrm[0][0]}, {job->bufOutClr, job->outStrm[2][0]}};
    // The first output present and not compressed wins, in the order bufOut2, bufOut, bufOutClr.
    // Only that one is drawn on; the others go out unmarked. If all are absent or compressed,
    // nothing is drawn.
    for (const auto& o : outputs)
        if (o.buffer && !StreamCompressed(o.stream)) {
            picture = o.buffer, s = &o.stream;
            break;
        }
    if (!picture) return;
    const int w = s->width, h = s->height;
    const uint32_t x = s->x, y = s->y;
    // A countdown of pictures to dump. It goes down only for a frame whose plane 0 has an address,
    // and the dump is taken before anything is drawn, so the file shows the picture without
    // overlays.
    if (CROIService::dumpDrawBufferY && picture->BlockCount() && picture->BlockAddress(0)) {
        --CROIService::dumpDrawBufferY;
        const size_t size = picture->BlockSize(0);
        char name[CDebugUtility::kNameBytes];
        snprintf(name, sizeof name, "zerx/preview%d-%d-%zu.raw", w, h, size);
        CDebugUtility::saveDataFile(name, static_cast<uint32_t>(strlen(name)), picture->BlockAddress(0),
                                    static_cast<uint32_t>(size));
    }
    CROIService* roi = CROIService::instance;
    for (uint32_t kind = 0; kind < CROIService::kKinds; ++kind)
        roi->DrawLatestRect(kind, picture, w, h, static_cast<uint32_t>(c->channel), 0, x, y, 0);
    roi->DisplayAll(c->channel, picture, w, h, 0, x, y, 0);
    if (COverlayService::instance)
        COverlayService::instance->DisplayAll(c->channel, picture, w, h, 0, static_cast<int>(x), static_cast<int>(y),
                                              0);
}

// Fills the eight buffers of the pin 0 message; the receiver tells them apart by position, so an
// absent one stays null instead of closing the gap. Besides filling the slots it has one side
// effect: it takes heldAux from the channel when that goes into slot 7.
void CVideoFlowRidez::FrameOutSlots(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData* m,
                                    CBuffer* (&slots)[8]) {
    CMsgQueue::sEntry* r = job->request;
    // The extra stays all zero when there is no request, so the flags read as clear and the code
    // below needs no second null test.
    sRequestExtra x{};
    if (r) memcpy(&x, r->ref.extra, sizeof x);
    // A multi-pass frame of mode 3 puts out the pictures its held pass made.
    auto* held = job->mpMode == 3 ? static_cast<sIspPipelineInfoRidez*>(c->heldPplInfoQ->PeekByIndex(0)) : nullptr;
    // The job itself may be at the head of the held queue; its own buffers are then used as for an
    // ordinary job.
    if (held == job) held = nullptr;
    auto toSink = [&](uint32_t select, uint32_t i) { return (job->outStrm[select][i].flags & kStrmToSink) != 0; };
    // Only slots 0 and 6 look at the held job; slots 2 and 3 come from the current job even in
    // mode 3. A stream without the to-sink flag leaves its slot null although its picture exists.
    slots[0] = toSink(0, 0) ? (held ? held->bufOut : job->bufOut) : nullptr;
    slots[1] = Buffer(r, 2);
    slots[2] = toSink(0, 1) ? job->bufOut2 : nullptr;
    slots[3] = toSink(2, 0) ? job->bufOutClr : nullptr;
    // stepId counts from 0, so with maxStep[4] at 3 the last step is the one with stepId 2.
    const bool lastStepOf4 = job->msMode == 4 && job->stepId + 1u == c->maxStep[4];
    // Retain comes first and empties the slot whatever the mode. Otherwise the last step of mode 4
    // and a capture frame of type kCaptureSifRaw hand out request buffer 6, and other frames
    // buffer 0.
    if (x.flags & kReqRetain) slots[4] = nullptr;
    else if (lastStepOf4 || (m && m->captureFrameType == kCaptureSifRaw)) slots[4] = Buffer(r, 6);
    else slots[4] = Buffer(r, 0);
    slots[5] = job->bufOutRawAux;
    // With a held job its bufOutRscl comes first. If that is missing, visionUse 1 selects the held
    // job's bufOutRscl1 and any other value the current job's, so this slot may mix buffers of two
    // jobs.
    if (held)
        slots[6] = held->bufOutRscl ? held->bufOutRscl : m && m->visionUse == 1 ? held->bufOutRscl1 : job->bufOutRscl1;
    else slots[6] = job->bufOutRscl ? job->bufOutRscl : job->bufOutRscl1;
    // The test uses the channel's mode, not the job's. Clearing heldAux moves the channel's
    // reference into the slot, so the caller must release slot 7 exactly once after posting.
    if (c->mpMode != 0 && m && (m->multiPassWord & kMultiPassFrame)) {
        slots[7] = c->heldAux;
        c->heldAux = nullptr;
    }
}

// Sends the frame-out message for one completed job and then the optional outputs. The order
// matters: overlays are drawn and payloads set before the post, the extras follow it, and the
// auxiliary buffer taken from the channel is released last.
void CVideoFlowRidez::OutputFrame(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CMsgQueue::sEntry* r = job->request;
    sRequestExtra x{};
    if (r) memcpy(&x, r->ref.extra, sizeof x);
    const sMetaData* m = MetaOf(r);
    const uint32_t tag = m ? m->syncTag & kSyncTagMask : 0;
    if (m && m->debugSave) SaveFrameForDebug(c, job, *m, tag);
    // The test keeps the counter from wrapping below zero when a frame completes that was not
    // counted.
    if (c->framesInFlight) --c->framesInFlight;
    if (CROIService::instance && c->pplMode != 2) DrawOverlays(c, job);
    CBuffer* slots[8] = {};
    FrameOutSlots(c, job, m, slots);
    // Kept apart because this is the one slot whose reference this method owns; it is dropped at
    // the end, once the post is done.
    CBuffer* heldAux = slots[7];
    // What the engine wrote leaves with its payload; an output it did not
    // write stays empty.
    if (job->picturesWritten & 1) stage::PicturePayloadsSet(job->bufOut);
    if (job->picturesWritten & 2) stage::PicturePayloadsSet(job->bufOut2);
    if (job->picturesWritten & 4) stage::PicturePayloadsSet(job->bufOutClr);
    // The size is that of the first BES stream, even when slot 0 is empty or another picture is
    // delivered.
    sFrameOutExtra e{x.frameNumber, job->outStrm[0][0].width, job->outStrm[0][0].height, ChannelsInSync(m)};
    const uint64_t now = Now();
    const uint32_t latency = m ? UsBetween(m->timeStamp, now) : 0;
    const uint32_t latency2 = m ? UsBetween(m->secondTimeStamp, now) : 0;
    auto us = [](uint64_t t) {
        return static_cast<int>(CConfigDrv::instance ? ClockToMicroSecondConvert(static_cast<uint32_t>(t)) : 0);
    };
    if (mFlow != 0)
        CLogger::Print("VideoFlow OutputFrame:[%d] ch=%ld,frame=%d,%d,latency=%d,%d us(%d,%d),bufOut=%p\n",
                       static_cast<int>(mFlow), static_cast<long>(c->channel), static_cast<int>(x.frameNumber),
                       static_cast<int>(tag), static_cast<int>(latency), static_cast<int>(latency2),
                       m ? us(m->timeStamp) : 0, m ? us(m->secondTimeStamp) : 0, static_cast<const void*>(slots[0]));
    // Once a second at the higher levels: the sync tag counts the frames,
    // or the frame's own number without one.
    const uint32_t fps = m ? m->frameRateQ8 / 256 : 0;
    // A zero tag falls back to the frame number plus one, so the count starts at 1. At frameRateQ8
    // = 7680 the rate is 7680 / 256 = 30 and counts 30, 60 and 90 print. A rate below 256 gives 0,
    // and the fps test then also prevents a division by zero.
    const uint32_t counted = tag ? tag : x.frameNumber + 1;
    if (DbgLevel() > kDbgLevelWarning && fps && counted % fps == 0)
        CLogger::Print("FLOW: [%d] ch=%ld, frame=%d,%d,latency=%d,%d (us), cadence=%d (us)\n", static_cast<int>(mFlow),
                       static_cast<long>(c->channel), static_cast<int>(x.frameNumber + 1), static_cast<int>(tag),
                       static_cast<int>(latency), static_cast<int>(latency2),
                       static_cast<int>(c->lastOutputTime && CConfigDrv::instance
                                            ? ClockToMicroSecondConvert(static_cast<uint32_t>(now) - c->lastOutputTime)
                                            : 0));
    // Stored after the cadence print, which needs the previous frame's time, and stored for every
    // frame so that the cadence spans one frame and not one print. A value of 0 there means no
    // earlier output.
    c->lastOutputTime = static_cast<uint32_t>(now);
    // Prints only when the channel's record is broken, so the log shows rising peaks rather than
    // each slow frame. Info() reports the same maximum.
    if (m && latency > c->maxLatency) {
        c->maxLatency = latency;
        CLogger::Print("FLOW: ch=%ld, frame=%d, maxLatency=%d, %d us\n", static_cast<long>(c->channel),
                       static_cast<int>(x.frameNumber), static_cast<int>(latency), static_cast<int>(latency2));
    }
    PostOut(c->channel, 0, slots, 8, &e, sizeof e);
    // The extra outputs are all chosen by metadata flags, so a frame without metadata ends with
    // the frame-out message.
    if (m) OutputFrameExtras(c, job, *m, x.frameNumber);
    if (heldAux) heldAux->Release(false, false);
    mOutputChannel = c->channel;
}

namespace {

// What the detection and blur filters read with a pyramid: the frame number,
// then the pyramid's input size, which each halves once for level 0.
struct sPyramidExtra {
    uint32_t frame;
    uint16_t width, height;
};
static_assert(sizeof(sPyramidExtra) == 8);

// What the visual-inertial filter reads: the frame number, the size of its
// pyramid level, and the level at byte 8.
struct sVioExtra {
    uint32_t frame;
    uint16_t width, height;
    uint8_t level, pad[3];
};
static_assert(sizeof(sVioExtra) == 12 && offsetof(sVioExtra, level) == 8);

// The width and height lie in the first four bytes of the channel's pyramid settings as two 16-bit
// values; memcpy reads them without relying on alignment. Info() reads the same bytes.
sPyramidExtra PyramidExtra(const sChannelInfoRidez* c, uint32_t frame) {
    sPyramidExtra e{frame, 0, 0};
    memcpy(&e.width, c->pyramid, 2);
    memcpy(&e.height, c->pyramid + 2, 2);
    return e;
}

}  // namespace

// Posts the detection pyramid on pin 4. Position 1 of the message is left null on purpose of
// layout: luma stays at 2 and chroma at 3, either of which may be null. A failed post costs only
// this pyramid and a warning.
void CVideoFlowRidez::OutputFDPyr(sChannelInfoRidez* c, sIspPipelineInfoRidez* job) {
    CBuffer* b[4] = {Buffer(job->request, 1), nullptr, job->pyrLumaBuf, job->pyrChromaBuf};
    sRequestExtra x{};
    if (job->request) memcpy(&x, job->request->ref.extra, sizeof x);
    const sPyramidExtra e = PyramidExtra(c, x.frameNumber);
    if (c->pyrDumpCount) {
        // Each level the job's pyramid DMAs wrote, from the plane the
        // pyramid stage gave it.
        const long ch = static_cast<long>(c->channel);
        const int frame = static_cast<int>(x.frameNumber);
        auto dump = [&](CBuffer* buffer, const char* name, uint32_t plane) {
            if (buffer && plane < buffer->BlockCount())
                CDebugUtility::SaveBufferAsync(buffer, name, "yuv", ch, frame, plane, 0);
        };
        dump(job->auxOutBuf, "DADiv-Scale0", 0);
        const uint32_t enabled = job->dmaEnable[kGrpAux];
        static constexpr const char* kLumaNames[] = {"DADiv-Y-B", "DADiv-Y-C", "DADiv-Y-D", "DADiv-Y-E"};
        static constexpr const char* kChromaNames[] = {"DADiv-UV-B", "DADiv-UV-C", "DADiv-UV-D", "DADiv-UV-E"};
        for (uint32_t k = 0; k < 4; ++k) {
            // The enable bits alternate between luma and chroma from bit 3 on: level k uses bit 3
            // + 2k for luma and 4 + 2k for chroma, so k = 2 tests bits 7 and 8. PyramidPlane turns
            // the level into a plane index, since the plane depends on which DMAs are enabled.
            if (enabled >> (3 + 2 * k) & 1) dump(job->pyrLumaBuf, kLumaNames[k], PyramidPlane(enabled, false, k));
            if (enabled >> (4 + 2 * k) & 1) dump(job->pyrChromaBuf, kChromaNames[k], PyramidPlane(enabled, true, k));
        }
        // Counts frames, not levels: one frame uses up one dump however many planes it saved.
        --c->pyrDumpCount;
    }
    if (PostOut(c->channel, 4, b, 4, &e, sizeof e) != 0 && Log(kDbgLevelWarning))
        CLogger::Error("WRN: ", __FILE__, __LINE__, "DADiv can not keep up, drop pyramid output ch=%ld,frame=%d\n",
                       static_cast<long>(c->channel), static_cast<int>(x.frameNumber));
}

// Prints the smallest luma level as a JSON record split over log lines. It takes the pyramid's
// input size and works out the level's size itself, and it returns without printing when the plane
// cannot cover that size.
void CVideoFlowRidez::LogLastPyramidLevel(CBuffer* pyramid, const sMetaData& m, uint32_t width, uint32_t height,
                                          uint32_t levels, uint64_t ch, uint32_t frame) const {
    constexpr uint32_t kMaxLevels = 4, kLineChars = 116;
    if (levels > kMaxLevels) levels = kMaxLevels;
    if (!pyramid || !levels || levels > pyramid->BlockCount() || !pyramid->BlockAddress(levels - 1)) return;
    // Level 0 is already half the input, so one halving per level gives the size of level levels -
    // 1. An input of 640 x 360 with 3 levels gives 320 x 180, 160 x 90 and then 80 x 45.
    for (uint32_t k = 0; k < levels; ++k) width = (width + 1) / 2, height = (height + 1) / 2;
    // Rounds the row up to a multiple of three: width 80 becomes 82 / 3 * 3 = 81. This padded
    // length, not the stride in memory, is what the record reports as its stride.
    const uint32_t rowBytes = (width + 2) / 3 * 3;
    const uint32_t stride = pyramid->BlockStride(levels - 1) ? pyramid->BlockStride(levels - 1) : rowBytes;
    // Base64 reads whole groups of three: rows past the plane are not printed.
    if (!width || !height || stride < rowBytes ||
        static_cast<uint64_t>(stride) * (height - 1) + rowBytes > pyramid->BlockSize(levels - 1))
        return;
    // Stays all zero when there is no window service, and is printed that way.
    CProcWindowService::sRect rect{};
    if (CProcWindowService::instance)
        CProcWindowService::instance->ProcWindowAbsoluteCropGet(static_cast<uint32_t>(ch), 0, &rect, m.frameNumber);
    // The format ends inside an open string. The last format given to the image print below
    // supplies the closing quote and brace, so the two calls must change together.
    CLogger::Print(
        ":pyr:{\"id\":\"pyr\",\"type\":\"pyr-y\",\"ch\":%d,\"frame\":%d,\"size\":[%u,%u],\"stride\":%u,"
        "\"rect\":[%u,%u,%u,%u],\"data\":\"\n",
        static_cast<int>(ch), static_cast<int>(frame), width, height, rowBytes, rect.x, rect.y, rect.width,
        rect.height);
    CDebugUtility::LogPrintBase64Image(static_cast<const uint8_t*>(pyramid->BlockAddress(levels - 1)),
                                       static_cast<uint32_t>(pyramid->BlockSize(levels - 1)), stride, width, height,
                                       m.pyramidBitDepth == 10 ? 1 : 0, ":pyr:..%s..\n", ":pyr:..%s\"}\n", kLineChars);
}

// Decides which optional outputs a frame feeds. Each needs its metadata flag or channel setting,
// and the pyramid, visual-inertial and blur outputs also need a bound pipe, so no work is done for
// a pin without a receiver.
void CVideoFlowRidez::OutputFrameExtras(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData& m,
                                        uint32_t frame) {
    CMsgQueue::sEntry* r = job->request;
    auto bound = [&](uint32_t pin) { return OutputPipe(OutputIndexGet(c->channel, 0, pin)) != nullptr; };
    const bool pyramid = job->pyrLumaBuf || job->pyrChromaBuf;
    if (pyramid && bound(4) && m.pyramidOutput) OutputFDPyr(c, job);
    if (m.vioOutput) {
        // Unscaled, the picture of the last BES stream or the colour output.
        CBuffer* source = job->pyrLumaBuf;
        // True for settings from 1024 to 2047. The pyramid's luma is then replaced by a full
        // picture: bufOut2 with two or more BES streams, bufOut with one, and with none the colour
        // output, provided bit 2 of outSel is set.
        if (c->vioDownScale >> 10 == 1) {
            if (job->numBesOutStrm >= 2) source = job->bufOut2;
            else if (job->numBesOutStrm == 1) source = job->bufOut;
            else source = job->outSel & 4 ? job->bufOutClr : nullptr;
        }
        if (source && bound(5)) {
            CBuffer* b[2] = {source, Buffer(r, 2)};
            const sVioExtra e{frame, c->vioOutWidth, c->vioOutHeight, c->vioPyrLevel, {}};
            if (PostOut(c->channel, 5, b, 2, &e, sizeof e) != 0 && Log(kDbgLevelWarning))
                CLogger::Error("WRN: ", __FILE__, __LINE__,
                               "VIO can not keep up, drop pyramid output ch=%ld,frame=%d\n",
                               static_cast<long>(c->channel), static_cast<int>(frame));
        }
    }
    if (m.blurMetric && job->pyrLumaBuf && bound(6) && m.blurOutput) {
        CBuffer* b[2] = {job->pyrLumaBuf, Buffer(r, 1)};
        const sPyramidExtra e = PyramidExtra(c, frame);
        PostOut(c->channel, 6, b, 2, &e, sizeof e);
    } else if (bound(6) && BlurPyramidEnabled(c->channel)) {
        // Reached whenever the hardware path above does not apply, be it for a missing luma
        // pyramid or a cleared metadata flag. The levels are then computed on the CPU from the
        // delivered picture, if the channel has this enabled.
        OutputBlurPyramid(c, job, m);
    }
    if (c->pyrLogEnable && pyramid)
        LogLastPyramidLevel(job->pyrLumaBuf, m, job->auxPyr.width, job->auxPyr.height, job->auxPyr.levels, c->channel,
                            frame);
    // A depth frame always qualifies. Any other needs historyFlag together with either a request
    // index other than -1 or a forced rescale on the channel.
    const bool history = m.depthFrame || ((m.requestIndex != -1 || c->forcedRescale) && m.historyFlag);
    if (m.visionUse == 1 && !mSyncOutput && history) {
        // Positions are fixed, with fallbacks for two of them: without a rescaled picture the
        // request's buffer 0 goes first, and without bufOut the colour output goes last.
        CBuffer* b[5] = {job->bufOutRscl1 ? job->bufOutRscl1 : Buffer(r, 0), Buffer(r, 1), Buffer(r, 2), Buffer(r, 3),
                         job->bufOut ? job->bufOut : job->bufOutClr};
        const uint32_t e[4] = {frame, 0, 0, 0};
        PostOut(c->channel, 3, b, 5, e, sizeof e);
    }
}

namespace {

// The message carries three levels, and each channel's pool holds two pyramids. A receiver that
// holds on to both makes further frames drop instead of stalling the flow.
constexpr unsigned kBlurLevels = 3;
constexpr unsigned long kBlurBuffers = 2, kBlurAlign = 64;
constexpr uint32_t kBlurTag = 0x50595242;  // 'PYRB'

// Half of a size, rounding up.
uint32_t Half(uint32_t v) { return (v + 1) >> 1; }

// One level from the one above: each sample the rounded mean of its 2 x 2
// block, the last row and column repeated where the size is odd.
void BoxHalve(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t sstride, uint8_t* dst, uint32_t dstride) {
    // For a source 5 wide the result is 3 wide. The last sample has x = 2, where 2x + 1 = 5 is
    // outside, so column 4 is used twice; rows are treated the same way through r1.
    const uint32_t dw = Half(sw), dh = Half(sh);
    for (uint32_t y = 0; y < dh; ++y) {
        const uint8_t* r0 = src + static_cast<uint64_t>(2 * y) * sstride;
        const uint8_t* r1 = 2 * y + 1 < sh ? r0 + sstride : r0;
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t x1 = 2 * x + 1 < sw ? 2 * x + 1 : 2 * x;
            // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2 =
            // 2. Four samples of 255 give 1022 >> 2 = 255, so the cast back to a byte loses
            // nothing.
            dst[static_cast<uint64_t>(y) * dstride + x] =
                static_cast<uint8_t>((r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1] + 2) >> 2);
        }
    }
}

}  // namespace

// Level k is the delivered frame halved k times: the frame stands for the
// hardware pyramid's first level, its input (the message's size) twice the
// frame's.
CBufferPoolStatic* CVideoFlowRidez::BlurPyramidPool(uint32_t ch, uint32_t width, uint32_t height) {
    // The channel number indexes mBlurPyramid, so it is checked before the entry is touched.
    if (ch >= kBlurPyramidChannels || !CSharedMemory::instance) return nullptr;
    sBlurPyramid& p = mBlurPyramid[ch];
    // The pool is built once per channel, for the first size asked for. Smaller frames share it
    // later, while a frame larger in either direction gets null and its pyramid is dropped.
    if (p.pool) return width <= p.width && height <= p.height ? p.pool : nullptr;
    unsigned long sizes[kBlurLevels], strides[kBlurLevels], aligns[kBlurLevels];
    uint32_t w = width, h = height;
    for (unsigned k = 0; k < kBlurLevels; ++k) {
        // Rows are packed, so the stride equals the width. A 1920 x 1080 frame gives levels of
        // 1920 x 1080, 960 x 540 and 480 x 270.
        strides[k] = w, sizes[k] = static_cast<unsigned long>(w) * h, aligns[k] = kBlurAlign;
        w = Half(w), h = Half(h);
    }
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(kBlurBuffers, kBlurLevels, sizes, aligns);
    p.memory = CSharedMemory::instance->Malloc(bytes, kBlurTag, this, nullptr, 0, __FILE__, __LINE__);
    // The pool pointer is still null here, so the next frame tries the allocation again.
    if (!p.memory) return nullptr;
    char name[kObjectNameBytes];
    p.pool = new CBufferPoolStatic(NameAppend(name, static_cast<int>(ch), "BlurPyr"), this, p.memory, bytes,
                                   kBlurBuffers, kBlurLevels, sizes, aligns, strides);
    p.width = width, p.height = height;
    return p.pool;
}

// Builds the blur pyramid in software and posts it on pin 6. All checks on the picture come before
// a pool buffer is taken, so the early returns have nothing to release.
void CVideoFlowRidez::OutputBlurPyramid(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData& m) {
    CBuffer* picture = job->bufOut;
    const uint32_t width = job->outStrm[0][0].width, height = job->outStrm[0][0].height;
    // The message carries twice the frame size in 16 bits, hence the upper limit: 2 * 0x7FFF =
    // 65534 still fits. The lower limit of 8 leaves at least 2 x 2 samples in the third level.
    if (!picture || !picture->BlockCount() || !picture->BlockAddress(0) || width < 8 || height < 8 || width > 0x7FFF ||
        height > 0x7FFF)
        return;
    const uint32_t stride = picture->BlockStride(0) ? picture->BlockStride(0) : width;
    // The last row needs only its width, not a full stride. For 1920 x 1080 at stride 2048 that is
    // 2048 * 1079 + 1920 = 2211712 bytes. The product is taken in 64 bits so that it cannot wrap.
    if (stride < width || static_cast<uint64_t>(stride) * (height - 1) + width > picture->BlockSize(0)) return;
    CBufferPoolStatic* pool = BlurPyramidPool(static_cast<uint32_t>(c->channel), width, height);
    CBuffer* pyramid = pool ? pool->Get(0) : nullptr;
    if (!pyramid) {
        if (Log(kDbgLevelWarning))
            CLogger::Error("WRN: ", __FILE__, __LINE__, "BlurM can not keep up, drop pyramid output ch=%ld,frame=%d\n",
                           static_cast<long>(c->channel), static_cast<int>(m.frameNumber));
        return;
    }
    const auto* luma = static_cast<const uint8_t*>(picture->BlockAddress(0));
    // The CPU is about to read a picture held in shared memory; dropping cached lines first makes
    // it fetch the current contents.
    ZIV_dcache_invalidate(luma, static_cast<uint64_t>(stride) * height);
    const void* at[kBlurLevels];
    unsigned long sizes[kBlurLevels], strides[kBlurLevels];
    uint32_t w = width, h = height;
    auto* level0 = static_cast<uint8_t*>(pyramid->BlockAddress(0));
    // Copied row by row because the picture's stride and the pool buffer's may differ.
    for (uint32_t y = 0; y < h; ++y)
        memcpy(level0 + static_cast<uint64_t>(y) * pyramid->BlockStride(0), luma + static_cast<uint64_t>(y) * stride,
               w);
    // On entry to step k above 0, w and h are still the size of level k - 1, which BoxHalve needs
    // as its source size. They are halved only afterwards, so the size recorded below belongs to
    // level k.
    for (unsigned k = 0; k < kBlurLevels; ++k) {
        auto* dst = static_cast<uint8_t*>(pyramid->BlockAddress(k));
        if (k) {
            BoxHalve(static_cast<const uint8_t*>(at[k - 1]), w, h, pyramid->BlockStride(k - 1), dst,
                     pyramid->BlockStride(k));
            w = Half(w), h = Half(h);
        }
        at[k] = dst, strides[k] = pyramid->BlockStride(k), sizes[k] = strides[k] * h;
    }
    // Relinks the planes with the sizes of this frame, which may be smaller than those the pool
    // was built for. The write-back follows the last CPU write and must precede the post, so that
    // a reader going to memory finds the finished levels.
    pyramid->Link(pyramid->Tag(), kBlurLevels, at, sizes, strides, sizes);
    pyramid->WriteBack();
    uint8_t trailer[8];
    const uint32_t frame = m.frameNumber;
    // Same layout as sPyramidExtra. A 1280 x 720 frame is announced as 2560 x 1440, so a receiver
    // that halves the size once for level 0 arrives at the real 1280 x 720.
    const uint16_t size[2] = {static_cast<uint16_t>(2 * width), static_cast<uint16_t>(2 * height)};
    memcpy(trailer, &frame, 4);
    memcpy(trailer + 4, size, 4);
    CBuffer* b[2] = {pyramid, Buffer(job->request, 1)};
    if (PostOut(c->channel, 6, b, 2, trailer, sizeof trailer) != 0 && Log(kDbgLevelWarning))
        CLogger::Error("WRN: ", __FILE__, __LINE__, "BlurM can not keep up, drop pyramid output ch=%ld,frame=%d\n",
                       static_cast<long>(c->channel), static_cast<int>(m.frameNumber));
    // Drops the reference taken from the pool, whether or not the post succeeded; keeping it would
    // soon empty the two-buffer pool.
    pyramid->Release(false, false);
}

// Passes the job's statistics and side buffers to algorithm control as one record on pin 1, then
// completes the job's sync buffer. The second part also runs when no pipe is bound or no record
// could be had.
void CVideoFlowRidez::OutputAlgData(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, bool dropped) {
    sRequestExtra x{};
    if (job->request) memcpy(&x, job->request->ref.extra, sizeof x);
    if (OutputPipe(OutputIndexGet(c->channel, 0, 1))) {
        CBufferPool* pool = ChannelPool(c->channel, 6);
        CBuffer* record = pool ? pool->Get(0) : nullptr;
        if (record && record->BlockCount() && record->BlockSize(0) >= sizeof(sAlgDataRecord)) {
            // The position in the array tells the receiver which buffer it is, so the two unused
            // places stay null.
            sAlgDataRecord rec{{job->hithBuf, job->rsclSide0Buf, job->rsclSide1Buf, job->statsBuf0, job->statsBuf1,
                                nullptr, job->bufOutVis0Alt, job->sdetBuf, nullptr, job->keyBuf, job->hueMapBuf}};
            // The pointers travel as plain bytes inside the record, where the post cannot count
            // them as buffers. Each therefore gets its own reference before posting, which passes
            // to the receiver on success and is taken back below on failure.
            for (CBuffer* b : rec.buffers)
                if (b) b->Retain(false, false);
            memcpy(record->BlockAddress(0), &rec, sizeof rec);
            const sAlgDataExtra e = AlgDataExtra(c->channel, x.frameNumber, *job, dropped, job->algData.value);
            if (PostOut(c->channel, 1, &record, 1, &e, sizeof e) != 0)
                for (CBuffer* b : rec.buffers)  // the receiver never sees them
                    if (b) b->Release(false, false);
        }
        if (record) record->Release(false, false);
    }
    // The state is set to ready before the queue is checked, so that the check can see this buffer
    // as finished. The job lets go of its pointer in between and cannot complete the same buffer
    // twice.
    if (job->syncBuffer && mSyncOutput) {
        job->syncBuffer->state = kSyncReady;
        job->syncBuffer = nullptr;
        CheckSyncBufferQ(nullptr);
    }
    if (job->bufOutVis0) job->bufOutVis0->Invalidate();
}

// Prints registers from the hardware or from a request's stored configuration. offset is in bytes
// and count in 32-bit words; a reqIdx of 0xFFFF asks for the current job.
void CVideoFlowRidez::DumpHWRegisters(uint32_t ch, uint32_t offset, uint32_t count, uint32_t reqIdx, bool direct) {
    ZIV_scheduler_pause(1000);
    sChannelInfoRidez* c = ChannelRidez(ch);
    if (!c) return;
    // Without an explicit request, the hardware is read directly when no job is queued and the
    // first pass has no request index. On this path offset is ignored and only the low two bits of
    // count are used.
    if (direct || (reqIdx == 0xFFFF && !c->pplInfoQ->Count() && c->passReqIdx[0] == -1)) {
        CLogger::Print("Dump direct from HW\n");
        CLogger::Print("RegDump: START\n");
        if (CSystemConfigurator* s = CSystemConfigurator::instance) s->DumpIspRegisters(count & 3);
        CLogger::Print("RegDump: END\n");
        return;
    }
    if (reqIdx == 0xFFFF) {
        auto* j = static_cast<sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(0));
        // Takes the oldest queued job, or the last request used when the queue is empty.
        reqIdx = static_cast<uint16_t>(j ? j->reqIdx : c->lastReqIdx);
    }
    CLogger::Print("RegDump: START\n");
    // An index out of range or a missing list gives null, and the dump then prints only its START
    // and END lines.
    CIspHWRegConfigRidez* cfg = reqIdx < CIspEngineClientRidez::nbrOfReq && CIspEngineClientRidez::ppReqList
                                    ? CIspEngineClientRidez::ppReqList[reqIdx]
                                    : nullptr;
    if (cfg) {
        constexpr uint32_t kWords = 26268;
        const uint32_t first = (offset & ~3u) / 4;
        // A count of 0, or one that runs past the end, means everything up to the end. From word
        // 26260 a count of 16 would reach 26276, so 26268 - 26260 = 8 words are printed; a start
        // beyond the end prints none.
        const uint32_t n = count == 0 || first + count > kWords ? (first < kWords ? kWords - first : 0) : count;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = (first + i) * 4;
            uint32_t value = 0;
            cfg->ReadRegValue(at, value);
            CLogger::Print(":: %#x, %#x\n", at, value);
            // Pauses at every word index divisible by eight, so that a long dump does not outrun
            // the log.
            if ((first + i) % 8 == 0) ZIV_scheduler_pause(2000);
        }
    }
    CLogger::Print("RegDump: END\n");
}

// Prints the state of the flow and of each existing channel. The queues are read one after another
// without a lock here, so counts from a running flow need not agree with each other.
void CVideoFlowRidez::Info() const {
    CMultiFilter::Info();
    if (const CSystemConfigurator* s = CSystemConfigurator::instance) {
        const uint32_t clock = s->DefaultISPClkControlGet();
        CLogger::Print("%s\n", clock == 0 ? "Vmin" : clock == 1 ? "Vmid" : "Vnom");
    }
    CLogger::Print("%s,SyncOutEnabled=%d,SyncQSize=%d, InSyncQSize=%d\n", Name(), mSyncOutput ? 1 : 0,
                   static_cast<int>(mSyncFifo->Count()), static_cast<int>(mInSyncQ->Count()));
    // The log drains between the header and each channel.
    ZIV_scheduler_pause(1000);
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        const sChannelInfoRidez* c = ChannelRidez(ch);
        if (!c) continue;
        CLogger::Print("flow=%d,ch=%d,inFrameQSize=%d,ispJobQSize=%d,pplInfoQSize=%d(2nd:%d), dmaMgrQSize=%d\n",
                       static_cast<int>(mFlow), static_cast<int>(ch), static_cast<int>(c->inFrameQ->Count()),
                       static_cast<int>(c->ispJobQ->Count()), static_cast<int>(c->pplInfoQ->Count()),
                       static_cast<int>(c->heldPplInfoQ->Count()), static_cast<int>(c->dmaMgrQ->Count()));
        CLogger::Print("seqNum=%d, jobDoneCnt=%d, jobPendingCnt=%d, frameDropped=%d, oppMissed=%d latency=%d\n",
                       static_cast<int>(c->seqNum), static_cast<int>(c->jobDoneCnt), static_cast<int>(c->jobPendingCnt),
                       static_cast<int>(c->frameDropped), static_cast<int>(c->oppMissed),
                       static_cast<int>(c->maxLatency));
        for (unsigned long i = 0; i < c->pplInfoQ->Count(); ++i) {
            const auto* j = static_cast<const sIspPipelineInfoRidez*>(c->pplInfoQ->PeekByIndex(i));
            CLogger::Print("pendingJob[%d]:seqNum=%d,mp=%d,ms=%d,jobId=%#x,passId=%d,stepId=%d,jobDone=%d,%d\n",
                           static_cast<int>(i), static_cast<int>(j->seqNum), static_cast<int>(j->mpMode),
                           static_cast<int>(j->msMode), j->jobId, j->passId, j->stepId, j->stepsDone, j->stepCount);
        }
        // The mode is checked against kMpModes before it indexes maxPass; a mode out of range
        // shows the entry for mode 0.
        CLogger::Print(
            "pplMode=%d,stats0=%d,stats1=%d,BEIF=%d,outSel=(%#x,%#x),dstEn=%#x,mpMode=%d,maxP=%d,dataSrc=%d\n",
            static_cast<int>(c->pplMode), static_cast<int>(c->dstEn >> kDstStats0 & 1),
            static_cast<int>(c->dstEn >> kDstStats1 & 1), static_cast<int>(c->dstEn >> kDstBeif & 1), c->outSel[0],
            c->outSel[1], c->dstEn, static_cast<int>(c->mpMode),
            static_cast<int>(c->maxPass[c->mpMode < kMpModes ? c->mpMode : 0]), static_cast<int>(c->dataSource));
        auto on = [&](uint32_t bit) { return static_cast<int>(c->dstEn >> bit & 1); };
        CLogger::Print("MSTF ch=%d: active=%d, first=%d\n", static_cast<int>(ch), static_cast<int>(c->mstfActive),
                       static_cast<int>(c->mstfFirst));
        CLogger::Print("dst:rscl0=%d,bayer=%d,clrFE=%d,clrBE=%d,bes=%d,aux=%d, VISPIPE0=%d,VISSDET=%d\n", on(kDstRscl0),
                       on(kDstBayer), on(kDstClrFE), on(kDstClrBE), on(kDstBes), on(kDstAux), on(kDstVis0),
                       on(kDstVisSDet));
        // The input stream is printed only once the channel's sequence number has left 0.
        if (c->seqNum)
            CLogger::Print("inStrm:width=%d, height=%d, inX=%d, inY=%d, dmaFmt=%d, packType=%d\n", c->inStrm.width,
                           c->inStrm.height, c->inStrm.x, c->inStrm.y, static_cast<int>(c->inStrm.dmaFmt),
                           static_cast<int>(c->inStrm.packType));
        // The bound of 3 caps the index whatever numBesOutStrm holds.
        for (uint32_t i = 0; i < c->numBesOutStrm && i < 3; ++i) {
            const sFlowBaseOutStrmConfig& o = c->outStrm[0][i];
            CLogger::Print(
                "BesProc outStrm[%d]:strmId=%d, scl=%d, width=%d,height=%d,x=%d,y=%d,dmaFmt=%d,pType=%d,2Sink=%d,"
                "cmp=%d,sel=%d\n",
                static_cast<int>(i), static_cast<int>(StreamId(o)), static_cast<int>(Scaler(o)), o.width, o.height, o.x,
                o.y, static_cast<int>(o.dmaFmt), static_cast<int>(o.packType), (o.flags & kStrmToSink) ? 1 : 0,
                (o.flags & kStrmCompressed) ? 1 : 0, c->outSel[0] & 1);
        }
        const sFlowBaseOutStrmConfig& clr = c->outStrm[2][0];
        CLogger::Print(
            "ClrProc outStrm[0]:interleaved=%d, width=%d,height=%d,x=%d,y=%d,dmaFmt=%d,pType=%d,2Sink=%d,cmp=%d,"
            "sel=%d\n",
            clr.flags & 1, clr.width, clr.height, clr.x, clr.y, static_cast<int>(clr.dmaFmt),
            static_cast<int>(clr.packType), (clr.flags & kStrmToSink) ? 1 : 0, (clr.flags & kStrmCompressed) ? 1 : 0,
            (c->outSel[0] >> 2) & 1);
        // PyrA is the first level, half the input rounded up: an input width of 1921 shows as 961.
        uint16_t pw = 0, ph = 0;
        memcpy(&pw, c->pyramid, 2);
        memcpy(&ph, c->pyramid + 2, 2);
        CLogger::Print("Pyramid:En=%d,bChromaEn=%d,Levels=%d,inWidth=%d,inHeight=%d,PyrA:W=%d,H=%d\n", c->pyramid[4],
                       c->pyramid[5], c->pyramid[6], pw, ph, (pw + 1) / 2, (ph + 1) / 2);
        CLogger::Print("dmaEnInfo:RSCL=%#x,STAT=%#x,BAYER=%#x,CLR=%#x,RSM=%#x,bes=%#x,VIS=%#x\n",
                       c->dmaEnable[kGrpRscl], c->dmaEnable[kGrpStat], c->dmaEnable[kGrpBayer], c->dmaEnable[kGrpClr],
                       c->dmaEnable[kGrpRsm], c->dmaEnable[kGrpBes], c->dmaEnable[kGrpVis]);
        if (c->fsm && CFSM::instance) CFSM::instance->Log(c->fsm, &CLogger::Print);
        ZIV_scheduler_pause(2000);
    }
}
