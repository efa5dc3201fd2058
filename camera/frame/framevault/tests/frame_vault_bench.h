// A frame history filter on channel 4 with its pools and pipes, fed frames
// as algorithm control or the capture sends them; what it sends out is
// taken from its output pipe.
#pragma once
#include <string.h>

#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/flow_records.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {

inline constexpr unsigned long kMetaBytes = 0x4000, kHostBytes = 0x2000, kImageBytes = 1024;
inline constexpr uint8_t kMainImage = 'M', kSifrImage = 'S';
// Where a frame with its short readout has its exposure and split
// sections, and what they say.
inline constexpr uint32_t kExposureAt = 1056, kSplitAt = 6400, kMainUs = 8000, kShortUs = 250;
inline constexpr uint16_t kShortGain = 512;
inline constexpr uint64_t kShortStampAfter = 5000;

struct Bench {
    unsigned long metaSize = kMetaBytes, hostSize = kHostBytes, imageSize = kImageBytes, align = 64, stride = 0;
    CBufferPoolStatic meta{"Meta", nullptr, 24, 1, &metaSize, &align, &stride};
    CBufferPoolStatic host{"HostMeta", nullptr, 24, 1, &hostSize, &align, &stride};
    CBufferPoolStatic images{"Images", nullptr, 24, 1, &imageSize, &align, &stride};
    CBufferPoolStatic stillMeta{"StillMeta", nullptr, 4, 1, &metaSize, &align, &stride};
    CBufferPoolStatic hueMaps{"HueMaps", nullptr, 4, 1, &imageSize, &align, &stride};
    CPipe in{"AlgoFrames", nullptr, 8}, out{"FrameVaultOut", nullptr, 16}, sink{"FrameVaultSink", nullptr, 5};
    CPipe vision{"VisionResize", nullptr, 8}, faces{"FaceNetwork", nullptr, 2};
    CObject reader{"Reader", nullptr};
    CFrameVaultSarn fv{"FlowFrameVault", nullptr, 48, 16, 16};
    static constexpr uint32_t kCh = 4;

