// CBoundFilter: the binding book-keeping the depth-engine filter and the
// engine agent share. It keeps what the graph binds to it (inputs, outputs
// and pool slots by channel, port and index), counts binds, unbinds,
// starts, stops and resets, and prints them in `Info`; every other
// operation answers as a filter that does nothing, for its subclass to
// override. It has no task of its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

class CPipe;
class CBufferPool;

class CBoundFilter : public CObject {
public:
    enum eKind : uint8_t { kInput, kOutput, kPool };
    static constexpr size_t kDefaultBindings = 64;

    // `bindings`: how many slots may be bound at once.
    CBoundFilter(const char* name, CObject* parent, size_t bindings = kDefaultBindings);
    ~CBoundFilter() override;
    using CObject::Info;
    void Info() const override;

    // A null object unbinds the slot. Multi-channel filters take the
    // channel and port; single-channel ones the index alone.
    // Virtual: a filter with a task of its own hands them on to it.
    virtual int BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe);
    virtual int BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe);
    virtual int BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool);
    int BindInput(unsigned long index, CPipe* pipe) { return BindInput(0, 0, index, pipe); }
    int BindOutput(unsigned long index, CPipe* pipe) { return BindOutput(0, 0, index, pipe); }
    int BindBufferPool(unsigned long index, CBufferPool* pool) { return BindBufferPool(0, 0, index, pool); }

    int Start();
    int Stop();
    virtual int ChannelStart(unsigned long ch);
    virtual int ChannelStop(unsigned long ch, int timeout);
    virtual int Reset(uint64_t ch, bool full);
    int Reset(uint64_t ch) { return Reset(ch, true); }

    // What is bound at (kind, channel, port, index); null when nothing.
    const void* Bound(eKind kind, unsigned long ch, unsigned long port, unsigned long index) const;
    size_t BoundCount() const;
    size_t BoundCount(eKind kind, unsigned long ch) const;

    struct sCounts {
        uint32_t binds, unbinds, starts, stops, channelStarts, channelStops, resets, refused;
    };
    const sCounts& Counts() const { return mCounts; }
    bool Running() const { return mRunning; }
    // Whether channel ch was started and not stopped since.
    bool ChannelRunning(unsigned long ch) const { return ch < 64 && (mChannelsRunning >> ch & 1); }

    // The requests the object was given that no subclass acts on: the
    // operation's name and its first two values, the first kNotes kept.
    struct sNote {
        const char* op;
        uint64_t a, b;
    };
    static constexpr size_t kNotes = 48;
    int Note(const char* op, uint64_t a = 0, uint64_t b = 0);
    size_t NoteCount() const { return mNoteCount; }
    const sNote& NoteAt(size_t i) const { return mNotes[i < mNoteCount ? i : 0]; }

private:
    struct sBinding {
        const void* object;
        uint16_t index;
        uint8_t kind, channel, port, used;
    };
    struct sSpan {
        const sBinding *first, *last;
        const sBinding* begin() const { return first; }
        const sBinding* end() const { return last; }
    };
    sSpan Table() const { return {mBindings, mBindings + mCapacity}; }
    int Bind(eKind kind, unsigned long ch, unsigned long port, unsigned long index, const void* object);

    sBinding* mBindings;
    size_t mCapacity;
    sCounts mCounts = {};
    bool mRunning = false;
    uint64_t mChannelsRunning = 0;
    sNote mNotes[kNotes] = {};
    size_t mNoteCount = 0;
};
