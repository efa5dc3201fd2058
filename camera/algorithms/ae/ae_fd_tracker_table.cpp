// The tracker's table: association by identity or position, merging of a
// re-detected object with its lost self, face-body pairing and lifetimes.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

using Entry = ts_ZERXAE_TrackedObject;

float Max(float a, float b) { return a > b ? a : b; }

// Rates two windows by the product of four factors: likeness in width, height, x and y, each
// measured against the summed sizes. Identical windows give 1. Two windows 0.2 wide and 0.1 apart
// in x, equal otherwise, score 1 - 0.1 / 0.4 = 0.75, or 0.875 when loose.
float Score(const _sWindowtem& a, const _sWindowtem& e, bool loose) {
    float dw = a.w + e.w, dh = a.h + e.h;
    // Loose matching doubles the tolerance and gives it a floor of 0.4, so that small windows may
    // drift. For two windows 0.05 wide and 0.1 apart the x factor is 0 when strict and 0.75 when
    // loose.
    if (loose) {
        dw = Max(2 * dw, 0.4f);
        dh = Max(2 * dh, 0.4f);
    }
    // Two windows without width or height would divide by zero; they count as no match.
    if (dw <= 0 || dh <= 0) return 0;
    const float sw = 1 - fabsf(e.w - a.w) / dw, sh = 1 - fabsf(e.h - a.h) / dh;
    const float sx = 1 - fabsf(e.x - a.x) / dw, sy = 1 - fabsf(e.y - a.y) / dh;
    // The factors are tested one by one because two negative ones would multiply to a positive
    // score.
    return sw > 0 && sh > 0 && sx > 0 && sy > 0 ? sw * sh * sx * sy : 0;
}

void Warn(const char* file, int line) { CLogger::Print("ZERX2 WARNING: %s:%d: condition not met\n", file, line); }

double D(float v) { return static_cast<double>(v); }
char TypeChar(const Entry& e) { return e.type == 0 ? 'f' : 'B'; }

}  // namespace

// Matches every type except faces, so a face with the same identity is not returned by mistake. 0
// marks free entries and names no body. The pointer leads into the table itself, and its entry may
// be cleared or taken over by a merge, an eviction or a removal.
Entry* CZERXAETracking::FindBody(uint32_t id) {
    if (!id) return nullptr;
    for (Entry& e : objects)
        if (e.objectId == id && e.type != 0) return &e;
    return nullptr;
}

// The cast is sound because the non-const search changes nothing; the result is const again for
// the caller.
const Entry* CZERXAETracking::FindBody(uint32_t id) const { return const_cast<CZERXAETracking*>(this)->FindBody(id); }

// Looks for the face's entry by identity, then by position, and creates one as the last resort, so
// that a face whose identity changed keeps its history. Returns -1 for a null face or when no
// entry can be had.
int CZERXAETracking::updateFace(uint32_t id, const _sROIItem* face, ts_object_average m) {
    if (!face) return -1;
    Entry* e = nullptr;
    // Identity 0 marks free entries: such a face is found by position or
    // gets a generated identity.
    if (id)
        for (Entry& o : objects)
            if (o.objectId == id && o.type == 0) {
                e = &o;
                break;
            }
    if (!e) {
        if (Flags() & 0xF) CLogger::Print("FTrk[%d]: Not found by ID=%u, try by position\n", channel, id);
        e = findFaceByPosition(face->window);
        // The entry takes over the detector's new identity so that the next frame finds it
        // directly. A face without identity leaves the entry's own in place.
        if (e && id) e->objectId = id;
    }
    if (!e) e = createFace(face);
    if (!e) {
        Warn(__FILE__, __LINE__);
        if (Flags() & 0x200)
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:TRACKER: NO MORE SPACE FOR FACES!!!\n", channel, "updateFace",
                           __LINE__);
        print();
        return -1;
    }
    // Marks the entry as claimed, which makes findFaceByPosition pass over it for later faces. It
    // must be set before updateWithData, which reads faceItem to decide on frontal. The pointer is
    // stored and not the item, so the item must stay valid while the entry refers to it.
    e->faceItem = face;
    return updateWithData(e, m, face->window);
}

