// Raw reprocessing: a raw frame and its host record, from the filter's
// buffer input, run through the front end once as a frame of memory. The
// record is host data: it is laid out as this filter's table has it and
// upgraded when it is of another format, every field then read through
// its section with a bound check; the frame record takes the recorded
// fields, the frame goes on to the back end with its buffers, and its host
// record is written as a captured frame's is.
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/host_metadata_upgrade.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"

namespace {

using namespace hostmeta;
constexpr size_t kSecondSizeAt = 412, kRecordedRawIndexAt = 400, kRecordedLineAt = 94;
// The memory input's stride word counts whole 64-byte units.
constexpr uint32_t kRawStrideUnit = 64;
constexpr uint64_t kCodeRawProcess = 10;
constexpr uint32_t kNoSource = 255, kTagReprocess = 0x52504D;

uint8_t* DataOf(CBuffer* b, size_t* size) {
    *size = 0;
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return nullptr;
    *size = b->BlockSize(0);
    return static_cast<uint8_t*>(b->BlockAddress(0));
}

}  // namespace

// A reprocessed frame's record from its host record: what a replay takes
// (exposure, gains, rate, first pixel, request word), then the fields only
// a reprocessing reads: the recorded raw format and packing, the
// configuration and time code, the white balance normalised to the frame's
// gain limit (unity without the high-resolution path, whose buffer a
// reprocessing does not hold), the output crop of section 1 (the whole of
// that section's size when the crop passes it; an empty one names none)
// and the projector's mode.
void CImageCaptureCore::HostMetaDataConvert(const sRecordView& v, sMetaData* m) {
    constexpr size_t kWbGainsAt = 116, kS1WidthAt = 4, kS1CropAt = 4130, kProjectorModeAt = 28;
    RecordConvert(v, m);
    m->channel = mChannel;
    m->pixelFormat = RawFormatCode(v.Get16(kSectionCapture, kRecordedRawIndexAt));
    m->pixelPacking = static_cast<uint8_t>(v.Get16(kSectionCapture, kCapPackAt) & 0xF);
    if (const uint8_t* c = v.Field(kSectionCapture, kCapConfigAt, 1)) m->configIndex = *c;
    // A configuration the sensor does not have (host data) sets no sizes.
    sCImageSensorConfig config{};
    if (mSensor && mSensor->ConfigGet(static_cast<int16_t>(m->configIndex), &config) == 0)
        RawImageProcessSizeSetup(&config, v);
    if (v.size >= kTimeCodeAt + 8) memcpy(&m->timeStamp, v.bytes + kTimeCodeAt, sizeof m->timeStamp);
    if (v.Has(kSectionBlack)) {
        // R at 116, both greens at 118, B at 120.
        const uint16_t g[4] = {static_cast<uint16_t>(v.Get16(kSectionBlack, kWbGainsAt)),
                               static_cast<uint16_t>(v.Get16(kSectionBlack, kWbGainsAt + 2)),
                               static_cast<uint16_t>(v.Get16(kSectionBlack, kWbGainsAt + 2)),
                               static_cast<uint16_t>(v.Get16(kSectionBlack, kWbGainsAt + 4))};
        const sWbNormalised n = WbGainsNormalise(g, false);
        memcpy(m->awbGains, n.gain, sizeof m->awbGains);
    }
    if (v.Has(kSectionTiming)) {
        uint16_t crop[4];
        for (size_t i = 0; i < 4; ++i) crop[i] = static_cast<uint16_t>(v.Get16(kSectionTiming, kS1CropAt + 2 * i));
        const uint32_t w = v.Get16(kSectionTiming, kS1WidthAt), h = v.Get16(kSectionTiming, kS1WidthAt + 2);
        if (uint32_t{crop[0]} + crop[2] > w || uint32_t{crop[1]} + crop[3] > h)
            crop[0] = crop[1] = 0, crop[2] = static_cast<uint16_t>(w), crop[3] = static_cast<uint16_t>(h);
        if (crop[2] && crop[3]) memcpy(m->crop, crop, sizeof crop);
    }
    if (v.Has(kSectionProjector)) m->projectorSubMode = v.Get16(kSectionProjector, kProjectorModeAt);
    // The bracket the frame was exposed in (bytes 12 to 15 of the exposure:
    // bracketed, index, first, last).
    constexpr size_t kBracketAt = 12;
    if (const uint8_t* b = v.Field(kSectionExposure, kBracketAt, 4)) m->bracketIndex = b[0] ? b[1] : -1;
}

