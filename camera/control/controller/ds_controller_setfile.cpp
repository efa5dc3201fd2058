// Set files, data files and raw reprocessing. A set file is a list of
// camera commands the host leaves in shared memory; each is fed back into
// the channel switch. A data file goes to the filter or driver that owns
// its type. A reprocessed frame comes with its host metadata, whose clock,
// lens and motion sections go to the services. Every host range must lie
// in the shared region, and every command, section and entry the firmware
// follows must lie inside the block it was found in: offsets and counts
// come from the host and are never taken on trust.
#include <math.h>
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/controller/isp_env_state.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "ziv/thread.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr const char* kSource = "common/controller/target/CDSControllerBase";
constexpr uint32_t kSetFileCountAt = 16, kSetFileCommandsAt = 20, kCommandHeader = 12, kSetFileLoadId = 0x111;
constexpr uint32_t kChannelWordAt = 8;
constexpr uint64_t kBuffersHeader = 0x2000078;

template <typename T>
T at(const uint8_t* p, uint64_t o) {
    T v;
    memcpy(&v, p + o, sizeof v);
    return v;
}

void* hostPointer(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

bool wire(uint32_t address, uint32_t size, unsigned long flags) {
    return !CMMU::instance || CMMU::instance->WireShared(hostPointer(address), size, flags, 0, false) == 0;
}

void unwire(uint32_t address, uint32_t size) {
    if (CMMU::instance) CMMU::instance->UnwireShared(hostPointer(address), size, 0, 0);
}

// A host range the firmware may map: non-empty and inside the shared region.
bool hostRange(const CDSControllerBase& s, const char* what, uint32_t address, uint32_t size) {
    if (address && size && CSystemConfigurator::InHostShared(address, size)) return true;
    CLogger::Print("[%s] %s at %#x (%u bytes) is not in shared memory\n", s.Name(), what, address, size);
    return false;
}

}  // namespace

// ---- set files

int CDSControllerBase::SetFileLoad(sDSCChannelInfo* info, uint32_t address, uint8_t* file, uint32_t bytes) {
    if (!info || !file) return -1;
    const uint64_t c = info->channel;
    const int infoResult = info->hIC ? (info->hIC->SetfileInfoSet(c, address, bytes) == 0 ? 0 : -1) : -1;
    for (uint64_t i = 0; mChannels && i < mChannelCount; ++i) {
        mChannels[i].setfileAddress[c] = address;
        mChannels[i].setfileSize[c] = bytes;
    }
    if (bytes < kSetFileCommandsAt) {
        CLogger::Print("[%s] set file of %u bytes: no command list\n", Name(), bytes);
        return -1;
    }
    const uint32_t count = at<uint32_t>(file, kSetFileCountAt);
    uint64_t offset = kSetFileCommandsAt;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t length = offset + 4 <= bytes ? at<uint32_t>(file, offset) : 0;
        if (offset + 4 > bytes || length < kCommandHeader || offset + 4 + length > bytes) {
            CLogger::Print("[%s] set file: command %u (%u bytes at %llu) outside the %u-byte file\n", Name(), n, length,
                           static_cast<unsigned long long>(offset), bytes);
            return -1;
        }
        uint8_t* command = file + offset + 4;
        const uint16_t id = at<uint16_t>(command, sDSCCmd::kIdAt);
        const uint32_t word = static_cast<uint32_t>(c);
        memcpy(command + kChannelWordAt, &word, sizeof word);
        uint32_t reply = length;
        uint16_t status = 0;
        const int r = id == kSetFileLoadId ? -1 : ChannelCommand(command, length, reply, status, true);
        if (id == kSetFileLoadId) CLogger::Print("[%s] set file: a set-file load inside a set file, refused\n", Name());
        if (r != 0 || status != 0) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", kSource, 2256, "Cmd %#x failed", id);
            return -1;
        }
        offset += 4 + static_cast<uint64_t>(length);
    }
    return count == 0 ? infoResult : 0;
}

int R::SetFileLoadCmd(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr unsigned long kSetFileWire = 1;
    const uint32_t address = c.U32(12), size = c.U32(16);
    if (c.internal) {
        CLogger::Print("[%s] set file: a set-file load inside a set file, refused\n", s.Name());
        return -1;
    }
    if (!hostRange(s, "set file", address, size) || !wire(address, size, kSetFileWire)) return -1;
    const int res =
        r.setFileAllowed ? s.SetFileLoad(&r, address, static_cast<uint8_t*>(hostPointer(address)), size) : 0;
    unwire(address, size);
    return res;
}

// ---- data files