int CZERXAETracking::updateObject(uint32_t id, const _sROIItemObject* object, ts_object_average m) {
    if (!object) return -1;
    // Bodies are not searched by position here. One that returns under a new identity gets a fresh
    // entry, which mergeFacesAndBodies may later join with the lost one.
    Entry* e = id ? FindBody(id) : nullptr;
    if (!e) e = createObject(object);
    if (!e) {
        Warn(__FILE__, __LINE__);
        if (Flags() & 0x200)
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:TRACKER: NO MORE SPACE FOR OBJECTS!!!\n", channel, "updateObject",
                           __LINE__);
        print();
        return -1;
    }
    // Stored as a pointer and read again when the display node is built, so the item must live
    // until then or until checkActiveObjects clears it.
    e->bodyItem = object;
    return updateWithData(e, m, object->window);
}

// Takes the first free entry and pushes nothing out: with a full table a new body is refused,
// whereas createFace may replace a body.
Entry* CZERXAETracking::createObject(const _sROIItemObject* object) {
    for (uint32_t i = 0; i < kObjects; ++i) {
        Entry& e = objects[i];
        if (e.objectId) continue;
        e = {};
        e.objectId = object->Id;
        e.bodyItem = object;
        // The category becomes the type without a check. Code that tests type against 0 treats
        // other values as bodies, while the pairing and the counts accept 1 alone.
        e.type = object->category;
        if (Flags() & 5)
            CLogger::Print("FTrk[%d]: TRACKER: Create tracker for object id=%u type=%c (at index=%d)\n", channel,
                           object->Id, object->category == 1 ? 'B' : '?', static_cast<int>(i));
        return &e;
    }
    Warn(__FILE__, __LINE__);
    return nullptr;
}

// Faces have priority over other objects. If no entry is free, the first non-face entry with a
// predicted surface below 1 is replaced; if there is none either, the result is null and the table
// is unchanged.
Entry* CZERXAETracking::createFace(const _sROIItem* face) {
    Entry* e = nullptr;
    for (Entry& o : objects)
        if (!o.objectId) {
            e = &o;
            break;
        }
    if (!e) {
        Warn(__FILE__, __LINE__);
        if (Flags() & 0x200)
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:Could not create a face, try to delete a small object", channel,
                           "createFace", __LINE__);
        for (Entry& o : objects)
            if (o.type != 0 && o.lastPred.surface < 1.0f) {
                e = &o;
                break;
            }
    }
    if (!e) {
        if (Flags() & 0x200) {
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:Could not create a face, try to delete the oldest object",
                           channel, "createFace", __LINE__);
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:Could not create a face, no empty space", channel, "createFace",
                           __LINE__);
        }
        return nullptr;
    }
    *e = {};
    if (face->Id) {
        e->objectId = face->Id;
    } else {
        // Generated identities begin at 100 and count up: a nextId of 0 gives 100, then 101. When
        // the counter wraps round to 0 it goes back to 100, so a generated identity is never the 0
        // that marks a free entry.
        const uint32_t n = nextId + 1;
        nextId = n <= 100 ? 100 : n;
        e->objectId = nextId;
    }
    e->faceItem = face;
    e->type = 0;
    if (Flags() & 5)
        CLogger::Print("FTrk[%d]: TRACKER: Create face id=%u (at index [%d])\n", channel, e->objectId,
                       static_cast<int>(e - objects));
    return e;
}

