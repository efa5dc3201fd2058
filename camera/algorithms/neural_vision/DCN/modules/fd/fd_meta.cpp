#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_meta.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace fdmeta {

namespace {

uint32_t sectionBytes(uint32_t k) {
    switch (k) {
        case kSectionFrame: return kFrameBytes;
        case kSectionExposure: return kExposureBytes;
        case kSectionProjector: return kProjectorBytes;
        case kSectionFd: return kFdBytes;
        case kSectionFdDebug: return kFdDebugBytes;
        case kSectionDepth: return kDepthBytes;
        case kSectionAttn: return kAttnBytes;
        case kSectionAttnAux: return kAttnAuxBytes;
        default: return kCrcBytes;
    }
}

uint8_t* section(uint8_t* host, uint64_t hostBytes, uint32_t k) {
    const uint32_t at = U32(host, kHostTableAt + 4 * k);
    if (at == 0 || at % (k == kSectionAttnAux ? 2 : 4) != 0 || at < kHostHeaderBytes ||
        uint64_t{at} + sectionBytes(k) > hostBytes)
        return nullptr;
    return host + at;
}

void putFloat(uint8_t* p, uint32_t at, float v) { memcpy(p + at, &v, sizeof v); }

}  // namespace

uint32_t U32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
uint64_t U64(const uint8_t* p, uint32_t at) {
    uint64_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
void Put32(uint8_t* p, uint32_t at, uint32_t v) { memcpy(p + at, &v, sizeof v); }
void Put64(uint8_t* p, uint32_t at, uint64_t v) { memcpy(p + at, &v, sizeof v); }

FdMetaView ViewOf(uint8_t* meta, uint64_t metaBytes, uint8_t* host, uint64_t hostBytes) {
    FdMetaView v;
    if (meta && metaBytes >= kMetaBytes) v.meta = meta;
    if (!host || hostBytes < kHostHeaderBytes) return v;
    v.host = host;
    v.frame = section(host, hostBytes, kSectionFrame);
    v.exposure = section(host, hostBytes, kSectionExposure);
    v.projector = section(host, hostBytes, kSectionProjector);
    v.fd = section(host, hostBytes, kSectionFd);
    v.fdDebug = section(host, hostBytes, kSectionFdDebug);
    v.attn = section(host, hostBytes, kSectionAttn);
    v.attnAux = section(host, hostBytes, kSectionAttnAux);
    v.depth = section(host, hostBytes, kSectionDepth);
    v.crc = section(host, hostBytes, kSectionCrc);
    return v;
}

FdMetaView ViewOf(CBuffer* frameMeta, CBuffer* hostMeta) {
    auto plane = [](CBuffer* b, uint64_t& bytes) -> uint8_t* {
        bytes = 0;
        if (!b || b->BlockCount() == 0) return nullptr;
        bytes = b->BlockSize(0);
        return static_cast<uint8_t*>(b->BlockAddress(0));
    };
    uint64_t metaBytes, hostBytes;
    uint8_t* meta = plane(frameMeta, metaBytes);
    uint8_t* host = plane(hostMeta, hostBytes);
    FdMetaView v = ViewOf(meta, metaBytes, host, hostBytes);
    v.frameMetaBuffer = frameMeta;
    v.hostMetaBuffer = hostMeta;
    return v;
}

void Prepare(const FdMetaView& v) {
    if (v.fd) {
        if (!v.frame || U32(v.frame, kReplayAt) != kReplayRecorded) memset(v.fd, 0, kFdClearedBytes);
        else Put32(v.fd, kFdHeaderAt, U32(v.fd, kFdHeaderAt) & ~kFdHeaderPresent);
        Put32(v.fd, kFdHeaderAt, (U32(v.fd, kFdHeaderAt) & ~0xFFFFu) | kFdHeaderWord);
    }
    if (v.fdDebug) {
        memset(v.fdDebug, 0, kFdDebugBytes);
        const uint16_t eight = 8;
        memcpy(v.fdDebug, &eight, sizeof eight);
    }
}

void UpdateCrcNode(const FdMetaView& v, uint8_t* s, uint32_t index, uint32_t size) {
    if (!v.host || !v.crc || !s || index >= kHostSections) return;
    const uint32_t covered = size < 512 ? size : 512;
    uint32_t words[128];
    memcpy(words, s, covered & ~3u);
    const uint16_t node[2] = {static_cast<uint16_t>(CRC16Truncated(words, covered, covered)),
                              static_cast<uint16_t>(covered)};
    memcpy(v.crc + 4 * index, node, sizeof node);
}

void LogFDResult(const sCIspFwDetectorFace& f, uint32_t mode) {
    if (mode > 1) return;
    auto print = mode == 1 ? &CLogger::Print : &CLogger::Log;
    print("Face %c(%.1f %.1f %.1f %.1f) Score: %.3f\n", f.selected ? '*' : ' ', static_cast<double>(f.x),
          static_cast<double>(f.y), static_cast<double>(f.width), static_cast<double>(f.height),
          static_cast<double>(f.score));
    print("\t Pose (%.3f %.3f %.3f) Z %.3f\n", static_cast<double>(f.pitch), static_cast<double>(f.yaw),
          static_cast<double>(f.roll), static_cast<double>(f.distance));
}

void fdMetaWrite(const FdMetaView& v, const sCIspFwDetectorFDResults& r, uint64_t frameFlags) {
    uint8_t* fd = v.fd;
    if (!fd) return;
    Put32(fd, kFdFrameFlagsAt, static_cast<uint32_t>(frameFlags));
    uint32_t header = U32(fd, kFdHeaderAt) & ~0x3FFFFu;
    header |= kFdHeaderWord | kFdHeaderPresent | ((frameFlags >> 1 & 1) ? kFdHeaderCopy : 0);
    Put32(fd, kFdHeaderAt, header);
    Put32(fd, kFdPassedAt, (U32(fd, kFdPassedAt) & 0xFFFF0000u) | (r.eligibleCount & 0xFFFF));
    char version[19] = {};
    strncpy(version, fwDetectorVersion(), 18);
    memcpy(fd + kFdModuleVersionAt, version, sizeof version);
    char config[8] = {};
    memcpy(config, r.configVersion, 7);
    memcpy(fd + kFdConfigVersionAt, config, sizeof config);
    const uint32_t n = r.faceCount < kFwDetectorMaxFaces ? r.faceCount : kFwDetectorMaxFaces;
    for (uint32_t i = 0; i < n; ++i) {
        const sCIspFwDetectorFace& f = r.faces[i];
        uint8_t* rec = fd + kFdFacesAt + kFdFaceBytes * i;
        Put32(rec, 0, (f.selected ? 1u : 0u) | (f.orientation & 0xF) << 1 | (f.newTrack ? 1u << 5 : 0u));
        const float values[9] = {f.pitch, f.yaw, f.roll, f.distance, f.x, f.y, f.width, f.height, f.score};
        for (uint32_t k = 0; k < 9; ++k) putFloat(rec, 4 + 4 * k, values[k]);
        Put32(rec, 40, f.reserved40);
        uint8_t* detail = fd + kFdDetailsAt + kFdDetailBytes * i;
        Put32(detail, 0, f.reserved48);
        const float box[4] = {f.x, f.y, f.width, f.height};
        memcpy(detail + 4, box, sizeof box);
        detail[26] = 0;
    }
    memcpy(fd + kFdResultsTailAt, reinterpret_cast<const uint8_t*>(&r) + kFdResultsTailFrom, kFdResultsTailBytes);
    Put32(fd, kFdFaceCountAt, r.faceCount);
    if (v.crc) {
        UpdateCrcNode(v, v.projector, kSectionProjector, kProjectorBytes);
        UpdateCrcNode(v, v.frame, kSectionFrame, kFrameBytes);
        UpdateCrcNode(v, fd, kSectionFd, kFdBytes);
    }
}

}  // namespace fdmeta