// The file is read in place: a named range only whole inside the shared
// region, wired while its owner takes it. An empty one goes on to the
// type's owner, which refuses it where it needs the data.
int R::DataFileLoad(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    sCIspCmdChDataFileLoad f;
    memcpy(&f, c.m, sizeof f);
    const bool named = f.address != 0 && f.size != 0;
    if (named && (!hostRange(s, "data file", f.address, f.size) || !wire(f.address, f.size, 0))) return -1;
    const int res = s.ProcessDataFile(&r, &f);
    if (named) unwire(f.address, f.size);
    return res;
}

// The words from byte 16 written from the target at 8: only as many as
// the message holds, and only into the host-shared region (a host address
// of firmware memory would be written over).
int R::RegFileLoad(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    constexpr uint32_t kWordsAt = 16;
    const uint32_t target = c.U32(8), n = c.U32(12);
    if (uint64_t{n} * 4 > c.length - kWordsAt) {
        CLogger::Print("[%s] register file of %u words past the %u-byte message\n", s.Name(), n, c.length);
        return -1;
    }
    if (n == 0) return 0;
    if (!hostRange(s, "register file", target, n * 4) || !wire(target, n * 4, 1)) return -1;
    memcpy(hostPointer(target), c.m + kWordsAt, n * 4u);
    unwire(target, n * 4);
    return 0;
}

// ---- raw reprocessing metadata

namespace {

constexpr uint32_t kFrameSectionAt = 20, kFrameChannelAt = 458, kOisSectionAt = 72, kClockSectionAt = 92,
                   kMotionSectionAt = 104, kFormatOffsetAt = 24;
constexpr uint16_t kOisVersion = 7, kMotionMetaVersion = 294;
constexpr uint32_t kMaxLensSamples = 511, kLensSampleBytes = 80, kLensSamplesAt = 8, kLensSampleXAt = 24;
constexpr float kLensSampleScale = 256.0f;
constexpr uint32_t kMaxMotionEntries = 111, kMotionEntryBytes = 100, kOisMotionAt = 40808, kMotionEntriesAt = 8;
constexpr uint16_t kMotionTypeGyro = 2;

// A section whose offset word is set: its start, when `need` bytes of it
// lie inside the metadata.
bool section(const uint8_t* meta, uint64_t bytes, uint32_t offsetAt, uint64_t need, uint64_t* start) {
    if (offsetAt + 4 > bytes) return false;
    const uint32_t o = at<uint32_t>(meta, offsetAt);
    if (o == 0 || o + need > bytes) return false;
    *start = o;
    return true;
}

// `count` entries of `size` bytes from `first`, cut to what lies inside.
uint32_t entriesInside(uint64_t first, uint32_t count, uint32_t size, uint64_t bytes) {
    if (first >= bytes) return 0;
    const uint64_t fit = (bytes - first) / size;
    return count < fit ? count : static_cast<uint32_t>(fit);
}

void storeClock(const uint8_t* meta, uint64_t s) { CispClockPut(at<uint64_t>(meta, s), at<uint64_t>(meta, s + 8)); }

// One motion entry in the layout the motion capture takes.
void motionPayload(const uint8_t* e, uint8_t* out) {
    memcpy(out, e, 16);
    const uint32_t words[2] = {2, 0};
    memcpy(out + 16, words, sizeof words);
    static constexpr uint16_t kDoubles[] = {24, 28, 32, 36, 52, 56, 60, 64};
    for (size_t i = 0; i < 8; ++i) {
        const double d = ldexp(static_cast<double>(at<int32_t>(e, kDoubles[i])), -30);
        memcpy(out + 24 + 8 * i, &d, sizeof d);
    }
    memcpy(out + 88, e + 20, 4);
    static constexpr uint16_t kFloats[] = {40, 44, 48, 88, 92, 96};
    for (size_t i = 0; i < 6; ++i) {
        const float f = ldexpf(static_cast<float>(at<int32_t>(e, kFloats[i])), -16);
        memcpy(out + 92 + 4 * i, &f, sizeof f);
    }
}
constexpr uint32_t kMotionPayloadBytes = 116;

void postMotion(CImageFlow* flow, const uint8_t* e) {
    CBufferPool* pool = nullptr;
    CPipe* pipe = nullptr;
    if (flow) flow->MotionCaputreInputInfoGet(&pool, &pipe);
    if (!pool || !pipe) return;
    CBuffer* b = pool->Get(0);
    if (!b) return;
    if (b->BlockAddress(0) && b->BlockSize(0) >= kMotionPayloadBytes) {
        motionPayload(e, static_cast<uint8_t*>(b->BlockAddress(0)));
        b->PayloadSet(kMotionPayloadBytes);
        b->WriteBack();
        ruzMsg m = {};
        m.header = kBuffersHeader;
        const uint64_t one = 1;
        memcpy(m.body, &one, sizeof one);
        memcpy(m.body + 8, &b, sizeof b);
        pipe->Post(&m, 0);
    }
    b->Release(false, false);
}

}  // namespace