// Stores one measurement and window in an entry and sets act and frontal, from which
// checkActiveObjects then derives disp. The entry's faceItem must already be set.
int CZERXAETracking::updateWithData(Entry* e, ts_object_average m, _sWindowtem window) {
    if (!e) {
        Warn(__FILE__, __LINE__);
        if (Flags() & 0x200)
            CLogger::Print("FTrk[%d]:WARNING at %s:%d:TRACKER: NO MORE SPACE !!!\n", channel, "updateWithData",
                           __LINE__);
        return -1;
    }
    if (m.surface < kMinSurface) {
        if (Flags() & 0xE)
            CLogger::Print("FTrk[%d]: Update: invalid average_tiles=%.2f for id=%u / %.2f,%.2f+%.3fx%.3f\n", channel,
                           static_cast<double>(m.surface), e->objectId, static_cast<double>(window.x),
                           static_cast<double>(window.y), static_cast<double>(window.w), static_cast<double>(window.h));
        // Too small a surface counts as not seen although the object was detected. last keeps the
        // previous good measurement, but the window below is still taken over.
        e->act = e->frontal = 0;
    } else {
        e->act = 1;
        // A body has no faceItem and so is not frontal; checkActiveObjects does not ask that of
        // bodies.
        e->frontal = e->faceItem && e->faceItem->frt && !e->faceItem->unmatch;
        e->last = m;
    }
    e->window = window;
    if ((window.w <= 0 || window.h <= 0) && (Flags() & 0x200))
        CLogger::Print("FTrk[%d]:WARNING at %s:%d:Invalid with for id=%u / %.2f,%.2f+%.3fx%.3f\n", channel,
                       "updateWithData", __LINE__, e->objectId, static_cast<double>(window.x),
                       static_cast<double>(window.y), static_cast<double>(window.w), static_cast<double>(window.h));
    if (Flags() & 3)
        CLogger::Print("FTrk[%d]: TRACKER: Update object %u (%c, frontF=%d), avg=%.1f (%.1f) core:%.1f (%.1f)\n",
                       channel, e->objectId, e->type == 0 ? 'f' : 'B', e->frontal, static_cast<double>(m.average),
                       static_cast<double>(m.surface), static_cast<double>(m.coreAverage),
                       static_cast<double>(m.coreSurface));
    // Stops adding shortly before the 32-bit limit. If hist wrapped round, a long-tracked entry
    // would look new, and the merge uses hist both to choose the survivor and to rule out objects
    // that were seen together.
    if (e->hist <= 0xFFFFFFFFu - frameDurationMs) e->hist += frameDurationMs;
    return 0;
}

// Two passes: the strict score over all unclaimed faces, then the loose score over the lost ones
// alone. The second runs only if the first finds nothing, so a wide tolerance cannot win over a
// close match or catch a face that is still seen.
Entry* CZERXAETracking::findFaceByPosition(_sWindowtem window) {
    for (int pass = 0; pass < 2; ++pass) {
        Entry* best = nullptr;
        // Doubles as the threshold: a score must exceed 0.3 to count, and after that it must beat
        // the best so far. On a tie the earlier entry stays.
        float top = 0.3f;
        for (Entry& e : objects) {
            // A face this frame already claimed is another face: two
            // detections of one frame never share an entry.
            if (!e.objectId || e.type != 0 || e.faceItem || (pass == 1 && e.disp == 0)) continue;
            const float s = Score(window, e.window, pass == 1);
            if (Flags() & 0xE)
                CLogger::Print(
                    "FTrk[%d]:        match rect %sin=%.2f,%.2f+%.2fx%.2f with ID=%u, %.2f,%.2f+%.2fx%.2f: score=%f\n",
                    channel, pass ? "(2nd chance) " : "", D(window.x), D(window.y), D(window.w), D(window.h),
                    e.objectId, D(e.window.x), D(e.window.y), D(e.window.w), D(e.window.h), static_cast<double>(s));
            if (s > top) {
                top = s;
                best = &e;
            }
        }
        if (best) {
            if (Flags() & 0xE)
                CLogger::Print(
                    "FTrk[%d]: findFaceByPosition(%.2f,%.2f+%.2fx%.2f)=>%sBest: ID=%u, %.2f,%.2f+%.2fx%.2f: "
                    "score=%.3f\n",
                    channel, D(window.x), D(window.y), D(window.w), D(window.h), pass ? "2nd chance: " : "",
                    best->objectId, D(best->window.x), D(best->window.y), D(best->window.w), D(best->window.h),
                    static_cast<double>(top));
            return best;
        }
    }
    return nullptr;
}

