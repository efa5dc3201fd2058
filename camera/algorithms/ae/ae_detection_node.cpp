/*
 * Turns the raw bytes of a region-of-interest node into the typed face and object tables of the
 * exposure core. ReadDetections first has Count judge each list's claimed length, then reads the
 * entries one by one through At and ReadBox. Entries with a bad box are dropped and the rest are
 * packed together, so an index in the output can differ from the one in the node. The returned
 * counts tell what was kept and what was refused.
 */
#include "camera/algorithms/ae/ae_detection_node.h"

#include <math.h>
#include <string.h>

#include "camera/frame/roi/roi_service.h"

namespace aefilter {

namespace {

constexpr uint32_t kFaceScoreAt = 52, kFaceRollAt = 56, kFaceIdAt = 72, kFaceFrontalAt = 76;
constexpr uint32_t kObjIdAt = 0, kObjCategoryAt = 4, kObjBoxAt = 8, kObjSecondAt = 24, kObjWordAt = 40,
                   kObjValueAt = 44;
constexpr uint32_t kSelectedAt = 1724;

// Copies the bytes instead of casting the pointer, so the offset needs no alignment.
template <typename T>
T At(const uint8_t* p, uint32_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

// A box about the picture: the tracker measures it on the tile map.
bool ReadBox(const uint8_t* p, uint32_t at, aecore::_sWindowtem* out) {
    // All four values are checked before `out` is written, so a refused box leaves it as it was. A
    // value of -0.2 passes, 2.1 does not.
    const float v[4] = {At<float>(p, at), At<float>(p, at + 4), At<float>(p, at + 8), At<float>(p, at + 12)};
    for (float f : v)
        if (!isfinite(f) || f < -1.0f || f > 2.0f) return false;
    *out = {v[0], v[1], v[2], v[3]};
    return true;
}

// A list claiming more entries than it can hold is not trusted: none of
// it is read, and `refused` takes the claimed count.
uint32_t Count(const uint8_t* p, uint32_t at, uint32_t listMax, uint32_t table, uint32_t* refused) {
    const uint32_t n = At<uint32_t>(p, at);
    // The smaller of the two capacities decides; a count equal to it is still accepted.
    const uint32_t limit = listMax < table ? listMax : table;
    *refused = n > limit ? n : 0;
    return n > limit ? 0 : n;
}

}  // namespace

sNodeTaken ReadDetections(const _sROIInfoNode& in, aecore::sDetectionNode* out) {
    sNodeTaken t{};
    if (!out) return t;
    const uint8_t* b = in.bytes;
    using N = _sROIInfoNode;
    const uint32_t faces = Count(b, N::kList1CountAt, N::kList1Max, aecore::sDetectionNode::kFaces, &t.extraFaces);
    for (uint32_t i = 0; i < faces; ++i) {
        const uint8_t* e = b + N::kList1At + N::kList1Bytes * i;
        aecore::_sROIItem f{};
        if (!ReadBox(e, 0, &f.window)) {
            ++t.badBoxes;
            continue;
        }
        f.Id = At<uint32_t>(e, kFaceIdAt);
        f.confidence = At<float>(e, kFaceScoreAt);
        f.roll = At<float>(e, kFaceRollAt);
        if (!isfinite(f.roll)) f.roll = 0;
        f.frt = e[kFaceFrontalAt] != 0;
        // Stored at the kept count, not at i: if face 1 of 0..2 is bad, face 2 lands in slot 1.
        out->faces[t.faces++] = f;
    }
    out->faceCount = t.faces;
    const uint32_t objects =
        Count(b, N::kList2CountAt, N::kList2Max, aecore::sDetectionNode::kObjects, &t.extraObjects);
    // The selected index names the node's list: it follows its object only.
    const int32_t selected = At<int32_t>(b, kSelectedAt);
    // Stays at this value when nothing is selected, the index is past the list, or the selected
    // object is dropped for its box.
    out->selected = 0xFFFFFFFF;
    for (uint32_t i = 0; i < objects; ++i) {
        const uint8_t* e = b + N::kList2At + N::kList2Bytes * i;
        aecore::_sROIItemObject o{};
        if (!ReadBox(e, kObjBoxAt, &o.window)) {
            ++t.badBoxes;
            continue;
        }
        // A bad second box does not cost the object: the main box takes its place.
        if (!ReadBox(e, kObjSecondAt, &o.second)) o.second = o.window;
        o.Id = At<uint32_t>(e, kObjIdAt);
        o.category = At<uint32_t>(e, kObjCategoryAt);
        o.extra = At<uint32_t>(e, kObjWordAt);
        o.value = At<float>(e, kObjValueAt);
        if (!isfinite(o.value)) o.value = 0;
        // Translated to the packed table: with node object 0 dropped, a selected index of 2
        // becomes 1.
        if (selected >= 0 && static_cast<uint32_t>(selected) == i) out->selected = t.objects;
        out->objects[t.objects++] = o;
    }
    out->objectCount = t.objects;
    return t;
}

}  // namespace aefilter
