// The requests a 3A filter's facades took whose opcodes have no handler
// yet: each such facade notes its name and first two values and answers
// 0, so the controller's set-up can be followed until the command is run
// on the filter's task. The first kNotes are kept.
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