// The entry with the longer hist survives, b if they are equal. It takes the identity, link and
// window of the other, whose slot is then freed. Fields not assigned here, such as hist and
// fading, stay the survivor's own. After the call one of the two pointers refers to an empty
// entry, so the caller must find out which.
void CZERXAETracking::merge2Objects(Entry* a, Entry* b) {
    Entry* keep = a->hist > b->hist ? a : b;
    Entry* gone = keep == a ? b : a;
    if (TraceOr() & 5) CLogger::Print("FTrk[%d]: merge Id=%u into Id=%u\n", channel, gone->objectId, keep->objectId);
    keep->assId = gone->assId;
    keep->window = gone->window;
    // Frontal data and prediction are replaced only by usable ones. A newly detected object that
    // has no prediction yet thus leaves the old one in place, and the brightness carries on from
    // it.
    if (gone->lastFrontal.surface > kMinSurface) keep->lastFrontal = gone->lastFrontal;
    if (gone->lastPred.surface > kMinSurface) keep->lastPred = gone->lastPred;
    // The shorter absence and either one's activity count, so an object that has just been found
    // again is not treated as lost.
    keep->disp = keep->disp < gone->disp ? keep->disp : gone->disp;
    keep->act = keep->act || gone->act;
    keep->objectId = gone->objectId;
    *gone = {};
}

// A merge candidate: both entries, then the disappeared one's loose score
// against the threshold.
void CZERXAETracking::TraceMergeCandidate(const Entry& i, const Entry& j, float score, float threshold) const {
    if (!(Flags() & 0xE)) return;
    const _sWindowtem &a = i.window, &b = j.window;
    CLogger::Print(
        "FTrk[%d]: Merge %c [%d]{Id=%u ass=%u hist=%u %.1f,%.1f+%.1fx%.1f} with [%d]{Id=%u ass=%u hist=%u "
        "%.1f,%.1f+%.1fx%.1f act=%d disp=%d}? sc=%.2f\n",
        channel, TypeChar(i), static_cast<int>(&i - objects), i.objectId, i.assId, i.hist, D(a.x), D(a.y), D(a.w),
        D(a.h), static_cast<int>(&j - objects), j.objectId, j.assId, j.hist, D(b.x), D(b.y), D(b.w), D(b.h),
        static_cast<int>(j.act), static_cast<int>(j.disp), D(score));
    CLogger::Print("FTrk[%d]:    f2 disappeared, use less strict score: %.2f > %.2f ?\n", channel, D(score),
                   D(threshold));
}

// Joins an object seen now with a lost entry of the same type at about the same place, then
// repairs the links that pointed to the identity given up.
void CZERXAETracking::mergeFacesAndBodies() {
    // A merge changes the survivor's window and identity, which can open up further matches, so
    // the search repeats until a pass merges nothing. It ends because each merge frees one entry.
    for (bool merged = true; merged;) {
        merged = false;
        for (Entry& i : objects) {
            if (!i.objectId || i.type > 1 || !i.act) continue;
            Entry* best = nullptr;
            float top = 0.4f;
            for (Entry& j : objects) {
                // An object tracked for longer than the other has been lost was there together
                // with it, so they are two objects. For an entry lost 200 ms ago, one tracked for
                // 300 ms is ruled out and one tracked for 100 ms is a candidate.
                if (&j == &i || !j.objectId || j.type != i.type || !j.disp || j.act || i.hist > j.disp) continue;
                const float s = Score(i.window, j.window, true);
                TraceMergeCandidate(i, j, s, top);
                if (s > top) {
                    top = s;
                    best = &j;
                }
            }
            if (!best) continue;
            // Both identities are saved first, since the merge overwrites one and clears the
            // other.
            const uint32_t ids[2] = {i.objectId, best->objectId};
            const uint32_t type = i.type;
            merge2Objects(&i, best);
            // The cleared entry has identity 0, which shows which of the two survived.
            const Entry& kept = i.objectId ? i : *best;
            // The survivor carries the other's identity, so its own former one is lost. If 7 with
            // hist 100 is merged into 3 with hist 900, the entry of 3 lives on as 7.
            const uint32_t lost = ids[0] == kept.objectId ? ids[1] : ids[0];
            // Links to the lost identity sit in entries of the other type. If they were left,
            // FindBody would fail for a face whose body was merged, and its long fade would end.
            for (Entry& o : objects)
                if (o.objectId && o.type != type && o.assId == lost) {
                    if (TraceOr() & 5)
                        CLogger::Print("FTrk[%d]:   post-merge: Reassociate obj %u: assId: %u => %u\n", channel,
                                       o.objectId, lost, kept.objectId);
                    o.assId = kept.objectId;
                }
            merged = true;
        }
    }
}

