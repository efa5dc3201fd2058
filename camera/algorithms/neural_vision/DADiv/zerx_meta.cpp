#include "camera/algorithms/neural_vision/DADiv/zerx_meta.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/piodma.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace zerxmeta;

namespace {

template <typename T>
void put(uint8_t* p, uint32_t at, T v) {
    memcpy(p + at, &v, sizeof v);
}
uint32_t planeBytes(const CBuffer* b) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return 0;
    return b->BlockSize(0);
}
float lesser(float a, float b) { return a < b ? a : b; }
float larger(float a, float b) { return a > b ? a : b; }

// Region-of-interest entries of the detection list (1): the service's face
// entry keeps its rectangle at 0 and score at 52, the object entry its
// rectangle at 8 and score at 44.
constexpr uint32_t kAnyAt = 0, kChannelAt = 4, kStampAt = 8, kFrameWordAt = 16, kFacesCountAt = 20, kLargestFaceAt = 24,
                   kChannel2At = 32, kLargestObjectAt = 1724;
constexpr uint32_t kFaceNormAt = 0, kFacePreviewAt = 16, kFaceValidAt = 48, kFaceScoreAt = 52, kFaceRollAt = 56,
                   kFaceYawAt = 64, kFaceIdAt = 72, kFaceClassOneAt = 76, kFaceTrackedAt = 77, kFaceLossAt = 78,
                   kFaceKindAt = 84;
constexpr uint32_t kObjIdAt = 0, kObjClassAt = 4, kObjNormAt = 8, kObjPreviewAt = 24, kObjValidAt = 40,
                   kObjScoreAt = 44, kObjCategoryAt = 48;
// The saliency report.
constexpr uint32_t kSalStampAt = 0, kSalFrameAt = 8, kSalChannelAt = 12, kSalValid = 20, kSalIdAt = 24, kSalNormAt = 28,
                   kSalPreviewAt = 44, kSalScoreAt = 60, kSalClassAt = 64, kSalWord12At = 76;
constexpr uint32_t kSalientClass = 6;

uint32_t category(int32_t cls) {
    static constexpr uint32_t codes[5] = {4, 21, 33, 41, 29};
    return cls >= 1 && cls <= 5 ? codes[cls - 1] : 0;
}

// A result box in preview pixels, clipped into the detector frame first
// (the region-of-interest rule): false when it starts outside the preview.
bool previewBox(const AcRect& b, float a, uint32_t w, uint32_t h, AcRect* out, uint64_t* area) {
    const float x = lesser(larger(b.x, 0), kDetWidth), y = lesser(larger(b.y, 0), kDetHeight);
    const int32_t px = static_cast<int32_t>(a * x), py = static_cast<int32_t>(a * y);
    uint32_t pw = static_cast<uint32_t>(a * larger(lesser(b.width - 1, kDetWidth - x), 0));
    uint32_t ph = static_cast<uint32_t>(a * larger(lesser(b.height - 1, kDetHeight - y), 0));
    if (px < 0 || py < 0 || static_cast<uint32_t>(px) >= w || static_cast<uint32_t>(py) >= h) return false;
    if (px + pw > w) pw = w - px;
    if (py + ph > h) ph = h - py;
    *out = {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pw), static_cast<float>(ph)};
    *area = uint64_t{pw} * ph;
    return true;
}

}  // namespace

namespace zerxmeta {
int32_t Position(float scale, float v) { return static_cast<int32_t>(scale * (v > 0 ? v : 0)); }
uint32_t Size(float scale, float s) {
    const float p = scale * s;
    return p > 0 ? static_cast<uint32_t>(p) : 0;
}
uint16_t Thousandths(float n) {
    const float p = 1000.0f * n;
    return static_cast<uint16_t>(p > 0 ? static_cast<uint32_t>(p) : 0);
}
}  // namespace zerxmeta

uint64_t CAICamMetaZerx2::TimeStamp() const { return mMeta ? mMeta->timeStamp : 0; }
uint8_t CAICamMetaZerx2::PyramidBitDepth() const { return mMeta ? mMeta->pyramidBitDepth : 8; }
uint32_t CAICamMetaZerx2::PyramidPackType() const { return mMeta ? mMeta->pyramidPackType : 1; }

CAICamMetaZerx2::CAICamMetaZerx2() {
    memset(mRoi.bytes, 0, sizeof mRoi.bytes);
    memset(mSaliency.bytes, 0, sizeof mSaliency.bytes);
}

