// The requests a 3A filter's facades took: each facade the controller's
// set-up calls notes its name and first two values before it posts, so
// the set-up can be followed in one list. The first kNotes are kept.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace filters3a {

class CFacadeNotes {
public:
    struct sNote {
        const char* op;
        uint64_t a, b;
    };
    static constexpr size_t kNotes = 48;

    int Note(const char* op, uint64_t a = 0, uint64_t b = 0) {
        if (mCount < kNotes) mNotes[mCount++] = {op, a, b};
        return 0;
    }
    size_t NoteCount() const { return mCount; }
    const sNote& NoteAt(size_t i) const { return mNotes[i < mCount ? i : 0]; }

private:
    sNote mNotes[kNotes] = {};
    size_t mCount = 0;
};

}  // namespace filters3a
