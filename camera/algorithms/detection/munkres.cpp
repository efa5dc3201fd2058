/*
 * Solves the square least-cost assignment by the Hungarian method. After an initial reduction,
 * each round picks zeros with no two in a row or column, covers all zeros with lines and, if fewer
 * than n lines were enough, shifts cost to open new zeros. Once n lines are reached, the forced
 * picks stay and the arbitrary ones are reopened for a backtracking search. The steps share one
 * Work, a set of pointers into the caller's buffer, and must run in the order choose, cover,
 * adjust, because each reads the marks left before it.
 */
#include "camera/algorithms/detection/munkres.h"

#include <string.h>

#include "camera/algorithms/detection/ac_records.h"

namespace {

constexpr float kZero = 1e-6f;
// Reductions a solvable table needs stay far below this; the completion
// search is a backtracking one and may otherwise run without end.
unsigned maxReductions(unsigned n) { return 4 * n * n + 64; }
constexpr unsigned kMaxProbes = 1u << 20;

// A kFree cell is a zero not yet claimed; when chooseZeros ends, each zero is kAssigned or
// kCrossed. kNonZero has to be 0 because the marks are reset with memset.
enum : uint8_t { kNonZero = 0, kFree = 1, kAssigned = 2, kCrossed = 3 };

struct Work {
    unsigned n;
    uint32_t* rowZeros;
    uint32_t* colZeros;
    uint8_t* marks;
    uint8_t* colMarked;
    uint8_t* rowAssigned;
    uint8_t* rowMarked;
    uint8_t* colArbitrary;
    size_t iterationBytes;
    uint32_t* listLen;
    uint32_t* kept;
    uint32_t* lists;
    uint32_t* pos;
};

uint8_t* align4(uint8_t* p) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t{3}); }

// The buffer may start at any address: up to 3 bytes are skipped here and up to 3 more before
// listLen, which follows byte arrays. For n = 3 the pieces take 45 + 72 = 117 bytes, at most 123
// with padding, within the 132 that bmMunkresWorkSize asks for.
Work carve(unsigned char* base, unsigned n) {
    Work w{};
    w.n = n;
    uint8_t* p = align4(base);
    uint8_t* start = p;
    w.rowZeros = reinterpret_cast<uint32_t*>(p);
    p += 4 * n;
    w.colZeros = reinterpret_cast<uint32_t*>(p);
    p += 4 * n;
    w.marks = p;
    p += n * n;
    w.colMarked = p;
    p += n;
    w.rowAssigned = p;
    p += n;
    w.rowMarked = p;
    p += n;
    w.colArbitrary = p;
    p += n;
    // Everything up to here is cleared by chooseZeros in each round; the arrays behind it are
    // filled in by complete.
    w.iterationBytes = static_cast<size_t>(p - start);
    p = align4(p);
    w.listLen = reinterpret_cast<uint32_t*>(p);
    p += 4 * n;
    w.kept = reinterpret_cast<uint32_t*>(p);
    p += 4 * n;
    w.lists = reinterpret_cast<uint32_t*>(p);
    p += 4 * n * n;
    w.pos = reinterpret_cast<uint32_t*>(p);
    return w;
}

// rowZeros and colZeros count the kFree cells left in a line, so each claim or crossing must lower
// both. The searches for a free cell in chooseZeros have no bound of their own and rely on these
// counts.
void assignCell(Work& w, unsigned r, unsigned c, unsigned* assignment) {
    w.marks[r * w.n + c] = kAssigned;
    w.rowAssigned[r] = 1;
    assignment[c] = r;
    --w.rowZeros[r];
    --w.colZeros[c];
}

void crossCell(Work& w, unsigned r, unsigned c) {
    w.marks[r * w.n + c] = kCrossed;
    --w.rowZeros[r];
    --w.colZeros[c];
}

void crossColumn(Work& w, unsigned c) {
    for (unsigned r = 0; r < w.n; ++r)
        if (w.marks[r * w.n + c] == kFree) crossCell(w, r, c);
}

void crossRow(Work& w, unsigned r) {
    for (unsigned c = 0; c < w.n; ++c)
        if (w.marks[r * w.n + c] == kFree) crossCell(w, r, c);
}