void CAICamMetaZerx2::Initialize(const CBuffer* frameMeta, const CBuffer* auxMeta, unsigned debugLevel) {
    mFrameMetaBuf = const_cast<CBuffer*>(frameMeta);
    mAuxBuf = const_cast<CBuffer*>(auxMeta);
    mDbgLevel = debugLevel;
    mMeta = nullptr;
    mFrame = ~0u;
    if (planeBytes(frameMeta) >= sizeof(sMetaData)) {
        mMeta = static_cast<const sMetaData*>(frameMeta->BlockAddress(0));
        mFrame = mMeta->frameNumber;
    }
    if (const uint32_t bytes = planeBytes(auxMeta); bytes >= 24) {
        mAux = static_cast<const uint8_t*>(auxMeta->BlockAddress(0));
        uint32_t at = 0;
        memcpy(&at, mAux + 20, sizeof at);
        // The sub-record is host data: its camera id must lie in the plane.
        if (at && at <= bytes - 460) {
            mAuxSub = mAux + at;
            uint16_t id = 0;
            memcpy(&id, mAuxSub + 458, sizeof id);
            mCameraId = id;
        }
    }
    memset(mPlan, 0, sizeof mPlan);
    uint32_t offset = kDebugHeaderBytes;
    for (uint32_t k = 0; k < kSections; ++k) {
        if (k < 5) mPlan[k].present = 1, mPlan[k].size = kSectionSizes[k];
        if (!mPlan[k].present) continue;
        mPlan[k].size = (mPlan[k].size + 63) & ~63u;
        mPlan[k].offset = offset;
        offset += mPlan[k].size;
    }
}

unsigned CAICamMetaZerx2::ZerxDebugDataSize() {
    uint32_t end = kDebugHeaderBytes;
    for (uint32_t k = 0; k < 5; ++k) end += (kSectionSizes[k] + 63) & ~63u;
    return end;
}

uint8_t* CAICamMetaZerx2::Block() const {
    return planeBytes(mDetMeta) >= kBlockBytes ? static_cast<uint8_t*>(mDetMeta->BlockAddress(0)) : nullptr;
}

uint8_t* CAICamMetaZerx2::DebugSection(uint32_t k) const {
    uint8_t* b = Block();
    if (!b || !mDebugBlock || k >= kSections || !mPlan[k].offset) return nullptr;
    if (planeBytes(mDetMeta) < kBlockBytes + ZerxDebugDataSize()) return nullptr;
    return b + kBlockBytes + mPlan[k].offset;
}

int CAICamMetaZerx2::AcquireZerxMeta(CBufferPool* pool, bool debug) {
    return AdoptZerxMeta(pool ? pool->Get(0) : nullptr, debug);
}

int CAICamMetaZerx2::AdoptZerxMeta(CBuffer* b, bool debug) {
    if (!b) return -1;
    const uint32_t bytes = planeBytes(b);
    if (bytes < kBlockBytes) {
        // A pool sized for something else: the frame goes on without metadata.
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR(__FILE__, "ZERX: metadata buffer of %u bytes, %u needed\n", bytes, kBlockBytes);
        b->Release(false, false);
        return -1;
    }
    mDetMeta = b;
    uint8_t* p = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(p, 0, kBlockBytes);
    mDebugBlock = debug && bytes >= kBlockBytes + ZerxDebugDataSize();
    if (debug && !mDebugBlock && mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "ZERX: metadata buffer of %u bytes has no room for replay data\n",
                       bytes);
    if (mDebugBlock) {
        put<uint32_t>(p, kDebugOffsetAt, kBlockBytes);
        uint8_t* d = p + kBlockBytes;
        memset(d, 0, 200);
        put<uint32_t>(d, 4, ZerxDebugDataSize());
        for (uint32_t k = 0; k < kSections; ++k) {
            put<uint32_t>(d, 8 + 8 * k, mPlan[k].size);
            put<uint32_t>(d, 12 + 8 * k, mPlan[k].offset);
        }
        if (mPlan[kSnapshotSection].offset) memset(d + mPlan[kSnapshotSection].offset, 0, kSnapshots);
    }
    return 0;
}