// Gives each active face the body that encloses it best. The merge runs first so that a
// re-detected object is not paired while it still has two entries.
void CZERXAETracking::matchBodiesAndFaces() {
    mergeFacesAndBodies();
    for (Entry& f : objects) {
        if (!f.objectId || f.type != 0 || !f.act) continue;
        Entry* best = nullptr;
        // A body must score more than 0.4 to be paired. Its disp is not looked at, so a body lost
        // a short while ago can be chosen too.
        float top = 0.4f;
        for (Entry& b : objects) {
            if (!b.objectId || b.type != 1) continue;
            const float s = rectInclusionScore(f.window, b.window);
            if (s > top) {
                top = s;
                best = &b;
            }
        }
        if (best) {
            if (Flags() & 0xE)
                CLogger::Print("FTrk[%d]: matchBodiesAndFaces: for face %u best body=%u (score:%.3f)\n", channel,
                               f.objectId, best->objectId, static_cast<double>(top));
            if (Flags() & 0xE) {
                if (f.assId && f.assId != best->objectId)
                    CLogger::Print("FTrk[%d]: WARNING: Associated body changed for face %u (body: %u -> %u)\n", channel,
                                   f.objectId, f.assId, best->objectId);
                if (best->assId && best->assId != f.objectId)
                    CLogger::Print("FTrk[%d]: FYI: Associated face changed for body %u (face: %u -> %u)\n", channel,
                                   best->objectId, best->assId, f.objectId);
            }
            f.assId = best->objectId;
            // Two faces may pick the same body. Both keep their link to it, while the body
            // remembers the later face of the table.
            best->assId = f.objectId;
        } else if (f.assId && !FindBody(f.assId)) {
            if (Flags() & 0xE)
                CLogger::Print(
                    "FTrk[%d]: ERROR: Face %u was associated with body %u, but the body is not available "
                    "anymore\n",
                    channel, f.objectId, f.assId);
            // The link is dropped only when the body has left the table. If the body merely failed
            // to match in this frame, the link stays, so the face can still be carried by it.
            f.assId = 0;
        }
    }
    if (Flags() & 0xE) CheckAssociations();
}

