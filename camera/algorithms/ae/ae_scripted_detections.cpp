/*
 * Keeps a script of faces and bodies in one flat array and replays it frame by frame. SpecialFn
 * checks a packed command and appends one entry, either a list start or a box that belongs to a
 * list. Frame finds the list in force for a channel and frame and fills a detection node from it.
 * Both touch mEntries and mCount only while holding a CSpinSection, and a list start has to be
 * laid before its boxes. Publish uses none of this state: it turns a node into the
 * region-of-interest service's record.
 */
#include "camera/algorithms/ae/ae_scripted_detections.h"

#include <math.h>
#include <string.h>

#include "camera/frame/roi/roi_service.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"

namespace {

// Copies the bits, since reading the integer through a float pointer would break the aliasing
// rules; 0x3F000000 becomes 0.5.
float FloatOf(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// NaN and infinity fail isfinite, and a box without area is refused. The slack of 0.0001 admits a
// box that touches the right or bottom edge when its float sum rounds to just above 1.
bool Inside(float x, float y, float w, float h) {
    const auto ok = [](float v) { return isfinite(v) && v >= 0 && v <= 1; };
    return ok(x) && ok(y) && ok(w) && ok(h) && w > 0 && h > 0 && x + w <= 1.0001f && y + h <= 1.0001f;
}

}  // namespace

CAEScriptedDetections::CAEScriptedDetections(const char* name, CObject* parent) : CObject(name, parent) {}

unsigned long long CAEScriptedDetections::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                    unsigned long long d) {
    // For example 0x0000000A00000203 unpacks to op 3, channel 2, from frame 10; bits 16 to 31 have
    // to be zero.
    const uint32_t op = a & 0xFF, ch = (a >> 8) & 0xFF, from = static_cast<uint32_t>(a >> 32);
    if (op < 1 || op > 4 || (ch >= kChannels && ch != kAll) || (a & 0xFFFF0000u)) {
        CLogger::Print("%s: script op %u for channel %u refused\n", Name(), op, ch);
        return 1;
    }
    // Odd ops are faces and even ones bodies: op 3 gives kind (3 - 1) & 1 = 0, op 4 gives 1. A
    // list start keeps a zero box, as b and c are read only for ops 3 and 4.
    sEntry e{from, static_cast<uint8_t>(ch), static_cast<uint8_t>((op - 1) & 1), static_cast<uint8_t>(op <= 2), 0, 0, 0,
             0,    static_cast<uint32_t>(d)};
    if (op >= 3) {
        e.x = FloatOf(static_cast<uint32_t>(b));
        e.y = FloatOf(static_cast<uint32_t>(b >> 32));
        e.w = FloatOf(static_cast<uint32_t>(c));
        e.h = FloatOf(static_cast<uint32_t>(c >> 32));
        // The entry already holds just the low 32 bits of d, so a wider identity is refused here
        // instead of being stored cut short.
        if (!Inside(e.x, e.y, e.w, e.h) || d > 0xFFFFFFFFull) {
            CLogger::Print("%s: %s of frame %u outside the picture or identity too large, refused\n", Name(),
                           e.kind ? "body" : "face", from);
            return 2;
        }
    }
    CSpinSection lock;
    if (op >= 3) {
        bool listed = false;
        for (uint32_t i = 0; i < mCount; ++i) {
            const sEntry& m = mEntries[i];
            // Frame, channel and kind must all match exactly: a list laid for 255 does not take a
            // box sent for channel 2.
            listed = listed || (m.list && m.from == from && m.channel == ch && m.kind == e.kind);
        }
        if (!listed) return 2;
    }
    // Tested before the old list is removed below, so a refusal leaves the script as it was.
    if (mCount >= kEntries) return 3;
    if (op <= 2) {
        // A list laid again for the same frame starts over.
        uint32_t k = 0;
        for (uint32_t i = 0; i < mCount; ++i) {
            const sEntry& m = mEntries[i];
            // Compacts in place: k never passes i, so no entry is overwritten before it is read,
            // and the kept ones stay in order. The old start goes together with its boxes.
            if (!(m.from == from && m.channel == ch && m.kind == e.kind)) mEntries[k++] = m;
        }
        mCount = k;
    }
    mEntries[mCount++] = e;
    return 0;
}