void CAICamMetaZerx2::previewScale(unsigned long channel, uint32_t* w, uint32_t* h, float* a) const {
    CProcWindowService::sSize size = {};
    CProcWindowService* s = CProcWindowService::instance;
    if (!s || s->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), 9, &size, mFrame) != 0) size = {};
    *w = size.width, *h = size.height;
    *a = larger(size.width * (1.0f / kDetWidth), size.height * (1.0f / kDetHeight));
}

void CAICamMetaZerx2::normalise(unsigned long channel, const AcRect& p, bool roi, float out[4],
                                uint32_t raw4[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (raw4) raw4[0] = raw4[1] = raw4[2] = raw4[3] = 0;
    CProcWindowService* s = CProcWindowService::instance;
    if (!s) return;
    const uint32_t ch = static_cast<uint32_t>(channel);
    CProcWindowService::sRect in = {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y),
                                    static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)};
    CProcWindowService::sRect raw = {};
    CProcWindowService::sFloatRect n = {};
    if (s->MapAbsoluteRect(ch, 12, 0, &in, &raw, mFrame, false, true, roi) != 0) return;
    if (raw4) raw4[0] = raw.x, raw4[1] = raw.y, raw4[2] = raw.width, raw4[3] = raw.height;
    if (s->NormalizeRawRect(ch, &raw, &n, mFrame) != 0) return;
    out[0] = n.x, out[1] = n.y, out[2] = n.width, out[3] = n.height;
}

int CAICamMetaZerx2::WriteResult(const AcResult& r, sCIspFDProcMsgExtraInfo* extra, unsigned long channel) {
    uint8_t* p = Block();
    if (!p) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "invalid fdMeta buffer, skip reporting\n");
        return -1;
    }
    uint32_t w, h;
    float a;
    previewScale(channel, &w, &h, &a);
    const uint64_t stamp = TimeStamp();
    put<uint32_t>(p, 0, kVersion);
    put<uint32_t>(p, kFrameAt, mFrame);
    put<uint64_t>(p, kTimeAt, stamp);
    put<uint32_t>(p, kWidthAt, w);
    put<uint32_t>(p, kHeightAt, h);
    put<uint32_t>(p, kWord3300At, 3300);
    put<float>(p, kScaleAt, a);

    // Faces: the preview record; the box and both eye boxes normalised.
    const auto box = [&](uint8_t* at, const AcRect& b, float scale) {
        put<int32_t>(at, 0, Position(scale, b.x));
        put<int32_t>(at, 4, Position(scale, b.y));
        put<uint32_t>(at, 8, Size(scale, b.width));
        put<uint32_t>(at, 12, Size(scale, b.height));
    };
    const auto thousandths = [&](uint8_t* at, const AcRect& b) {
        const AcRect pb = {static_cast<float>(Position(a, b.x)), static_cast<float>(Position(a, b.y)),
                           static_cast<float>(Size(a, b.width)), static_cast<float>(Size(a, b.height))};
        float n[4];
        normalise(channel, pb, false, n);
        for (uint32_t k = 0; k < 4; ++k) put<uint16_t>(at, 2 * k, Thousandths(n[k]));
    };
    const uint32_t faces = r.numFaces < kAcMaxFaces ? r.numFaces : kAcMaxFaces;
    uint32_t n = 0, attr[3] = {};
    for (uint32_t k = 0; k < faces && n < kFaceRecords; ++k) {
        const AcFace& f = r.faces[k];
        if (f.classId != 0) continue;
        for (uint32_t i = 0; i < 3; ++i)
            if (f.attrValid[i]) attr[i] = 1;
        uint8_t* rec = p + kFacesAt + kFaceRecordBytes * n;
        const AcRect fb = {f.x, f.y, f.width, f.height};
        box(rec, fb, a);
        box(rec + 16, f.eyeRect[0], a);
        box(rec + 32, f.eyeRect[1], a);
        thousandths(rec + 48, fb);
        thousandths(rec + 56, f.eyeRect[0]);
        thousandths(rec + 64, f.eyeRect[1]);
        put<uint16_t>(rec, 72, f.isClassOne);
        put<uint16_t>(rec, 74, static_cast<uint16_t>(f.smile));
        put<int32_t>(rec, 76, static_cast<int32_t>((int64_t{f.blink[0]} + f.blink[1]) / 2));
        put<int32_t>(rec, 80, f.blink[0]);
        put<int32_t>(rec, 84, f.blink[1]);
        put<int32_t>(rec, 88, f.roll);
        put<int32_t>(rec, 92, f.yaw);
        put<uint32_t>(rec, 96, static_cast<uint32_t>(f.confidence));
        put<uint32_t>(rec, 100, static_cast<uint32_t>(f.id));
        put<int32_t>(p, kTrackedAt + 4 * k, f.isTracked);
        ++n;
    }
    for (uint32_t i = 0; i < 3; ++i) put<uint32_t>(p, kAttrFlagsAt + 4 * i, attr[i]);
    memcpy(p + kFacesDetAt, p + kFacesAt, kFaceRecords * kFaceRecordBytes);
    for (uint32_t k = 0; k < faces; ++k) {
        const AcFace& f = r.faces[k];
        uint8_t* rec = p + kFacesDetAt + kFaceRecordBytes * k;
        box(rec, {f.x, f.y, f.width, f.height}, 1.0f);
        box(rec + 16, f.eyeRect[0], 1.0f);
        box(rec + 32, f.eyeRect[1], 1.0f);
    }
    memcpy(p + kModelInfoAt, &r.modelInfo, sizeof r.modelInfo);
    put<uint32_t>(p, kAllOnesAt, 0xFFFFFFFFu);
    put<uint32_t>(p, kFaceCountAt, n);
    if (extra) *extra = {mFrame, w, h, n};

    const auto object = [&](uint8_t* rec, const AcObject& o, uint32_t cls) {
        const AcRect ob = {o.x, o.y, o.width, o.height};
        box(rec, ob, a);
        thousandths(rec + 16, ob);
        put<uint32_t>(rec, 24, static_cast<uint32_t>(o.confidence));
        put<uint32_t>(rec, 28, static_cast<uint32_t>(o.id));
        put<uint32_t>(rec, 32, cls);
        put<uint32_t>(rec, 36, static_cast<uint32_t>(o.isTracked));
    };
    const uint32_t objects = r.numObjects < kAcMaxObjects ? r.numObjects : kAcMaxObjects;
    uint32_t m = 0;
    for (uint32_t j = 0; j < objects && m < kObjectRecords; ++j) {
        const AcObject& o = r.objects[j];
        if (o.classId < 1 || o.classId > 5) continue;
        object(p + kObjectsAt + kObjectRecordBytes * m++, o, static_cast<uint32_t>(o.classId));
    }
    put<uint32_t>(p, kObjectCountAt, m);
    const bool salient = r.numSaliencyObjects && r.saliencyObject.classId == static_cast<int32_t>(kSalientClass);
    if (salient) object(p + kSalRecordAt, r.saliencyObject, kSalientClass);
    put<uint32_t>(p, kSalValidAt, salient ? 1 : 0);
    put<uint16_t>(p, kMapSizeAt, r.saliencyMapWidth);
    put<uint16_t>(p, kMapSizeAt + 2, r.saliencyMapHeight);
    put<uint16_t>(p, kMapSizeAt + 4, r.saliencyMapStride);
    p[kMapValidAt] = r.saliencyMapValid;
    if (r.saliencyMapValid) memcpy(p + kMapAt, r.saliencyMap, kMapBytes);
    return 0;
}

