#include "camera/foundation/bindings/bound_filter.h"

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

CBoundFilter::CBoundFilter(const char* name, CObject* parent, size_t bindings)
    : CObject(name, parent),
      mBindings(static_cast<sBinding*>(_ruzCalloc(bindings, sizeof(sBinding)))),
      mCapacity(mBindings ? bindings : 0) {}

CBoundFilter::~CBoundFilter() { _ruzFree(mBindings); }

int CBoundFilter::Bind(eKind kind, unsigned long ch, unsigned long port, unsigned long index, const void* object) {
    sBinding* freeSlot = nullptr;
    for (sBinding* b = mBindings; b < mBindings + mCapacity; ++b) {
        if (!b->used) {
            if (!freeSlot) freeSlot = b;
            continue;
        }
        if (b->kind != kind || b->channel != ch || b->port != port || b->index != index) continue;
        if (object) {
            b->object = object;
            ++mCounts.binds;
        } else {
            *b = {};
            ++mCounts.unbinds;
        }
        return 0;
    }
    if (!object) {
        ++mCounts.unbinds;
        return 0;
    }
    if (!freeSlot || ch > 0xFF || port > 0xFF || index > 0xFFFF) {
        ++mCounts.refused;
        CLogger::Print("%s: no room to bind (kind %d ch %lu port %lu index %lu)\n", Name(), kind, ch, port, index);
        return -1;
    }
    *freeSlot = {object,
                 static_cast<uint16_t>(index),
                 static_cast<uint8_t>(kind),
                 static_cast<uint8_t>(ch),
                 static_cast<uint8_t>(port),
                 1};
    ++mCounts.binds;
    return 0;
}

int CBoundFilter::BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    return Bind(kInput, ch, port, index, pipe);
}
int CBoundFilter::BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    return Bind(kOutput, ch, port, index, pipe);
}
int CBoundFilter::BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) {
    return Bind(kPool, ch, port, index, pool);
}

const void* CBoundFilter::Bound(eKind kind, unsigned long ch, unsigned long port, unsigned long index) const {
    for (const sBinding& b : Table())
        if (b.used && b.kind == kind && b.channel == ch && b.port == port && b.index == index) return b.object;
    return nullptr;
}

size_t CBoundFilter::BoundCount() const {
    size_t n = 0;
    for (const sBinding& b : Table()) n += b.used;
    return n;
}

size_t CBoundFilter::BoundCount(eKind kind, unsigned long ch) const {
    size_t n = 0;
    for (const sBinding& b : Table()) n += b.used && b.kind == kind && b.channel == ch;
    return n;
}

int CBoundFilter::Start() {
    ++mCounts.starts;
    mRunning = true;
    return 0;
}
int CBoundFilter::Stop() {
    ++mCounts.stops;
    mRunning = false;
    return 0;
}
int CBoundFilter::ChannelStart(unsigned long ch) {
    ++mCounts.channelStarts;
    if (ch < 64) mChannelsRunning |= 1ull << ch;
    return 0;
}
int CBoundFilter::ChannelStop(unsigned long ch, int) {
    ++mCounts.channelStops;
    if (ch < 64) mChannelsRunning &= ~(1ull << ch);
    return 0;
}
int CBoundFilter::Reset(uint64_t, bool) {
    ++mCounts.resets;
    return 0;
}

int CBoundFilter::Note(const char* op, uint64_t a, uint64_t b) {
    if (mNoteCount < kNotes) mNotes[mNoteCount++] = {op, a, b};
    return 0;
}

void CBoundFilter::Info() const {
    CObject::Info();
    Out()(
        "  bindings: bound %zu, binds %u, unbinds %u, starts %u, stops %u, channel starts %u, "
        "channel stops %u, resets %u, refused %u\n",
        BoundCount(), mCounts.binds, mCounts.unbinds, mCounts.starts, mCounts.stops, mCounts.channelStarts,
        mCounts.channelStops, mCounts.resets, mCounts.refused);
    if (mNoteCount) Out()("  requests: %zu, the last %s\n", mNoteCount, mNotes[mNoteCount - 1].op);
}