    Bench() {
        fv.BindInput(kCh, 0, 0, &in);
        fv.BindOutput(kCh, 0, framevault::kOutFrames, &out);
        fv.BindOutput(kCh, 0, framevault::kOutSink, &sink);
        fv.BindInput(kCh, 0, 4, &vision);
        fv.BindOutput(kCh, 0, framevault::kOutFdDcn, &faces);
        fv.BindBufferPool(kCh, 0, 0, &host);
        fv.BindBufferPool(kCh, 0, 1, &stillMeta);
        fv.BindBufferPool(kCh, 0, 2, &hueMaps);
        out.AttachFilter(&reader);
        sink.AttachFilter(&reader);
        faces.AttachFilter(&reader);
        fv.Start();
        fv.ChannelStart(kCh);
    }
    ~Bench() {
        fv.ChannelStop(kCh, -1);
        fv.BindInput(kCh, 0, 0, nullptr);
        fv.BindOutput(kCh, 0, framevault::kOutFrames, nullptr);
        fv.BindOutput(kCh, 0, framevault::kOutSink, nullptr);
        fv.BindInput(kCh, 0, 4, nullptr);
        fv.BindOutput(kCh, 0, framevault::kOutFdDcn, nullptr);
        Drain(out);
        Drain(sink);
        Drain(faces);
    }
    static void Drain(CPipe& p) {
        ruzMsg m;
        while (p.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount() && i < 14; ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(200);
    }
    // What the next frames' records say of a capture: the master flag (on
    // every frame of a camera alone), a main flash of a flash capture, the
    // exposure path's bracketed byte with the bracket's mode.
    uint8_t master = 1, flashCapture = 0, bracketed = 0, bracketMode = 0;
    uint8_t sifr = 0;             // the frame has its short readout
    bool shortImageComes = true;  // ... and its image comes with it
    int8_t bracketStep = 0;
    uint8_t hueMap = 0;  // the frame asks for a hue map (its position 7 comes with it)
    uint8_t visionUse = 0;
    uint32_t cct = 0;       // the white balance's colour temperature, also the matrix's first entry
    uint32_t syncWord = 0;  // bits 24-27 the channels in sync
    // A processed frame from algorithm control: image (also kept in history),
    // metadata and host metadata.
    void Frame(uint32_t number, uint64_t stamp, uint32_t settingId = 0) {
        CBuffer* image = images.Get(0);
        CBuffer* m = meta.Get(0);
        CBuffer* h = host.Get(0);
        sMetaData md{};
        md.settingId = settingId;
        md.frameNumber = number;
        md.timeStamp = stamp;
        md.channel = kCh;
        md.frameRateQ8 = 30 * 256;
        md.aeMaster = master;
        md.flashCapture = flashCapture;
        md.bracketBytes[0] = bracketed;
        md.sifrMode = bracketMode;
        md.sifrEnable = sifr;
        md.bracketStep = static_cast<uint8_t>(bracketStep);
        md.visionUse = visionUse;
        md.hueMapRequest[0] = hueMap;
        md.awbCct = cct;
        md.awbMatrix[0] = static_cast<int16_t>(cct);
        md.syncTag = syncWord;
        memcpy(m->BlockAddress(0), &md, sizeof md);
        auto* hd = static_cast<uint8_t*>(h->BlockAddress(0));
        memset(hd, 0, kHostBytes);
        memcpy(hd + 4, &stamp, 8);
        memcpy(hd + 12, &number, 4);
        const uint32_t sections = sifr ? 55 : 1, input = 276;
        memcpy(hd + 16, &sections, 4);
        memcpy(hd + 20, &input, 4);
        if (sifr) {
            // The exposure section, and the short readout's split record:
            // flag, time stamp, exposure, gain.
            const uint32_t exposure = kExposureAt, split = kSplitAt, shortUs = kShortUs;
            const uint16_t flag = 1, shortGain = kShortGain;
            const uint64_t shortStamp = stamp + kShortStampAfter;
            memcpy(hd + 20 + 4 * 2, &exposure, 4);
            memcpy(hd + 20 + 4 * 54, &split, 4);
            memcpy(hd + split, &flag, 2);
            memcpy(hd + split + 4, &shortStamp, 8);
            memcpy(hd + split + 12, &shortUs, 4);
            memcpy(hd + split + 16, &shortGain, 2);
            md.exposureUs = kMainUs;
            md.analogGain = 256;
            memcpy(m->BlockAddress(0), &md, sizeof md);
        }
        CBuffer* side7 = hueMap ? images.Get(0) : nullptr;
        // The short readout's image comes at position 8; each image says
        // which it is in its first byte.
        CBuffer* shortImage = sifr && shortImageComes ? images.Get(0) : nullptr;
        static_cast<uint8_t*>(image->BlockAddress(0))[0] = kMainImage;
        if (shortImage) static_cast<uint8_t*>(shortImage->BlockAddress(0))[0] = kSifrImage;
        CBuffer* b[9] = {image, m, h, nullptr, nullptr, image, nullptr, side7, shortImage};
        jobflow::sFrameExtraInfo x{};
        x.frameNumber = number;
        ruzMsg msg;
        msg.SetBuffers(0, shortImage ? 9 : side7 ? 8 : 6, b, sizeof x, &x);
        in.Post(&msg, 0);
        for (CBuffer* p : {image, m, h, side7, shortImage})
            if (p) p->Release(false, false);
        settle();
    }
    // A frame as the capture sends it on a Kaltro board: raw image first,
    // record, host metadata, nothing at 3 and 4, the side band at 5 only
    // when `sideBand`, two statistics results, nothing after.
    void CaptureFrame(uint32_t number, uint64_t stamp, bool sideBand = false) {
        CBuffer* b[11] = {images.Get(0), meta.Get(0),  host.Get(0),
                          nullptr,       nullptr,      sideBand ? images.Get(0) : nullptr,
                          images.Get(0), images.Get(0)};
        sMetaData md{};
        md.frameNumber = number;
        md.timeStamp = stamp;
        md.channel = kCh;
        md.frameRateQ8 = 30 * 256;
        md.aeMaster = master;
        memcpy(b[1]->BlockAddress(0), &md, sizeof md);
        memset(b[2]->BlockAddress(0), 0, kHostBytes);
        const uint64_t code = 11;
        ruzMsg msg;
        msg.SetBuffers(0, 11, b, sizeof code, &code);
        in.Post(&msg, 0);
        for (CBuffer* p : b)
            if (p) p->Release(false, false);
        settle();
    }
    // The vision resize's frame: its picture, record, host metadata and
    // second picture, with the frame's payload.
    void Vision(uint32_t number, uint8_t use, uint8_t depthFrame) {
        CBuffer* b[4] = {images.Get(0), meta.Get(0), host.Get(0), images.Get(0)};
        sMetaData md{};
        md.frameNumber = number;
        md.channel = kCh;
        md.visionUse = use;
        md.depthFrame = depthFrame;
        memcpy(b[1]->BlockAddress(0), &md, sizeof md);
        jobflow::sFrameExtraInfo x{};
        x.frameNumber = number;
        ruzMsg msg;
        msg.SetBuffers(0, 4, b, sizeof x, &x);
        vision.Post(&msg, 0);
        for (CBuffer* p : b) p->Release(false, false);
        settle();
    }
    // The frame numbers the history holds, oldest first.
    std::vector<uint32_t> Held() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < fv.HistorySize(kCh); ++i)
            v.push_back(framevault::FactsOf(fv.Held(kCh, i)->slot[framevault::kSlotMeta]).frameCount);
        return v;
    }
    struct Out {
        bool got = false;
        uint64_t count = 0;
        jobflow::sFrameExtraInfo extra{};
        uint32_t frame = 0;
        uint32_t passWord = 0;                // the record's multi-pass word
        uint32_t hostFrameType = 0xFFFFFFFF;  // its host metadata's capture frame type (input section, 748)
        uint8_t image = 0, shortImage = 0;    // the first byte of slot 0's image and of slot 11's (0 none)
        uint64_t hostStamp = 0;               // the host metadata's time stamp
        uint32_t hostExposureUs = 0;          // its exposure section's time (at kExposureAt)
        uint32_t recordExposureUs = 0;        // the record's
        uint32_t cct = 0;                     // the record's white balance: colour temperature, first matrix entry
        int16_t matrix0 = 0;
        uint8_t historyStill = 0;
        uint8_t standAlone = 0;
    };
    Out Take() {
        Out o;
        ruzMsg m;
        if (out.Pend(&m, 0) != 0) return o;
        o.got = true;
        o.count = m.BufferCount();
        memcpy(&o.extra, m.Extra(), sizeof o.extra);
        if (CBuffer* meta = m.Buffers()[1]) {
            sMetaData md;
            memcpy(&md, meta->BlockAddress(0), sizeof md);
            o.frame = md.frameNumber;
            o.passWord = md.multiPassWord;
            o.recordExposureUs = md.exposureUs;
            o.cct = md.awbCct;
            o.matrix0 = md.awbMatrix[0];
            o.historyStill = md.historyStill;
            o.standAlone = md.standAlone;
        }
        auto first = [&](uint64_t i) {
            CBuffer* b = i < m.BufferCount() ? m.Buffers()[i] : nullptr;
            return b ? static_cast<const uint8_t*>(b->BlockAddress(0))[0] : uint8_t{0};
        };
        o.image = first(0);
        o.shortImage = first(11);
        if (CBuffer* host = m.BufferCount() > 2 ? m.Buffers()[2] : nullptr) {
            const auto* h = static_cast<const uint8_t*>(host->BlockAddress(0));
            uint32_t input = 0;
            memcpy(&input, h + 20, 4);
            if (input && input + 752 <= host->BlockSize(0)) memcpy(&o.hostFrameType, h + input + 748, 4);
            memcpy(&o.hostStamp, h + 4, 8);
            uint32_t sections = 0;
            memcpy(&sections, h + 16, 4);
            if (sections > 2) memcpy(&o.hostExposureUs, h + kExposureAt, 4);
        }
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
        return o;
    }
};

}  // namespace camtest