int CAICamMetaZerx2::ReportROI(const AcResult& r, unsigned long channel) {
    uint8_t* n = mRoi.bytes;
    uint8_t* s = mSaliency.bytes;
    memset(n, 0, sizeof mRoi.bytes);
    memset(s, 0, sizeof mSaliency.bytes);
    const uint64_t stamp = TimeStamp();
    const uint32_t ch = static_cast<uint32_t>(channel);
    put<uint32_t>(n, kChannelAt, ch);
    put<uint32_t>(n, kChannel2At, ch);
    put<uint32_t>(n, kFrameWordAt, mFrame);
    put<uint64_t>(n, kStampAt, stamp);
    put<int32_t>(n, kLargestFaceAt, -1);
    put<uint64_t>(s, kSalStampAt, stamp);
    put<uint32_t>(s, kSalFrameAt, mFrame);
    put<uint32_t>(s, kSalChannelAt, ch);
    uint32_t w, h;
    float a;
    previewScale(channel, &w, &h, &a);

    const auto rects = [&](uint8_t* e, uint32_t normAt, uint32_t previewAt, const AcRect& pb, const char* what,
                           uint32_t index, const AcRect& bbox) {
        float norm[4];
        uint32_t raw[4];
        normalise(channel, pb, true, norm, raw);
        if ((norm[0] > 1 || norm[1] > 1) && mDbgLevel >= kDbgLevelError) {
            CLogger::Print("ERR: previewScaler %d\n", 0);  // the frame's record names none
            CLogger::Print("ERR: previewSize (%d %d)\n", static_cast<int>(w), static_cast<int>(h));
            CLogger::Print("ERR: scaleToPreviewX %.3f %.3f %.3f \n", static_cast<double>(w / 608.0f),
                           static_cast<double>(h / 448.0f), static_cast<double>(a));
            CLogger::Print("ERR: %s[%u] bbox (%.3f %.3f %.3f %.3f)\n", what, index, static_cast<double>(bbox.x),
                           static_cast<double>(bbox.y), static_cast<double>(bbox.width),
                           static_cast<double>(bbox.height));
            CLogger::Print("ERR: %s[%u] previewRect (%d %d %d %d)\n", what, index, static_cast<int>(pb.x),
                           static_cast<int>(pb.y), static_cast<int>(pb.width), static_cast<int>(pb.height));
            CLogger::Print("ERR: %s[%u] rawRect (%d %d %d %d)\n", what, index, static_cast<int>(raw[0]),
                           static_cast<int>(raw[1]), static_cast<int>(raw[2]), static_cast<int>(raw[3]));
            CLogger::Print("ERR: %s[%u] normRect (%.3f %.3f %.3f %.3f)\n", what, index, static_cast<double>(norm[0]),
                           static_cast<double>(norm[1]), static_cast<double>(norm[2]), static_cast<double>(norm[3]));
        }
        for (uint32_t k = 0; k < 4; ++k) put<float>(e, normAt + 4 * k, norm[k]);
        const float rel[4] = {w ? pb.x / w : 0, h ? pb.y / h : 0, w ? pb.width / w : 0, h ? pb.height / h : 0};
        for (uint32_t k = 0; k < 4; ++k) put<float>(e, previewAt + 4 * k, rel[k]);
    };

    const uint32_t faces = r.numFaces < kAcMaxFaces ? r.numFaces : kAcMaxFaces;
    uint32_t e = 0;
    uint64_t largest = 0;
    for (uint32_t k = 0; k < faces && e < _sROIInfoNode::kList1Max; ++k) {
        const AcFace& f = r.faces[k];
        if (f.classId != 0) continue;
        const AcRect bbox = {f.x, f.y, f.width, f.height};
        AcRect pb;
        uint64_t area;
        if (!previewBox(bbox, a, w, h, &pb, &area)) continue;
        if (f.isClassOne && area > largest) largest = area, put<int32_t>(n, kLargestFaceAt, static_cast<int32_t>(e));
        uint8_t* x = n + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * e;
        put<int32_t>(x, kFaceIdAt, f.id);
        put<float>(x, kFaceScoreAt, static_cast<float>(f.confidence));
        x[kFaceClassOneAt] = f.isClassOne;
        x[kFaceLossAt] = f.lossCount;
        put<uint32_t>(x, kFaceKindAt, f.isClassOne ? 2 : 13);
        rects(x, kFaceNormAt, kFacePreviewAt, pb, "face", e, bbox);
        x[kFaceValidAt] = 1;
        x[kFaceTrackedAt] = static_cast<uint8_t>(f.isTracked);
        put<float>(x, kFaceRollAt, static_cast<float>(f.roll));
        put<float>(x, kFaceYawAt, static_cast<float>(f.yaw));
        n[kAnyAt] = 1;
        ++e;
    }
    put<uint32_t>(n, kFacesCountAt, e);

    const uint32_t objects = r.numObjects < kAcMaxObjects ? r.numObjects : kAcMaxObjects;
    uint32_t m = 0;
    largest = 0;
    for (uint32_t j = 0; j < objects && m < _sROIInfoNode::kList2Max; ++j) {
        const AcObject& o = r.objects[j];
        if (o.classId < 1 || o.classId > 5) continue;
        const AcRect bbox = {o.x, o.y, o.width, o.height};
        AcRect pb;
        uint64_t area;
        if (!previewBox(bbox, a, w, h, &pb, &area)) continue;
        if (area > largest) largest = area, put<int32_t>(n, kLargestObjectAt, static_cast<int32_t>(m));
        uint8_t* x = n + _sROIInfoNode::kList2At + _sROIInfoNode::kList2Bytes * m;
        put<int32_t>(x, kObjIdAt, o.id);
        put<int32_t>(x, kObjClassAt, o.classId);
        rects(x, kObjNormAt, kObjPreviewAt, pb, "obj", m, bbox);
        x[kObjValidAt] = 1;
        put<float>(x, kObjScoreAt, static_cast<float>(o.confidence));
        put<uint32_t>(x, kObjCategoryAt, category(o.classId));
        n[kAnyAt] = 1;
        ++m;
    }
    put<uint32_t>(n, _sROIInfoNode::kList2CountAt, m);

    const AcObject& so = r.saliencyObject;
    AcRect pb;
    uint64_t area;
    const AcRect sbox = {so.x, so.y, so.width, so.height};
    if (r.numSaliencyObjects && so.classId == static_cast<int32_t>(kSalientClass) &&
        previewBox(sbox, a, w, h, &pb, &area)) {
        put<int32_t>(s, kSalIdAt, so.id);
        put<float>(s, kSalScoreAt, static_cast<float>(so.confidence));
        put<uint32_t>(s, kSalClassAt, kSalientClass);
        rects(s, kSalNormAt, kSalPreviewAt, pb, "saliency", 0, sbox);
        put<uint32_t>(s, kSalValid, 1);
    }
    put<uint16_t>(s, sROISaliencyNode::kMapWidthAt, r.saliencyMapWidth);
    put<uint16_t>(s, sROISaliencyNode::kMapHeightAt, r.saliencyMapHeight);
    put<uint16_t>(s, sROISaliencyNode::kMapStrideAt, r.saliencyMapStride);
    s[sROISaliencyNode::kValidAt] = r.saliencyMapValid;
    put<uint32_t>(s, kSalWord12At, 12);
    if (r.saliencyMapValid) memcpy(s + sROISaliencyNode::kMapAt, r.saliencyMap, kMapBytes);
    if (CROIService* roi = CROIService::instance) {
        roi->AddROI(1, &mRoi);  // an older frame's refusal is the service's
        roi->SaliencySetNode(channel, mSaliency);
    }
    return 0;
}