// Columns go first, then rows. For n = 2 with rows (4, 1) and (2, 0), the column step gives (2, 1)
// and (0, 0), the row step (1, 0) and (0, 0). Row 0 then has a single zero, in column 1, which
// leaves row 1 for column 0: a total of 3 instead of 4.
void reduce(float* cost, unsigned n) {
    for (unsigned c = 0; c < n; ++c) {
        float m = cost[c];
        for (unsigned r = 1; r < n; ++r) m = cost[r * n + c] < m ? cost[r * n + c] : m;
        if (m > 0.0f)
            for (unsigned r = 0; r < n; ++r) cost[r * n + c] -= m;
    }
    for (unsigned r = 0; r < n; ++r) {
        float m = cost[r * n];
        for (unsigned c = 1; c < n; ++c) m = cost[r * n + c] < m ? cost[r * n + c] : m;
        if (m > 0.0f)
            for (unsigned c = 0; c < n; ++c) cost[r * n + c] -= m;
    }
}

void chooseZeros(Work& w, const float* cost, unsigned* assignment) {
    const unsigned n = w.n;
    memset(w.rowZeros, 0, w.iterationBytes);
    for (unsigned c = 0; c < n; ++c) assignment[c] = n;
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = 0; c < n; ++c)
            if (cost[r * n + c] <= kZero) {
                w.marks[r * n + c] = kFree;
                ++w.rowZeros[r];
                ++w.colZeros[c];
            }
    // A lone zero is a forced choice. Crossing out its rivals can leave another line with a single
    // zero, so the passes repeat until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (unsigned r = 0; r < n; ++r) {
            if (w.rowZeros[r] != 1) continue;
            unsigned c = 0;
            while (w.marks[r * n + c] != kFree) ++c;
            assignCell(w, r, c, assignment);
            crossColumn(w, c);
            changed = true;
        }
        for (unsigned c = 0; c < n; ++c) {
            if (w.colZeros[c] != 1) continue;
            unsigned r = 0;
            while (w.marks[r * n + c] != kFree) ++r;
            assignCell(w, r, c, assignment);
            crossRow(w, r);
            changed = true;
        }
    }
    // When this loop starts, a row with free zeros has at least two, so the pick is arbitrary.
    // colArbitrary records the column so that bmMunkres can take the pick back.
    for (unsigned r = 0; r < n; ++r) {
        if (!w.rowZeros[r]) continue;
        unsigned c = 0;
        while (w.marks[r * n + c] != kFree) ++c;
        assignCell(w, r, c, assignment);
        w.colArbitrary[c] = 1;
        crossColumn(w, c);
        crossRow(w, r);
    }
}

unsigned coverLines(Work& w, const unsigned* assignment) {
    const unsigned n = w.n;
    // Marking starts at the rows without an assignment, spreads through their other zeros to
    // columns, and from those to the rows assigned there. Unmarked rows and marked columns
    // together then cover every zero.
    for (unsigned r = 0; r < n; ++r) w.rowMarked[r] = !w.rowAssigned[r];
    for (bool changed = true; changed;) {
        changed = false;
        for (unsigned r = 0; r < n; ++r) {
            if (!w.rowMarked[r]) continue;
            for (unsigned c = 0; c < n; ++c) {
                const uint8_t m = w.marks[r * n + c];
                if ((m != kFree && m != kCrossed) || w.colMarked[c]) continue;
                w.colMarked[c] = 1;
                changed = true;
                if (assignment[c] < n) w.rowMarked[assignment[c]] = 1;
            }
        }
    }
    unsigned lines = 0;
    for (unsigned i = 0; i < n; ++i) lines += !w.rowMarked[i] + w.colMarked[i];
    return lines;
}

// Takes the smallest uncovered value off the uncovered cells and adds it where two lines cross.
// Rows (0, 2, 3), (0, 1, 4), (5, 0, 0) are covered by row 2 and column 0; the value is 1, giving
// (0, 1, 2), (0, 0, 3), (6, 0, 0), where each row can have its own column.
bool adjust(Work& w, float* cost) {
    const unsigned n = w.n;
    bool found = false;
    float v = 0.0f;
    for (unsigned r = 0; r < n; ++r) {
        if (!w.rowMarked[r]) continue;
        for (unsigned c = 0; c < n; ++c) {
            const float x = cost[r * n + c];
            if (w.colMarked[c] || x <= kZero) continue;
            if (!found || x < v) v = x;
            found = true;
        }
    }
    if (!found) return false;
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = 0; c < n; ++c) {
            float& x = cost[r * n + c];
            if (!w.rowMarked[r] && w.colMarked[c]) x += v;
            if (w.rowMarked[r] && !w.colMarked[c]) x = x - v > 0.0f ? x - v : 0.0f;
        }
    return true;
}