int CDSControllerBase::RawReprocessMetadataProcess(const uint8_t* meta, uint64_t bytes) {
    if (!meta) return 0;
    uint64_t s;
    if (section(meta, bytes, kClockSectionAt, 16, &s)) storeClock(meta, s);
    uint64_t frame;
    uint16_t channel = 0;
    if (section(meta, bytes, kFrameSectionAt, kFrameChannelAt + 2, &frame))
        channel = at<uint16_t>(meta, frame + kFrameChannelAt);
    const bool channelKnown = channel < kMaxChannels;  // a larger channel word names no history
    uint64_t ois;
    const bool hasOis = section(meta, bytes, kOisSectionAt, kLensSamplesAt, &ois);
    uint64_t first = 0;
    uint32_t motions = 0;
    if (hasOis) {
        const uint16_t version = at<uint16_t>(meta, ois);
        if (version != kOisVersion) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Error("ERR: ", kSource, 2351, "OIS Metadata not matching, input(%d), current(%d).\n", version,
                               kOisVersion);
            return 0;
        }
        uint32_t samples = at<uint16_t>(meta, ois + 2);
        if (samples > kMaxLensSamples) samples = kMaxLensSamples;
        samples = entriesInside(ois + kLensSamplesAt, samples, kLensSampleBytes, bytes);
        // Each sample's time and position (1/256) to the lens service; a
        // channel word past 5 names no history.
        CLensService* lens = CLensService::instance;
        for (uint32_t i = 0; lens && channelKnown && i < samples; ++i) {
            const uint64_t e = ois + kLensSamplesAt + static_cast<uint64_t>(i) * kLensSampleBytes;
            _sLenPositionXY p{};
            p.timestamp = at<uint64_t>(meta, e);
            p.x = static_cast<float>(at<int32_t>(meta, e + kLensSampleXAt)) / kLensSampleScale;
            p.y = static_cast<float>(at<int32_t>(meta, e + kLensSampleXAt + 4)) / kLensSampleScale;
            lens->AddLenXYPos(channel, &p);
        }
        first = ois + kOisMotionAt;
        motions = at<uint16_t>(meta, ois + 4);
    } else if (bytes >= 2 && at<uint16_t>(meta, 0) >= kMotionMetaVersion &&
               section(meta, bytes, kMotionSectionAt, kMotionEntriesAt, &s)) {
        first = s + kMotionEntriesAt;
        motions = at<uint16_t>(meta, s + 2);
    }
    if (motions > kMaxMotionEntries) motions = kMaxMotionEntries;
    motions = entriesInside(first, motions, kMotionEntryBytes, bytes);
    for (uint32_t i = 0; i < motions; ++i) {
        const uint8_t* e = meta + first + static_cast<uint64_t>(i) * kMotionEntryBytes;
        if (at<uint16_t>(e, 16) == kMotionTypeGyro) postMotion(mImageFlow, e);
    }
    return 0;
}

// ---- raw frames

namespace {

// The output's planes by the format code the metadata names, and the plane
// layout code written back after it.
int outputPlanes(uint16_t format) {
    if (format == 0) return 2;
    if ((format >= 1 && format <= 15) || format == 17 || (format >= 20 && format <= 24)) return 1;
    return 0;
}

int layoutCode(uint16_t format) {
    if (format <= 1) return 4;
    if (format == 2) return 3;
    if (format == 3) return 2;
    if ((format >= 4 && format <= 12) || format == 14 || format == 15) return 1;
    if (format == 13) return 5;
    if (format == 17) return 8;
    if (format >= 20 && format <= 24) return 9;
    return -1;
}

CBuffer* link(CBufferPoolDynamicDummy* pool, uint64_t handle, unsigned long n, const uint32_t* addresses,
              const uint32_t* sizes, const uint32_t* strides) {
    if (!pool) return nullptr;
    const void* a[2] = {hostPointer(addresses[0]), n > 1 ? hostPointer(addresses[1]) : nullptr};
    const unsigned long sz[2] = {sizes[0], n > 1 ? sizes[1] : 0}, st[2] = {strides[0], n > 1 ? strides[1] : 0};
    return pool->BufferLink(handle, n, a, sz, st, nullptr);
}

void release(CBuffer* b) {
    if (b) b->Release(false, false);
}

}  // namespace