bool CAEScriptedDetections::Frame(uint32_t channel, uint32_t frame, uint64_t us, aecore::sDetectionNode* node) {
    if (!node) return false;
    uint32_t dropped[2] = {0, 0};
    {
        // Held for this block only, so the message about dropped detections is printed after the
        // release.
        CSpinSection lock;
        // Per kind the list of the latest start at or before the frame; the
        // channel's own list wins over one laid for every channel at the same frame.
        int64_t start[2] = {-1, -1};
        uint8_t owner[2] = {0, 0};
        for (uint32_t i = 0; i < mCount; ++i) {
            const sEntry& m = mEntries[i];
            if (!m.list || m.from > frame || (m.channel != channel && m.channel != kAll)) continue;
            // The start of -1 means no list found yet; comparing in 64 bits lets a list from frame
            // 0 count as later.
            const bool later = static_cast<int64_t>(m.from) > start[m.kind];
            // With lists from frame 0 for 255 and from frame 10 for channel 2, frame 12 gives
            // channel 2 the second and channel 3 the first. At equal frames the order in which
            // they were laid does not matter.
            if (later || (static_cast<int64_t>(m.from) == start[m.kind] && m.channel == channel)) {
                start[m.kind] = m.from;
                owner[m.kind] = m.channel;
            }
        }
        // One kind with a list is enough, and a list without boxes counts too: the answer is then
        // true with no detections of that kind.
        if (start[0] < 0 && start[1] < 0) return false;
        *node = {};
        node->timestamp = us;
        node->zerxID = frame;
        node->selected = 0xFFFFFFFF;
        for (uint32_t i = 0; i < mCount; ++i) {
            const sEntry& m = mEntries[i];
            // A kind without a list still has start -1, which no entry's frame equals, so it adds
            // nothing.
            if (m.list || static_cast<int64_t>(m.from) != start[m.kind] || m.channel != owner[m.kind]) continue;
            if (m.kind == 0) {
                if (node->faceCount >= aecore::sDetectionNode::kFaces) {
                    ++dropped[0];
                    continue;
                }
                aecore::_sROIItem& f = node->faces[node->faceCount++];
                f = {m.id, {m.x, m.y, m.w, m.h}, 1000.0f, 0, 1, 0, 0};
            } else {
                if (node->objectCount >= aecore::sDetectionNode::kObjects) {
                    ++dropped[1];
                    continue;
                }
                aecore::_sROIItemObject& o = node->objects[node->objectCount++];
                o = {m.id, 1, {m.x, m.y, m.w, m.h}, {m.x, m.y, m.w, m.h}, 0, 0};
            }
        }
    }
    if (dropped[0] || dropped[1])
        CLogger::Print("%s: frame %u of channel %u: %u faces and %u bodies beyond the node's %u and %u left out\n",
                       Name(), frame, channel, dropped[0], dropped[1], aecore::sDetectionNode::kFaces,
                       aecore::sDetectionNode::kObjects);
    return true;
}

// The detection list's record: the face count at 20, the main face at 24,
// each face's box at 0, valid byte at 48, score at 52, identity at 72 and
// class-one byte at 76.
void CAEScriptedDetections::Publish(uint32_t channel, uint32_t frame, uint64_t stamp, const aecore::sDetectionNode& n) {
    constexpr uint32_t kAnyAt = 0, kFrameAt = 16, kMainAt = 24, kValidAt = 48, kScoreAt = 52, kIdAt = 72,
                       kClassOneAt = 76;
    CROIService* roi = CROIService::instance;
    if (!roi || channel >= CROIService::kChannels) return;
    static _sROIInfoNode r;  // one writer: the exposure filter's task
    // The static record keeps the previous call's bytes; clearing it leaves the slots past the
    // face count zero.
    memset(&r, 0, sizeof r);
    uint8_t* b = r.bytes;
    const uint32_t faces = n.faceCount < _sROIInfoNode::kList1Max ? n.faceCount : _sROIInfoNode::kList1Max;
    int32_t main = -1;
    float largest = 0;
    for (uint32_t i = 0; i < faces; ++i) {
        const aecore::_sROIItem& f = n.faces[i];
        uint8_t* e = b + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
        const float box[4] = {f.window.x, f.window.y, f.window.w, f.window.h};
        memcpy(e, box, sizeof box);
        e[kValidAt] = 1;
        memcpy(e + kScoreAt, &f.confidence, sizeof f.confidence);
        memcpy(e + kIdAt, &f.Id, sizeof f.Id);
        e[kClassOneAt] = f.frt;
        // Strictly larger, so the first of equal areas stays main: 0.2 x 0.3 = 0.06 beats a later
        // 0.1 x 0.5 = 0.05. Without faces main stays -1.
        if (f.window.w * f.window.h > largest) largest = f.window.w * f.window.h, main = static_cast<int32_t>(i);
    }
    b[kAnyAt] = faces != 0;
    memcpy(b + _sROIInfoNode::kChannelAt, &channel, sizeof channel);
    memcpy(b + _sROIInfoNode::kHistoryChannelAt, &channel, sizeof channel);
    memcpy(b + _sROIInfoNode::kTimestampAt, &stamp, sizeof stamp);
    memcpy(b + kFrameAt, &frame, sizeof frame);
    memcpy(b + _sROIInfoNode::kList1CountAt, &faces, sizeof faces);
    memcpy(b + kMainAt, &main, sizeof main);
    roi->AddROI(1, &r);  // an older frame's refusal is the service's
}
