/*
 * Decodes registry blobs into tables of ascending keys and RGB gains, and finds the gains for a
 * key. A blob's signature selects its format; its words are checked, unpacked into temporary
 * arrays and copied into a table that owns its storage. findInterval turns a key into an index and
 * a fraction, used by lookupGains across the entries and by setRowKey across the rows of a 2D
 * table. As getEntry is virtual, a 2D lookup blends rows first and columns second, so setRowKey
 * has to come before it.
 */
#include "display/framebuffer/colour/compensation_table.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"

namespace GLB {

namespace {

constexpr uint32_t kS1_30 = 0x1E0002;  // s1.30, the registry's gains
constexpr FixedFormat k16_16 = {16, 16};

int32_t from_s1_30(uint32_t v) { return int32_t(uint32_t(fixedPointConvert(k16_16, v, kS1_30))); }

// The blob's words after the signature, swapped when it is big-endian.
struct Words {
    const uint8_t* data;
    uint32_t count;
    bool swap;
    // There is no bounds check here: each format below checks its word count before indexing.
    uint32_t operator[](uint32_t i) const {
        uint32_t v;
        memcpy(&v, data + 4 * i, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
};

}  // namespace

// n_ is set only once both arrays exist, so a failed allocation leaves an empty table that valid()
// rejects. Null keys or gains leave zeroed entries.
CompensationTable::CompensationTable(uint32_t n, const int32_t* keys, const Gains* gains) {
    keys_ = n ? static_cast<int32_t*>(calloc(n, sizeof *keys_)) : nullptr;
    gains_ = n ? static_cast<Gains*>(calloc(n, sizeof *gains_)) : nullptr;
    if (!keys_ || !gains_) return;
    n_ = n;
    if (keys) memcpy(keys_, keys, n * sizeof *keys_);
    if (gains) memcpy(gains_, gains, n * sizeof *gains_);
}

CompensationTable::~CompensationTable() {
    ::free(keys_);
    ::free(gains_);
    ::free(pristine_);
}

namespace {

// Channel i of M g over M's row sum, in 16.16; M in 32.32. A row summing
// to zero leaves the gain as it is.
int64_t mixed_channel(const int64_t* row, const Gains& g, unsigned i) {
    // Row (1, 1, 0) with gains 1.0, 0.5, 0 sums to 1.5 over 2, giving 0.75 or 0xC000. The sum
    // needs 128 bits: 1.0 times 1.0, both with 32 fraction bits, is already 2^64.
    __int128 sum = 0, rowSum = 0;
    for (unsigned j = 0; j < 3; ++j) {
        sum += __int128(row[j]) * (int64_t(g.c[j]) << 16);
        rowSum += row[j];
    }
    if (rowSum == 0) return g.c[i];
    return int64_t((sum / rowSum) >> 16);
}

}  // namespace

void CompensationTable::shape(const MatrixHandler* handler) {
    Gains* g = storage();
    const uint32_t n = storageCount();
    if (!g || !n) return;
    // The copy is taken once and each later call starts from it, so matrices do not pile up. Rows
    // must be filled before the first call, since the next shape overwrites anything setRow stored
    // after it.
    if (!pristine_) {
        pristine_ = static_cast<Gains*>(calloc(n, sizeof *pristine_));
        if (!pristine_) return;
        memcpy(pristine_, g, n * sizeof *g);
    }
    int64_t scratch[15];
    const int64_t* m = handler && (handler->flags() & MatrixHandler::kSet) ? handler->get_fixed(scratch) : nullptr;
    for (uint32_t e = 0; e < n; ++e) {
        const Gains& in = pristine_[e];
        int64_t out[3];
        for (unsigned i = 0; i < 3; ++i) out[i] = m ? mixed_channel(m + 3 + 3 * i, in, i) : in.c[i];
        const int64_t top = out[0] > out[1] ? (out[0] > out[2] ? out[0] : out[2]) : (out[1] > out[2] ? out[1] : out[2]);
        // The largest channel becomes 1.0 and the others keep their ratio to it: 0x8000, 0x4000,
        // 0x2000 become 0x10000, 0x8000, 0x4000. With no positive channel the values are stored
        // undivided.
        for (unsigned i = 0; i < 3; ++i) g[e].c[i] = top > 0 ? int32_t((out[i] << 16) / top) : int32_t(out[i]);
    }
}

void CompensationTable::getEntry(uint32_t i, int32_t* key, Gains* gains) const {
    if (!n_) return;
    if (i >= n_) i = n_ - 1;
    if (key) *key = keys_[i];
    if (gains) *gains = gains_[i];
}

CompensationTable* CompensationTable::makeDefault() {
    const int32_t keys[2] = {0, 0xFFF0000};
    const Gains gains[2] = {{{kOne, kOne, kOne}}, {{kOne, kOne, kOne}}};
    return new CompensationTable(2, keys, gains);
}

CompensationTable2D::CompensationTable2D(const Header& h, uint32_t rows, const int32_t* rowKeys, uint32_t n,
                                         const int32_t* keys, const Gains* gains)
    : BoundedCompensationTable(h, n, keys, gains) {
    // The base class has already copied row 0 into gains_; all_ holds every row, one after
    // another, and is what getEntry and shape work on. rows_ stays 0 if either allocation fails.
    rowKeys_ = rows ? static_cast<int32_t*>(calloc(rows, sizeof *rowKeys_)) : nullptr;
    all_ = rows && n ? static_cast<Gains*>(calloc(size_t(rows) * n, sizeof *all_)) : nullptr;
    if (!rowKeys_ || !all_) return;
    rows_ = rows;
    if (rowKeys) memcpy(rowKeys_, rowKeys, rows * sizeof *rowKeys_);
    if (gains) memcpy(all_, gains, size_t(rows) * n * sizeof *all_);
}

void CompensationTable2D::setRow(uint32_t row, int32_t key, const Gains* gains) {
    if (row >= rows_) return;
    rowKeys_[row] = key;
    memcpy(all_ + size_t(row) * n_, gains, n_ * sizeof *all_);
}

CompensationTable2D::~CompensationTable2D() {
    ::free(rowKeys_);
    ::free(all_);
}

bool CompensationTable2D::setRowKey(int32_t key) {
    // keyed_ is needed because lastKey_ starts at INT32_MIN, which could also be a real first key.
    if (rows_ < 2 || (keyed_ && key == lastKey_)) return false;
    keyed_ = true;
    lastKey_ = key;
    const uint32_t before = row_;
    const float f = fraction_;
    findInterval(rowKeys_, rows_, key, &row_, &fraction_);
    // A move inside one interval counts as a change, because getEntry blends by fraction_: with
    // row keys 0 and 100, going from key 25 to 50 keeps row 0 but changes the fraction.
    return row_ != before || fraction_ != f;
}

void CompensationTable2D::getEntry(uint32_t i, int32_t* key, Gains* gains) const {
    if (!n_ || !rows_) return;
    if (i >= n_) i = n_ - 1;
    if (key) *key = keys_[i];
    if (!gains) return;
    const Gains& cur = all_[size_t(row_) * n_ + i];
    *gains = cur;
    if (fraction_ == 0 || row_ + 1 >= rows_) return;
    const Gains& next = all_[size_t(row_ + 1) * n_ + i];
    // Host gains may lie the whole 32-bit range apart: the step is taken in
    // 64 bits and the blend, rounded as a float, kept within 32.
    for (unsigned c = 0; c < 3; ++c) {
        const float v = float(cur.c[c]) + fraction_ * float(int64_t(next.c[c]) - cur.c[c]);
        // INT32_MAX rounds up to 2^31 as a float, so the test is against 2^31 itself.
        gains->c[c] = v >= 2147483648.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : int32_t(v);
    }
}

void CompensationTable2D::getRowEntry(uint32_t row, uint32_t i, int32_t* key, Gains* gains) const {
    if (row >= rows_ || i >= n_) return;
    *key = keys_[i];
    *gains = all_[size_t(row) * n_ + i];
}

// The fraction lies in [0, 1) and is non-zero only when index + 1 exists, so callers may read the
// next entry unchecked. Keys 0, 100, 200 with key 150 give index 1 and 0.5; key 100 gives index 1
// and 0. Keys outside the range are held to the nearest end.
void findInterval(const int32_t* keys, uint32_t n, int32_t key, uint32_t* index, float* fraction) {
    *index = 0, *fraction = 0;
    if (!n) return;
    const int32_t k = key > keys[0] ? key : keys[0];
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (keys[i + 1] < k) continue;
        const int64_t span = int64_t(keys[i + 1]) - keys[i];
        // Equal neighbouring keys have a span of 0 and take fraction 0 instead of dividing by it.
        const float f = span ? float(double(int64_t(k) - keys[i]) / double(span)) : 0.0f;
        if (f >= 1.0f) {
            *index = i + 1;
        } else {
            *index = i, *fraction = f;
        }
        return;
    }
    *index = n - 1;
}

Gains lookupGains(const CompensationTable& table, int32_t key) {
    uint32_t i = 0;
    float f = 0;
    findInterval(table.keys(), table.count(), key, &i, &f);
    Gains g0 = {}, g1 = {};
    table.getEntry(i, nullptr, &g0);
    if (f == 0) return g0;
    table.getEntry(i + 1, nullptr, &g1);
    Gains out;
    for (unsigned c = 0; c < 3; ++c) {
        // Adding 0.5 before truncating rounds to nearest, and negative results become 0. Gains
        // 0x10000 and 0x8000 at fraction 0.25 give 0xE000.
        const double v = trunc(double(f) * (double(g1.c[c]) - g0.c[c]) + g0.c[c] + 0.5);
        out.c[c] = v > 0 ? int32_t(v) : 0;
    }
    return out;
}

CompensationTable* compensationTableFromBlob(const uint8_t* blob, uint32_t length, const CompensationSignature* list) {
    if (!blob || length < 4 || !list) return nullptr;
    uint32_t signature;
    memcpy(&signature, blob, 4);
    // A zero low half marks a big-endian blob: bytes 00 00 12 34 load as 0x34120000 on a
    // little-endian host and are swapped to 0x1234 before the list is searched.
    const bool big = (signature & 0xFFFF) == 0;
    if (big) signature = __builtin_bswap32(signature);
    uint32_t format = ~0u;
    for (const CompensationSignature* s = list; s->signature; ++s)
        if (s->signature == signature) format = s->format;
    if (format == ~0u) return nullptr;
    const Words w = {blob + 4, (length - 4) / 4, big};
    switch (format) {
        case 0:
        case 3: {
            const uint32_t per = format == 0 ? 4 : 2;
            // After the 4-byte signature only whole entries may follow: a key and three s1.30
            // gains in format 0, a key and one 16.16 gain for all channels in format 3. A format 0
            // blob of 36 bytes passes (36 % 16 is 4) and has two entries.
            if (length % (per * 4) != 4) return nullptr;
            const uint32_t n = w.count / per;
            if (!n) return nullptr;
            auto* keys = static_cast<int32_t*>(calloc(n, 4));
            auto* gains = static_cast<Gains*>(calloc(n, sizeof(Gains)));
            CompensationTable* t = nullptr;
            if (keys && gains) {
                for (uint32_t i = 0; i < n; ++i) {
                    keys[i] = int32_t(w[per * i]);
                    for (unsigned c = 0; c < 3; ++c)
                        gains[i].c[c] = format == 0 ? from_s1_30(w[per * i + 1 + c]) : int32_t(w[per * i + 1]);
                }
                t = new CompensationTable(n, keys, gains);
            }
            ::free(keys);
            ::free(gains);
            return t;
        }
        case 1: {
            // Six header words, then four words per entry and at least one entry: 14 words give n
            // = 2. These gains are already 16.16.
            if (length % 4 || length - 4 < 40 || (w.count + 2) % 4) return nullptr;
            const BoundedCompensationTable::Header h = {int32_t(w[0]), int32_t(w[1]), int32_t(w[2]), int32_t(w[3]),
                                                        int32_t(w[4])};
            const uint32_t n = (w.count - 6) / 4;
            auto* keys = static_cast<int32_t*>(calloc(n ? n : 1, 4));
            auto* gains = static_cast<Gains*>(calloc(n ? n : 1, sizeof(Gains)));
            CompensationTable* t = nullptr;
            if (keys && gains && n) {
                for (uint32_t i = 0; i < n; ++i) {
                    keys[i] = int32_t(w[6 + 4 * i]);
                    for (unsigned c = 0; c < 3; ++c) gains[i].c[c] = int32_t(w[6 + 4 * i + 1 + c]);
                }
                t = new BoundedCompensationTable(h, n, keys, gains);
            }
            ::free(keys);
            ::free(gains);
            return t;
        }
        case 2: {
            // Thirteen words are the least a 1 by 1 table needs, so w[6] and w[7] can be read
            // before the exact count is checked.
            if (length % 4 || length - 4 < 52) return nullptr;
            const uint32_t r = w[6], n = w[7];
            // The counts are the blob's: checked in 64 bits against its words.
            if (!r || !n || uint64_t(8) + r + n + 3ull * r * n != w.count) return nullptr;
            const BoundedCompensationTable::Header h = {int32_t(w[0]), int32_t(w[1]), int32_t(w[2]), int32_t(w[3]),
                                                        int32_t(w[4])};
            auto* cols = static_cast<int32_t*>(calloc(n, 4));
            auto* rowKeys = static_cast<int32_t*>(calloc(r, 4));
            auto* gains = static_cast<Gains*>(calloc(size_t(r) * n, sizeof(Gains)));
            CompensationTable* t = nullptr;
            if (cols && rowKeys && gains) {
                for (uint32_t i = 0; i < n; ++i) cols[i] = int32_t(w[8 + i]);
                // Each row follows the column keys as its own key and 3 * n gains; two rows of
                // three columns take 8 + 3 + 2 * 10 = 31 words.
                uint32_t at = 8 + n;
                for (uint32_t row = 0; row < r; ++row) {
                    rowKeys[row] = int32_t(w[at++]);
                    for (uint32_t i = 0; i < n; ++i)
                        for (unsigned c = 0; c < 3; ++c) gains[size_t(row) * n + i].c[c] = from_s1_30(w[at++]);
                }
                t = new CompensationTable2D(h, r, rowKeys, n, cols, gains);
            }
            ::free(cols);
            ::free(rowKeys);
            ::free(gains);
            return t;
        }
        default: GLB_LOG("GLB %s: Unsupported temperature format\n", "new_from_data"); return nullptr;
    }
}

CompensationTable* tableFromProperty(UPIOSvcProxy* service, const char* name, const CompensationSignature* list) {
    if (!service) return nullptr;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    CompensationTable* t = nullptr;
    if (service->get_property(name, &data, &length) && data && length >= 20)
        t = compensationTableFromBlob(data, length, list);
    // The table keeps its own copies, so the property is released here whether or not one was
    // made.
    UPIOSvcProxy::freeProperty(data);
    if (t && !t->valid()) {
        delete t;
        t = nullptr;
    }
    return t;
}

CompensationTable* setup_table(UPIOSvcProxy* service, const char* name, const CompensationSignature* list,
                               bool* fromData) {
    if (fromData) *fromData = false;
    if (!service) {
        GLB_LOG("GLB %s: No service provided.\n", "setup_table");
        return CompensationTable::makeDefault();
    }
    if (CompensationTable* t = tableFromProperty(service, name, list)) {
        if (fromData) *fromData = true;
        return t;
    }
    GLB_LOG("GLB %s: Could not find table '%s' in registry. Using default table.\n", "setup_table", name);
    return CompensationTable::makeDefault();
}

}  // namespace GLB