// Each body's faces and each face's bodies, as the links stand.
void CZERXAETracking::CheckAssociations() const {
    // Goes through the links from both ends, because a face's link and a body's link are separate
    // fields and need not agree.
    for (const Entry& b : objects) {
        if (!b.objectId || b.type != 1) continue;
        int faces = 0;
        for (const Entry& f : objects)
            if (f.objectId && f.type == 0 && f.assId == b.objectId) {
                ++faces;
                CLogger::Print("Check: body %u associated with face %u / disappeared=%u\n", b.objectId, f.objectId,
                               f.disp);
            }
        if (faces == 0) CLogger::Print("Check: body %u not associated with any face\n", b.objectId);
        if (faces > 1) CLogger::Print("Check: FYI: body %u associated with %d faces\n", b.objectId, faces);
    }
    for (const Entry& f : objects) {
        if (!f.objectId || f.type != 0) continue;
        int bodies = 0;
        for (const Entry& b : objects)
            if (b.objectId && b.type == 1 && b.assId == f.objectId) {
                ++bodies;
                CLogger::Print("Check: face %u associated with body %u\n", f.objectId, b.objectId);
            }
        if (bodies == 0) CLogger::Print("Check: face %u (disp=%u) not associated with any body\n", f.objectId, f.disp);
        if (bodies > 1)
            CLogger::Print("Check: WARNING: face %u (disp=%u) associated with %d bodies\n", f.objectId, f.disp, bodies);
    }
}

// Records where a face sits on its body, in units of the body's size, for removeDisappeared to
// place the face by once it is lost. Pairs that are not both measured in this frame keep their
// last values.
void CZERXAETracking::correlateBodiesAndFaces() {
    for (Entry& f : objects) {
        if (!f.objectId || f.type != 0 || !f.assId) continue;
        const Entry* b = FindBody(f.assId);
        if (!b || b->last.surface < kMinSurface) {
            if (Flags() & 0xE)
                CLogger::Print(
                    "FTrk[%d]: ERROR: face %u linked to body %u, body not found this iteration or outside "
                    "FoV (zooming?)\n",
                    channel, f.objectId, f.assId);
            if (b && (Flags() & 0xE))
                CLogger::Print(
                    "FTrk[%d]:    body still exists: id=%u act=%d disp=%u position=%.3f, %.3f + %.3f x %.3f "
                    "(zooming?)\n",
                    channel, b->objectId, static_cast<int>(b->act), b->disp, D(b->window.x), D(b->window.y),
                    D(b->window.w), D(b->window.h));
            continue;
        }
        if (!f.act || !b->act) continue;
        const _sWindowtem& fw = f.window;
        const _sWindowtem& bw = b->window;
        const bool size = bw.w > 0 && bw.h > 0;
        // Distance between centres divided by the body's size. A face centred at y = 0.3 on a body
        // centred at 0.5 with height 0.6 gives -0.2 / 0.6 = -0.33. A body without size gives 0
        // instead of a division by zero.
        f.relToBody[0] = size ? ((fw.x + fw.w / 2) - (bw.x + bw.w / 2)) / bw.w : 0;
        f.relToBody[1] = size ? ((fw.y + fw.h / 2) - (bw.y + bw.h / 2)) / bw.h : 0;
        // The relative size is taken from frontal views alone, so a face that turns away keeps its
        // last frontal proportions while its position goes on being updated.
        if (f.frontal) {
            f.relToBody[2] = bw.w > 0 ? fw.w / bw.w : 0;
            f.relToBody[3] = bw.h > 0 ? fw.h / bw.h : 0;
        }
        if (Flags() & 0xE)
            CLogger::Print("FTrk[%d]: Face%03u/Body%03u Last frontal f/b=%.2f dxywh=%.2f,%.2fx%.3f,%.3f\n", channel,
                           f.objectId, b->objectId,
                           b->last.average > 0 ? D(f.lastFrontal.average / b->last.average) : 0.0, D(f.relToBody[0]),
                           D(f.relToBody[1]), D(f.relToBody[2]), D(f.relToBody[3]));
    }
}

// Turns act and frontal into disp, the time in milliseconds since the object was last properly
// seen. It has to run after the updates of the frame and before removal and prediction, which both
// decide by disp.
void CZERXAETracking::checkActiveObjects() {
    for (Entry& e : objects) {
        if (!e.objectId) continue;
        if (!e.act) {
            e.disp = static_cast<uint16_t>(e.disp + frameDurationMs);
            // The stored items belong to an earlier detection. Clearing the pointers avoids
            // reading them later and makes the face available to findFaceByPosition again.
            e.faceItem = nullptr;
            e.bodyItem = nullptr;
        } else if (e.type != 0 || e.frontal) {
            // For a body being measured is enough; a face must be frontal as well for its time to
            // start over.
            e.disp = 0;
        } else {
            // A turned face ages like a lost one, but keeps its faceItem and so stays claimed.
            e.disp = static_cast<uint16_t>(e.disp + frameDurationMs);
            if (Flags() & 0xE)
                CLogger::Print("FTrk[%d]: Face %u is non frontal -> considered as disappeared (%u)\n", channel,
                               e.objectId, e.disp);
        }
    }
}