// Backtracking over each open column's zero rows, the solver's assignments
// kept fixed. False when no complete assignment exists or the probe bound
// is reached.
bool complete(Work& w, const float* cost, unsigned* assignment, unsigned* probes) {
    const unsigned n = w.n;
    for (unsigned c = 0; c < n; ++c) {
        w.kept[c] = assignment[c];
        w.pos[c] = 0;
        w.listLen[c] = 0;
        for (unsigned r = 0; r < n; ++r)
            if (cost[r * n + c] <= kZero) w.lists[c * n + w.listLen[c]++] = r;
    }
    uint8_t* used = w.marks;  // the iteration's cell marks are spent
    unsigned count = 0;
    // Each turn places the columns from left to right, column c resuming its row list at pos[c].
    // If column 0 can take rows 0 and 1 but column 1 only row 0, the first turn fails at column 1,
    // pos[0] moves to 1, and the second turn gives rows 1 and 0 after 4 probes in all.
    for (;;) {
        memset(used, 0, n);
        for (unsigned c = 0; c < n; ++c)
            if (w.kept[c] < n) used[w.kept[c]] = 1;
        unsigned c = 0;
        for (; c < n; ++c) {
            if (w.kept[c] < n) {
                assignment[c] = w.kept[c];
                continue;
            }
            bool placed = false;
            for (unsigned k = w.pos[c]; k < w.listLen[c]; ++k) {
                const unsigned r = w.lists[c * n + k];
                if (++count > kMaxProbes) return false;
                if (used[r]) continue;
                used[r] = 1;
                w.pos[c] = k;
                assignment[c] = r;
                placed = true;
                break;
            }
            if (!placed) break;
        }
        if (c == n) break;
        // The column that found no row starts over along with those after it, and the nearest open
        // column to the left with a candidate remaining moves on. Running off the left end means
        // that no combination is left.
        for (unsigned k = c; k < n; ++k) w.pos[k] = 0;
        int b = static_cast<int>(c) - 1;
        for (; b >= 0; --b) {
            if (w.kept[b] < n) continue;
            if (++w.pos[b] < w.listLen[b]) break;
            w.pos[b] = 0;
        }
        if (b < 0) return false;
    }
    if (probes) *probes = count;
    return true;
}

}  // namespace

extern "C" int32_t bmMunkres(float* cost, unsigned n, unsigned char* work, unsigned workSize, unsigned* assignment,
                             unsigned, unsigned* probes) {
    if (n == 0) return kAcOk;
    if (!assignment) return kAcErrArgument;
    // A single column has one possible row, so cost and work are not looked at and may be null.
    if (n == 1) {
        assignment[0] = 0;
        return kAcOk;
    }
    if (!cost) return kAcErrArgument;
    if (!work || workSize < bmMunkresWorkSize(n)) {
        assignment[0] = 0;
        return kAcErrWorkArea;
    }
    Work w = carve(work, n);
    reduce(cost, n);
    bool covered = false;
    for (unsigned i = 0; i < maxReductions(n); ++i) {
        chooseZeros(w, cost, assignment);
        if (coverLines(w, assignment) >= n) {
            // Arbitrary picks go back to n, which marks a column as open, since one of them may
            // block a full assignment that a different pick allows.
            for (unsigned c = 0; c < n; ++c)
                if (w.colArbitrary[c]) assignment[c] = n;
            covered = true;
            break;
        }
        if (!adjust(w, cost)) break;
    }
    if (!covered) return kAcErrArgument;
    bool full = true;
    for (unsigned c = 0; c < n; ++c) full = full && assignment[c] < n;
    if (full) return kAcOk;
    return complete(w, cost, assignment, probes) ? kAcOk : kAcErrArgument;
}