uint8_t CImageCaptureCore::FirstFrameFlag(const sRecordView& v, uint32_t frameNumber) {
    constexpr uint32_t kSectionFirstMark = 8;
    constexpr size_t kFirstMarkAt = 552;
    if (frameNumber == 0) return 1;
    const uint8_t* mark = v.Field(kSectionFirstMark, kFirstMarkAt, 1);
    return mark && *mark == 0 ? 1 : 0;
}

void CImageCaptureCore::RawImageProcessSizeSetup(const sCImageSensorConfig* config, const sRecordView&) {
    if (!config) return;
    mInputWidth = config->width;
    mInputHeight = config->height;
    SetOutputSize(config, mRequestedWidth, mRequestedHeight);
    mCrop = {0, 0, mInputWidth, mInputHeight};
}

// The recorded input crop and image-data region, where they lie inside
// the configuration's input: a recording of another size, or an empty
// window, keeps the whole input and the filter's region.
void CImageCaptureCoreRidez::RawImageProcessSizeSetup(const sCImageSensorConfig* config, const sRecordView& rec) {
    CImageCaptureCore::RawImageProcessSizeSetup(config, rec);
    if (!config) return;
    uint32_t w[2][4];
    for (uint32_t i = 0; i < 4; ++i) {
        w[0][i] = rec.Get16(kSectionCapture, kCapInputCropAt + 2 * i);
        w[1][i] = rec.Get16(kSectionCapture, kCapImageRegionAt + 2 * i);
    }
    auto inside = [this](const uint32_t* r) {
        return r[2] && r[3] && r[0] + r[2] <= mInputWidth && r[1] + r[3] <= mInputHeight;
    };
    if (inside(w[0])) mCrop = {w[0][0], w[0][1], w[0][2], w[0][3]};
    if (inside(w[1])) mRegion = {w[1][0], w[1][1], w[1][2], w[1][3]};
}

// Sources of the earlier pipeline: the memory inputs by the interface the
// channel's capture uses.
uint32_t CImageCaptureCore::InputSourceGet(uint32_t kind) const {
    if (kind >= 4 && kind <= 8) return mSifIndex == 0 ? 5 : 6;
    if (kind == 1 || kind == 3) return 6;
    return kNoSource;
}