int R::RawFrameProcess(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t raw = c.U32(12), rawSize = c.U32(16), rawStride = c.U32(20);
    const uint32_t meta = c.U32(32), metaSize = c.U32(36);
    const uint32_t out0 = c.U32(48), out0Size = c.U32(52), out0Stride = c.U32(56);
    const uint32_t out1 = c.U32(68), out1Stride = c.U32(72), out1Size = c.U32(76);
    const uint32_t meta2 = c.U32(96), meta2Size = c.U32(100);
    s.Print("[%s] CH = 0x%x   Raw processing, pRaw = %p, meta = %p, output = %p\n", s.Name(), c.Word(),
            hostPointer(raw), hostPointer(meta), hostPointer(out0));
    if (!hostRange(s, "raw frame", raw, rawSize) || !hostRange(s, "raw metadata", meta, metaSize)) return -1;
    if (out0 && !hostRange(s, "raw output", out0, out0Size)) return -1;
    if (meta2 && meta2Size && !hostRange(s, "second metadata", meta2, meta2Size)) return -1;
    auto* m = static_cast<uint8_t*>(hostPointer(meta));
    if (!wire(meta, metaSize, 0)) return -1;
    s.RawReprocessMetadataProcess(m, metaSize);
    if (meta2 && meta2Size) s.RawReprocessMetadataProcess(static_cast<uint8_t*>(hostPointer(meta2)), meta2Size);
    CBuffer* out = nullptr;
    if (out0) {
        // The format code and the layout code after it lie inside the metadata.
        const uint32_t fo = metaSize >= kFormatOffsetAt + 4 ? at<uint32_t>(m, kFormatOffsetAt) : 0xFFFFFFFFu;
        if (static_cast<uint64_t>(fo) + 4 > metaSize) {
            CLogger::Print("[%s] raw metadata: format code at %u outside its %u bytes\n", s.Name(), fo, metaSize);
            unwire(meta, metaSize);
            return -1;
        }
        const uint16_t format = at<uint16_t>(m, fo);
        const int planes = outputPlanes(format);
        if (planes == 2 && !hostRange(s, "raw output plane 1", out1, out1Size)) {
            unwire(meta, metaSize);
            return -1;
        }
        const int code = layoutCode(format);
        if (code >= 0) {
            const uint16_t v = static_cast<uint16_t>(code);
            memcpy(m + fo + 2, &v, sizeof v);
        }
        r.outputFormat = format;
        const uint32_t a[2] = {out0, out1}, sz[2] = {out0Size, out1Size}, st[2] = {out0Stride, out1Stride};
        if (planes) out = link(s.mDummyPool, c.U64(60), static_cast<unsigned long>(planes), a, sz, st);
    }
    const uint32_t ra[1] = {raw}, rs[1] = {rawSize}, rst[1] = {rawStride};
    const uint32_t ma[1] = {meta}, ms[1] = {metaSize}, mst[1] = {1};
    CBuffer* rawBuffer = link(s.mDummyPool, c.U64(24), 1, ra, rs, rst);
    CBuffer* metaBuffer = link(s.mDummyPool, c.U64(40), 1, ma, ms, mst);
    s.RawReprocessConfigurationUpdate(&r, m, metaSize, false);
    // The lens shading takes its state for the frame from the host's
    // metadata, as it was when the frame was captured.
    if (lscf::CLSC2* lsc = s.ImageFlow() && metaBuffer ? s.ImageFlow()->LSCGet(r.channel) : nullptr)
        lsc->ConfigRawReprocessLSC(nullptr, metaBuffer, nullptr, true);
    int posted = -1;
    if (r.pipeReprocess && rawBuffer && metaBuffer) {
        ruzMsg msg = {};
        msg.header = kBuffersHeader;
        const uint64_t three = 3;
        CBuffer* buffers[3] = {rawBuffer, metaBuffer, out};
        memcpy(msg.body, &three, sizeof three);
        memcpy(msg.body + 8, buffers, sizeof buffers);
        posted = r.pipeReprocess->Post(&msg, 0);
    }
    release(rawBuffer);
    release(metaBuffer);
    release(out);
    unwire(meta, metaSize);
    constexpr int64_t kFlowTakesUs = 10000;
    ZIV_scheduler_pause(kFlowTakesUs);  // the flow takes the message first
    if (posted == 0 && c.U16(92) == 0)
        if (CAlgoControl* a = Algo(s)) a->ReProcessingGo(r.channel);
    return 0;
}

int R::RawFrameProcessStart(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    s.RawReprocessEnable(c.Word(), true);
    CispRawReprocess() = {1, 0xFFFF};
    // The host's frames bring their own times: the live histories no longer apply.
    if (CLensService::instance) CLensService::instance->ResetLenXY();
    if (CMotionService::instance) CMotionService::instance->Reset();
    return 0;
}

int R::RawFrameProcessStop(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    s.RawReprocessEnable(c.Word(), false);
    CispRawReprocess().on = 0;
    return 0;
}