// Ages out lost entries, moves lost faces along with their bodies and recounts activeFaces. An
// object gets the fast limit unless it is a face whose linked body is currently seen.
void CZERXAETracking::removeDisappeared() {
    activeFaces = 0;
    for (Entry& e : objects) {
        if (!e.objectId) continue;
        if (e.disp) {
            uint32_t limit = kFastRemovalMs;
            if (e.type == 0 && e.assId) {
                const Entry* b = FindBody(e.assId);
                if (b && b->disp == 0 && b->act) {
                    const _sWindowtem& bw = b->window;
                    // The reverse of correlateBodiesAndFaces: with the body centre now at y = 0.6,
                    // height 0.6 and a stored offset of -0.33, the face centre comes to 0.4. This
                    // keeps the window near the place where the face is likely to be detected
                    // again.
                    const float w = bw.w * e.relToBody[2], h = bw.h * e.relToBody[3];
                    const float cx = bw.x + bw.w / 2 + e.relToBody[0] * bw.w;
                    const float cy = bw.y + bw.h / 2 + e.relToBody[1] * bw.h;
                    e.window = {cx - w / 2, cy - h / 2, w, h};
                    if (Flags() & 0xE)
                        CLogger::Print("FTrk[%d]: Drag face %u with body %u => update face: %.2f,%.2f+%.2fx%.2f\n",
                                       channel, e.objectId, b->objectId, static_cast<double>(e.window.x),
                                       static_cast<double>(e.window.y), static_cast<double>(w), static_cast<double>(h));
                    limit = kBodyRemovalMs;
                } else if (!b || b->disp != 0) {
                    if (Flags() & 0xE)
                        CLogger::Print(
                            "FTrk[%d]: Remove disp Face %u ? Associated to body={Id=%d assId=%d disp=%u) => "
                            "obsolete link: delete after %d ms\n",
                            channel, e.objectId, b ? static_cast<int>(b->objectId) : 0,
                            b ? static_cast<int>(b->assId) : 0, b ? b->disp : 0, 400);
                    // Without a seen body the fast limit applies. As the link is gone,
                    // PredictDisappeared uses the fast fade as well, until matchBodiesAndFaces
                    // pairs the face again.
                    e.assId = 0;
                }
            }
            if (e.disp > limit) {
                // Fading falls by at most 0.1 a call, so a prediction may outlast the limit.
                // Removing the face then would make the overall weight drop at once; it stays
                // until its predicted surface is down to kMinSurface.
                if (e.type == 0 && e.lastPred.surface > kMinSurface) {
                    if (Flags() & 0xE)
                        CLogger::Print(
                            "FTrk[%d]: TRACKER: Keep alive face %u disp=%u) because its still predicted "
                            "(w:%.2f)\n",
                            channel, e.objectId, e.disp, static_cast<double>(e.lastPred.surface));
                } else {
                    if (Flags() & 5)
                        CLogger::Print("FTrk[%d]: TRACKER: Remove object[%d].objectId=%u type=%c disp=%u ass=%u\n",
                                       channel, static_cast<int>(&e - objects), e.objectId, e.type == 0 ? 'f' : 'B',
                                       e.disp, e.assId);
                    e = {};
                    continue;
                }
            }
        }
        // Reached by lost faces that are kept too, so the count covers the faces remaining in the
        // table and not just those seen now.
        if (e.type == 0) ++activeFaces;
    }
}

}  // namespace aecore