int CAICamMetaZerx2::WriteReplayData(const AcFrameInput& input, const AcInputPyramidInfo& pyramid) {
    uint8_t* p = Block();
    if (!p) return -1;
    if (!mDebugBlock) return 0;
    uint8_t* d = p + kBlockBytes;
    put<uint32_t>(d, 0, 1);
    const uint32_t levels = pyramid.numLevels < 3 ? pyramid.numLevels : 3;
    for (uint32_t L = 0; L < levels; ++L) {
        uint8_t* sec = DebugSection(L);
        if (!sec) continue;
        const uint32_t width = pyramid.width[L], height = pyramid.height[L];
        const uint32_t lumaStride = pyramid.stride[L][0], chromaStride = pyramid.stride[L][1];
        const uint32_t chromaHeight = (height + 1) / 2;
        const uint32_t rec[8] = {width, height, lumaStride, 0, width, chromaHeight, chromaStride, 0};
        memcpy(sec + kLevelRecordAt[L], rec, sizeof rec);
        const uint64_t luma = uint64_t{height} * lumaStride, chroma = uint64_t{chromaHeight} * chromaStride;
        const uint64_t lumaRoom = kChromaAt[L], chromaRoom = kLevelRecordAt[L] - kChromaAt[L];
        // A level larger than its section is not copied: the block would
        // run into the next section.
        if (luma > lumaRoom || chroma > chromaRoom || luma > input.lumaSize[L] || chroma > input.chromaSize[L]) {
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", __FILE__, __LINE__, "ZERX: pyramid level %u (%ux%u) not copied: no room\n", L,
                               width, height);
            continue;
        }
        CPIODMA* dma = CPIODMA::pInstance2;
        if (!dma) continue;
        const void* srcL = reinterpret_cast<const void*>(static_cast<uintptr_t>(input.lumaAddress[L]));
        const void* srcC = reinterpret_cast<const void*>(static_cast<uintptr_t>(input.chromaAddress[L]));
        if (srcL) dma->Memcpy(srcL, sec, static_cast<uint32_t>(luma / 4), nullptr, nullptr, false, false, true);
        if (srcC)
            dma->Memcpy(srcC, sec + kChromaAt[L], static_cast<uint32_t>(chroma / 4), nullptr, nullptr, false, false,
                        true);
    }
    return 0;
}