void CImageCaptureCore::RawImageProcess(CBuffer* in, CBuffer* meta, CBuffer* hostMeta, CBuffer* extra) {
    size_t size = 0;
    uint8_t* rec = DataOf(hostMeta, &size);
    sMetaData* m = RecordOf(meta);
    if (!in || !rec || !m || size < kFirstSection) {
        CLogger::Print("%s: raw image process without its raw frame, record or host record refused\n", Name());
        return;
    }
    // The host record is not held past the frame: the frame's group waits
    // at the host's side for every buffer of it to be let go.
    if (!mReprocessOnDummy) {
        ReplayDevicesToDummy();
        mReprocessOnDummy = true;
    }
    mExposure.AEUpdateTrigger(false);
    sRecordView v{rec, size};
    const uint16_t format = v.Format();
    if (format != kFormat) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("Metadata version not matching, input(%d), current(%d).\n", format, kFormat);
        // Laid out in place within the buffer: what does not fit gets no place.
        CSharedMemory* shared = CSharedMemory::instance;
        auto* scratch =
            shared
                ? static_cast<uint8_t*>(shared->Malloc(size, kTagReprocess, this, nullptr, 0, __FILE_NAME__, __LINE__))
                : nullptr;
        if (scratch) {
            OffsetAdjust(rec, size, size, mSections, scratch);
            shared->Free(scratch);
        }
    }
    MissingSectionsName(rec, size);
    HostMetadataUpdate(v);
    HostMetaDataConvert(v, m);
    if (mReprocessSource == kNoSource) mReprocessSource = InputSourceGet(v.Get16(kSectionCapture, kRecordedRawIndexAt));
    const bool second = mReprocessSource == 5 || mReprocessSource == 6 || mReprocessSource == 9;
    const size_t sizeAt = second ? kSecondSizeAt : kCapWidthAt;
    m->width = static_cast<uint16_t>(v.Get16(kSectionCapture, sizeAt));
    m->height = static_cast<uint16_t>(v.Get16(kSectionCapture, sizeAt + 2));
    if (!RawFrameFits(in, v.Get16(kSectionCapture, kRecordedLineAt), m->height)) return;
    mFrameCount.fetch_add(1);
    m->frameNumber = static_cast<uint32_t>(mFrameCount.load());
    m->first = FirstFrameFlag(v, m->frameNumber);
    m->streamingMode = kStreamReplay;
    m->frameValid = 1;
    ProcessAtSOF();
    ToneMapForward();
    UpdateZoomParam();
    ++mReprocessed;
    CLogger::Print("%s: raw image process: frame %u, format 0x%04x, source %u, %u x %u\n", Name(), m->frameNumber,
                   format, mReprocessSource, m->width, m->height);
    // Written before the frame goes on: once posted, the back end may hand
    // the record home at any time. The exposure of a frame from memory is
    // its record's, not the sensor's.
    if (size >= mHostMetaSize) {
        HostMetaDataWrite(rec, size);
        RecordedExposureWrite(rec, size);
    }
    CBuffer* entries[kFrameEntries] = {};
    entries[kEntryRaw] = in;
    entries[kEntryMeta] = meta;
    entries[kEntryHostMeta] = hostMeta;
    entries[kEntryHostMeta2] = extra;
    sStatsExtra request = StatsExtra();
    request.code = static_cast<uint32_t>(kCodeRawProcess);
    ruzMsg msg;
    if (!msg.SetBuffers(0, kFrameEntries, entries, sizeof request, &request) || Deliver(kOutBackEnd, &msg, 0) != 0) {
        ++mDroppedFrames;
        CLogger::Print("%s: raw image process: frame %u not taken\n", Name(), m->frameNumber);
    }
}

// A section this filter writes that the host record does not name takes
// the filter's place in the header, so the host finds what the frame's
// write puts there: only a place inside the record that meets no section
// the record names (each of the size this filter gives it).
void CImageCaptureCore::MissingSectionsName(uint8_t* rec, size_t size) const {
    if (!rec || size < kFirstSection) return;
    uint32_t count, at[kSections];
    memcpy(&count, rec + kCountAt, sizeof count);
    memcpy(at, rec + kOffsetsAt, sizeof at);
    if (count > kSections) count = kSections;
    for (uint32_t n = count; n < kSections; ++n) at[n] = 0;  // past the count: no sections
    const auto meets = [&](uint64_t from, uint64_t to) {
        for (uint32_t k = 0; k < count; ++k)
            if (at[k] && from < uint64_t{at[k]} + mSections[k].size && at[k] < to) return true;
        return false;
    };
    uint32_t named = count;
    for (uint32_t n = 0; n < kSections; ++n) {
        const sSection& s = mSections[n];
        const uint64_t end = uint64_t{s.offset} + s.size;
        if ((n < count && at[n]) || !s.enable || !s.size || s.offset < kFirstSection || end > size ||
            meets(s.offset, end))
            continue;
        at[n] = s.offset;
        if (n >= named) named = n + 1;
    }
    memcpy(rec + kOffsetsAt, at, sizeof at);
    memcpy(rec + kCountAt, &named, sizeof named);
}

// The raw frame is host memory the input DMA reads line by line: its
// stride must be one the DMA can take and hold the recorded line, and its
// block every line.
bool CImageCaptureCore::RawFrameFits(CBuffer* in, uint32_t line, uint32_t height) const {
    size_t size = 0;
    if (!DataOf(in, &size)) return false;
    const uint64_t stride = in->BlockStride(0);
    const bool fits =
        stride && stride % kRawStrideUnit == 0 && stride >= line && (!height || stride * (height - 1) + line <= size);
    if (!fits)
        CLogger::Print(
            "%s: raw image process: a raw frame of %zu bytes on a stride of %llu cannot hold %u lines of %u "
            "bytes (the stride a multiple of %u): refused\n",
            Name(), size, static_cast<unsigned long long>(stride), height, line, kRawStrideUnit);
    return fits;
}
