#include "camera/algorithms/neural_vision/DCN/modules/fd/tavi_meta.h"

#include <string.h>

#include "framework/log/logger.h"

using namespace fdmeta;
using namespace attnmeta;

namespace {

float f32At(const uint8_t* p, uint32_t at) {
    float v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
void putF32(uint8_t* p, uint32_t at, float v) { memcpy(p + at, &v, sizeof v); }
void putText(uint8_t* p, uint32_t at, const char* text, uint32_t most) {
    uint32_t n = 0;
    while (n < most && text[n]) ++n;
    memcpy(p + at, text, n);
    p[at + n] = 0;
}

// The face record of a slot: bits, pitch, yaw, roll, distance, box, score, word.
constexpr uint32_t kFaceBitsAt = 0, kFacePitchAt = 4, kFaceYawAt = 8, kFaceRollAt = 12, kFaceDistanceAt = 16,
                   kFaceBoxAt = 20, kFaceScoreAt = 36, kFaceWordAt = 40, kDetailRefinedAt = 26;

uint32_t facesOf(const uint8_t* fd) {
    const uint32_t n = U32(fd, kFdFaceCountAt);
    return n < kFwDetectorMaxFaces ? n : kFwDetectorMaxFaces;
}

}  // namespace

CDcnTAVIMetaManager::CDcnTAVIMetaManager(CObject* parent) : CObject("TAVIMetaManager", parent) { DbgLevelSet(10); }

void CDcnTAVIMetaManager::reset() { mView = FdMetaView{}; }

void CDcnTAVIMetaManager::initialize(CBuffer* frameBuffer, CBuffer* hostMetaBuffer) {
    if ((!frameBuffer || !hostMetaBuffer) && DbgLevel() >= kDbgLevelError)
        CLogger::Print("ROI: meta data missing: sMeta %p hMeta %p\n", static_cast<void*>(frameBuffer),
                       static_cast<void*>(hostMetaBuffer));
    const FdMetaView v = ViewOf(frameBuffer, hostMetaBuffer);
    if (frameBuffer) {
        mView.meta = v.meta;
        mView.frameMetaBuffer = frameBuffer;
        if (!v.meta && DbgLevel() >= kDbgLevelError) CLogger::Print("FD null meta data\n");
    }
    if (hostMetaBuffer) {
        const uint8_t* meta = mView.meta;
        mView = v;
        mView.meta = meta ? const_cast<uint8_t*>(meta) : v.meta;
        if (v.host && (!v.fd || !v.attn) && DbgLevel() >= kDbgLevelError)
            CLogger::Print("ROI: meta data missing: pFd %p pAttn %p\n", static_cast<void*>(v.fd),
                           static_cast<void*>(v.attn));
    }
}

void CDcnTAVIMetaManager::initialize(uint8_t* meta, uint64_t metaBytes, uint8_t* host, uint64_t hostBytes) {
    mView = ViewOf(meta, metaBytes, host, hostBytes);
}

uint32_t CDcnTAVIMetaManager::frameId() const { return mView.host ? U32(mView.host, kHostFrameAt) : ~0u; }
uint64_t CDcnTAVIMetaManager::outputPathUUID() const { return mView.fd ? U64(mView.fd, kFdPathIdAt) : ~0ull; }
int32_t CDcnTAVIMetaManager::bracketMode() const { return mView.meta ? mView.meta[kMetaBracketAt] : -1; }
uint32_t CDcnTAVIMetaManager::flowType() const { return mView.meta ? U32(mView.meta, kMetaFlowTypeAt) : ~0u; }

uint32_t CDcnTAVIMetaManager::getOneFace(sCIspFwDetectorFace& face, uint32_t& index) const {
    const uint8_t* fd = mView.fd;
    if (!fd || !(U32(fd, kFdHeaderAt) & kFdHeaderPresent) || U32(fd, kFdFaceCountAt) == 0) return 0;
    for (uint32_t i = 0; i < facesOf(fd); ++i) {
        const uint8_t* r = fd + kFdFacesAt + kFdFaceBytes * i;
        const uint32_t bits = U32(r, kFaceBitsAt);
        if (!(bits & 1)) continue;
        memset(&face, 0, sizeof face);
        face.selected = 1;
        face.x = f32At(r, kFaceBoxAt), face.y = f32At(r, kFaceBoxAt + 4);
        face.width = f32At(r, kFaceBoxAt + 8), face.height = f32At(r, kFaceBoxAt + 12);
        face.score = f32At(r, kFaceScoreAt);
        face.orientation = bits >> 1 & 0xF;
        face.pitch = f32At(r, kFacePitchAt), face.yaw = f32At(r, kFaceYawAt), face.roll = f32At(r, kFaceRollAt);
        face.reserved40 = U32(r, kFaceWordAt);
        face.distance = f32At(r, kFaceDistanceAt);
        face.reserved48 = U32(fd, kFdDetailsAt + kFdDetailBytes * i);
        face.newTrack = bits >> 5 & 1;
        index = i;
        return 1;
    }
    return 0;
}

uint32_t CDcnTAVIMetaManager::updateFDWithLandmarkRegressor(const sCIspFwDetectorFace& face, uint32_t index) {
    uint8_t* fd = mView.fd;
    if (!fd || index >= kFwDetectorMaxFaces) return 1;
    Put32(fd, kFdFrameFlagsAt, U32(fd, kFdFrameFlagsAt) | 4);
    uint8_t* r = fd + kFdFacesAt + kFdFaceBytes * index;
    putF32(r, kFaceBoxAt, face.x), putF32(r, kFaceBoxAt + 4, face.y);
    putF32(r, kFaceBoxAt + 8, face.width), putF32(r, kFaceBoxAt + 12, face.height);
    fd[kFdDetailsAt + kFdDetailBytes * index + kDetailRefinedAt] = 1;
    UpdateCrcNode(mView, fd, kSectionFd, kFdBytes);
    return 1;
}

uint32_t CDcnTAVIMetaManager::odWriteResult(const sCIspFwDetectorOdResults* od) {
    uint8_t* a = mView.attn;
    if (!a || !od) {
        CLogger::Print("WRN: AD: meta data not enabled\n");
        return 0;
    }
    const uint32_t header = U32(a, kHeaderAt);
    Put32(a, kHeaderAt, od->detected ? header | kObject : header & ~kObject);
    putF32(a, kOdScoreAt, od->score);
    memcpy(a + kOdTailAt, reinterpret_cast<const uint8_t*>(od) + 24, 44);
    char text[9] = {};
    memcpy(text, od->configVersion, 8);
    putText(a, kOdConfigAt, text, 7);
    memcpy(text, od->moduleVersion, 8);
    putText(a, kOdModuleAt, text, 7);
    return 1;
}

uint32_t CDcnTAVIMetaManager::attnWriteResult(const sCIspFwDetectorADResults& ad, uint64_t frameFlags) {
    uint8_t* a = mView.attn;
    if (!a) {
        CLogger::Print("WRN: AD: meta data not enabled\n");
        return 0;
    }
    uint32_t header = (U32(a, kHeaderAt) & ~0xFFFFu) | kHeaderWord | kPresent;
    Put64(a, kFrameFlagsAt, frameFlags);
    char text[9] = {};
    memcpy(text, ad.configVersion, 8);
    putText(a, kConfigVersionAt, text, 7);
    putText(a, kModuleVersionAt, fwDetectorVersion(), 18);
    header = ad.engaged ? header | kEngaged : header & ~kEngaged;
    Put32(a, kHeaderAt, header);
    Put32(a, kEngagementAt, ad.engagement);
    Put32(a, kEntriesAt, ad.entries);
    const bool suppressed = mView.frame && ((mView.frame[kUxSuppressAt] | mView.frame[kUxSuppressAt + 1] << 8) & 0xE0);
    Put32(a, kUxCodeAt, suppressed ? 0 : ad.uxCode);
    const auto* raw = reinterpret_cast<const uint8_t*>(&ad);
    memcpy(a + kUxStateAt, raw + 828, 108);
    if (ad.entries) {
        const uint32_t faces = mView.fd ? U32(mView.fd, kFdFaceCountAt) : 0;
        if (!mView.fd || ad.faceIndex >= faces) {
            CLogger::Print("ERR: \33[31m\"faceId %d, numOfFace %d frNbr %d %d\"\33[39m\n",
                           static_cast<int>(ad.faceIndex), static_cast<int>(faces), static_cast<int>(frameId()),
                           static_cast<int>(mView.meta ? U32(mView.meta, kMetaProjectorAt) : 0));
        } else {
            Put32(a, kBitsAt, (ad.attentionPresent ? 1u : 0u) | (ad.faceOccluded ? 2u : 0u) | (ad.glasses ? 4u : 0u));
            putF32(a, kScoreAt, ad.attentionScore);
            memcpy(a + kOcclusionAt, ad.occlusion, sizeof ad.occlusion);
            Put32(a, kFaceIndexAt, ad.faceIndex);
            putF32(a, kGlassesAt, ad.glassesScore);
            memcpy(a + kCropAt, ad.crop, sizeof ad.crop);
            memcpy(a + kAnglesAt, ad.angles, sizeof ad.angles);
            memcpy(a + kLandmarksAt, &ad.landmarks, sizeof ad.landmarks);
            Put32(a, kRegionsAt, ad.occludedRegions);
        }
        memcpy(a + kAdTailAt, raw + 780, 48);
        if (mView.attnAux) {
            const uint16_t ten = 10;
            memcpy(mView.attnAux, &ten, sizeof ten);
        }
    }
    CLogger::Log("fr %d fd %d ad %d ux %d z %.3f od (%d %.3f)\n", mView.host ? static_cast<int>(frameId()) : -1,
                 static_cast<int>(U32(a, kEntriesAt)), static_cast<int>(U32(a, kEngagementAt)),
                 static_cast<int>(U32(a, kUxCodeAt)), static_cast<double>(f32At(a, 1096)), a[kOdTailAt],
                 static_cast<double>(f32At(a, kOdScoreAt)));
    UpdateCrcNode(mView, a, kSectionAttn, kAttnBytes);
    return 1;
}

int32_t CDcnTAVIMetaManager::roiAdd(uint32_t channel) {
    const uint8_t* fd = mView.fd;
    if (!mView.meta || !fd) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("Skip ROI pMetaData %p pFd %p\n", static_cast<void*>(mView.meta),
                           static_cast<const void*>(fd));
        return -1;
    }
    if (U32(fd, kFdHeaderAt) & kFdHeaderCopy) return -1;
    if (!(U32(fd, kFdFrameFlagsAt) & 1)) {
        CLogger::Print("ROI: unfinished FD frames\n");
        return -1;
    }
    // The record as the service reads it: channel at 4 and 32, time stamp at
    // 8, the frame word at 16, the window count at 20, windows from 56.
    uint8_t* n = mRoi.bytes;
    memset(n, 0, sizeof mRoi.bytes);
    Put32(n, _sROIInfoNode::kChannelAt, channel);
    Put32(n, _sROIInfoNode::kHistoryChannelAt, channel);
    Put64(n, _sROIInfoNode::kTimestampAt, U64(mView.meta, kMetaTimeStampAt));
    Put32(n, 16, U32(mView.meta, 4));
    Put32(n, 24, ~0u);  // largest selected: none
    for (uint32_t i = 0; i < 4; ++i) putF32(n, 36 + 4 * i, 1.0f);
    Put32(n, 52, 15);
    for (uint32_t i = 0; i < facesOf(fd); ++i) {
        const uint8_t* r = fd + kFdFacesAt + kFdFaceBytes * i;
        if (!(U32(r, kFaceBitsAt) & 1)) continue;
        n[0] = 1;
        Put32(n, _sROIInfoNode::kList1CountAt, 1);
        uint8_t* w = n + _sROIInfoNode::kList1At;
        const float scale[4] = {kImageWidth, kImageHeight, kImageWidth, kImageHeight};
        for (uint32_t k = 0; k < 4; ++k) {
            const float v = f32At(r, kFaceBoxAt + 4 * k) / scale[k];
            putF32(w, 4 * k, v);
            putF32(w, 16 + 4 * k, v);
        }
        const uint8_t* a = mView.attn;
        const uint32_t header = a ? U32(a, kHeaderAt) : 0;
        w[48] = (header & kPresent) ? ((header & kEngaged) ? 1 : 0) : 1;  // engaged
        w[49] = (header & kPresent) ? 1 : 0;                              // attention valid
        w[50] = 1;
        putF32(w, 52, f32At(r, kFaceScoreAt));
        putF32(w, 56, f32At(r, kFaceRollAt));
        putF32(w, 60, f32At(r, kFacePitchAt));
        putF32(w, 64, f32At(r, kFaceYawAt));
        putF32(w, 68, f32At(r, kFaceDistanceAt));
        Put32(w, 84, 4);
        Put32(w, 88, 4);
        break;
    }
    if (CROIService::instance) CROIService::instance->AddROI(2, &mRoi);  // a refusal is not the frame's
    return 0;
}
