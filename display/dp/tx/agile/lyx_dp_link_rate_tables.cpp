/*
 * Holds fixed-size tables of link-rate ranges, of aggressors with noise widths, and of link rates
 * paired with both, and turns them into dictionaries for serialization. A factory allocates the
 * arrays up front, rows are then copied, set or appended within that size, and free() gives the
 * arrays back. Columns are parallel arrays that share one count, so a row is the same index in
 * each. The shared templates build the dictionary through copyRowDictionary, which lets a derived
 * table add a column without its own publishing code.
 */
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"

#include <stdlib.h>
#include <string.h>

#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxDPLinkRateRangeTable, QumbObject)
QUMB_DEFINE_CLASS(LyxDPSACAggressorTable, QumbObject)
QUMB_DEFINE_CLASS(LyxDPAgileLinkRateTable, LyxDPSACAggressorTable)

namespace {

// The creating reference is dropped once the dictionary has the number, so the caller owns nothing
// extra.
void putNumber(QumbDictionary* d, const char* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    d->setObject(key, n);
    n->release();
}

// The table's dictionary: its count and an array of its rows.
template <class Table>
QumbDictionary* tableDictionary(const Table* t, const char* rowsKey) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    putNumber(d, "Count", t->getCount());
    QumbArray* rows = QumbArray::create(t->getCount());
    // Without an array the result still carries the count, so a caller may get a dictionary that
    // has no rows key.
    if (!rows) return d;
    for (uint32_t i = 0; i < t->getCount(); ++i) {
        QumbDictionary* row = t->copyRowDictionary(i);
        if (row) {
            rows->addObject(row);
            row->release();
        } else {
            // A placeholder takes the failed row's place, so an array index still matches its
            // table index.
            QumbString* failed = QumbString::withCString("[row serialization failed]");
            rows->addObject(failed);
            failed->release();
        }
    }
    d->setObject(rowsKey, rows);
    rows->release();
    return d;
}

// The temporary dictionary is released whether or not the serializer succeeds; false also means
// that it could not be built.
template <class Table>
bool serializeTable(const Table* t, QumbSerialize* serializer) {
    QumbDictionary* d = t->copyDictionary();
    if (!d) return false;
    bool ok = serializer->serialize(d);
    d->release();
    return ok;
}

}  // namespace

// ---- ranges ----

LyxDPLinkRateRangeTable* LyxDPLinkRateRangeTable::withRows(const LyxDPLinkRateRange* rows, uint32_t count) {
    auto* t = new LyxDPLinkRateRangeTable();
    if (!t->initWithCount(count)) {
        // Releasing a half-built table is fine because the pointers start as null and ::free
        // accepts null.
        t->release();
        return nullptr;
    }
    // With a count of 0 the source may be null, so memcpy is not called.
    if (count) memcpy(t->rows_, rows, count * sizeof *rows);
    return t;
}

bool LyxDPLinkRateRangeTable::initWithCount(uint32_t count) {
    if (!QumbObject::init()) return false;
    count_ = count;
    // At least one element is requested because calloc of zero bytes may return null, which would
    // look like a failure. The rows start as 0 to 0, so an unset row contains the value 0.
    rows_ = static_cast<LyxDPLinkRateRange*>(calloc(count ? count : 1, sizeof *rows_));
    return rows_ != nullptr;
}

void LyxDPLinkRateRangeTable::free() {
    ::free(rows_);
    rows_ = nullptr;
    QumbObject::free();
}

bool LyxDPLinkRateRangeTable::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* t = other ? qumb_cast<LyxDPLinkRateRangeTable>(other) : nullptr;
    // The counts are compared first, so memcmp never runs past the shorter table. A row is two
    // 64-bit integers with no padding, which makes a byte comparison exact.
    return t && t->count_ == count_ && memcmp(t->rows_, rows_, count_ * sizeof *rows_) == 0;
}

// For rows 100 to 200 and 180 to 220, the value 190 lies in both. The midpoints 150 and 200 are 40
// and 10 away, so index 1 is returned. With no match, *index becomes 0xFFFFFFFF and the result is
// false.
bool LyxDPLinkRateRangeTable::findRange(uint64_t value, uint32_t* index) const {
    uint32_t best = 0xFFFFFFFFu;
    uint64_t bestDistance = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        const LyxDPLinkRateRange& r = rows_[i];
        if (value < r.min || value > r.max) continue;
        // Adding half the width avoids the overflow that min + max could cause.
        uint64_t mid = r.min + (r.max - r.min) / 2;
        // The values are unsigned, so the smaller is subtracted from the larger to keep the
        // distance from wrapping.
        uint64_t distance = value > mid ? value - mid : mid - value;
        if (best == 0xFFFFFFFFu || distance < bestDistance) best = i, bestDistance = distance;
    }
    *index = best;
    return best != 0xFFFFFFFFu;
}

// The bounds are stored as given; a row whose min exceeds its max contains no value, and findRange
// passes over it.
bool LyxDPLinkRateRangeTable::setRow(uint32_t index, uint64_t min, uint64_t max) {
    if (index >= count_) return false;
    rows_[index] = {min, max};
    return true;
}

QumbDictionary* LyxDPLinkRateRangeTable::copyRowDictionary(uint32_t index) const {
    if (index >= count_) return nullptr;
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    putNumber(d, "Min", rows_[index].min);
    putNumber(d, "Max", rows_[index].max);
    return d;
}

QumbDictionary* LyxDPLinkRateRangeTable::copyDictionary() const { return tableDictionary(this, "Ranges"); }
bool LyxDPLinkRateRangeTable::serialize(QumbSerialize* s) const { return serializeTable(this, s); }

// ---- aggressors ----

LyxDPSACAggressorTable* LyxDPSACAggressorTable::withCapacity(uint32_t capacity) {
    auto* t = new LyxDPSACAggressorTable();
    if (t->initWithCapacity(capacity)) return t;
    t->release();
    return nullptr;
}

bool LyxDPSACAggressorTable::initWithCapacity(uint32_t capacity) {
    if (!QumbObject::init()) return false;
    capacity_ = capacity;
    aggressors_ = static_cast<uint64_t*>(calloc(capacity ? capacity : 1, sizeof *aggressors_));
    if (!aggressors_) return false;
    // If this second allocation fails, the factory's release reaches free(), which returns the
    // first array.
    noiseWidths_ = static_cast<uint32_t*>(calloc(capacity ? capacity : 1, sizeof *noiseWidths_));
    return noiseWidths_ != nullptr;
}

void LyxDPSACAggressorTable::free() {
    ::free(aggressors_);
    ::free(noiseWidths_);
    aggressors_ = nullptr;
    noiseWidths_ = nullptr;
    QumbObject::free();
}

// Compares the used rows alone, so tables of different capacity can be equal. Testing the counts
// first keeps both memcmp calls within the filled part.
bool LyxDPSACAggressorTable::sameRows(const LyxDPSACAggressorTable* t) const {
    return t->count_ == count_ && memcmp(t->aggressors_, aggressors_, count_ * sizeof *aggressors_) == 0 &&
           memcmp(t->noiseWidths_, noiseWidths_, count_ * sizeof *noiseWidths_) == 0;
}

bool LyxDPSACAggressorTable::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* t = other ? qumb_cast<LyxDPSACAggressorTable>(other) : nullptr;
    return t && sameRows(t);
}

// The table does not grow: a full one returns false and is left unchanged.
bool LyxDPSACAggressorTable::addRow(uint64_t aggressor, uint32_t noiseWidth) {
    if (count_ >= capacity_) return false;
    aggressors_[count_] = aggressor;
    noiseWidths_[count_] = noiseWidth;
    ++count_;
    return true;
}

QumbDictionary* LyxDPSACAggressorTable::copyRowDictionary(uint32_t index) const {
    if (index >= count_) return nullptr;
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    putNumber(d, "Aggressor", aggressors_[index]);
    putNumber(d, "NoiseWidth", noiseWidths_[index]);
    return d;
}

// Not overridden by the agile table; the virtual copyRowDictionary supplies its extra key.
QumbDictionary* LyxDPSACAggressorTable::copyDictionary() const { return tableDictionary(this, "Rows"); }
bool LyxDPSACAggressorTable::serialize(QumbSerialize* s) const { return serializeTable(this, s); }

// ---- agile link rates ----

LyxDPAgileLinkRateTable* LyxDPAgileLinkRateTable::withCapacity(uint32_t capacity) {
    auto* t = new LyxDPAgileLinkRateTable();
    if (t->initWithCapacity(capacity)) return t;
    t->release();
    return nullptr;
}

bool LyxDPAgileLinkRateTable::initWithCapacity(uint32_t capacity) {
    if (!LyxDPSACAggressorTable::initWithCapacity(capacity)) return false;
    linkRates_ = static_cast<uint64_t*>(calloc(capacity ? capacity : 1, sizeof *linkRates_));
    return linkRates_ != nullptr;
}

void LyxDPAgileLinkRateTable::free() {
    ::free(linkRates_);
    linkRates_ = nullptr;
    // The base frees its own two arrays and then ends the object, so this call comes last.
    LyxDPSACAggressorTable::free();
}

bool LyxDPAgileLinkRateTable::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* t = other ? qumb_cast<LyxDPAgileLinkRateTable>(other) : nullptr;
    // sameRows has already matched the counts, which bounds this comparison.
    return t && sameRows(t) && memcmp(t->linkRates_, linkRates_, count_ * sizeof *linkRates_) == 0;
}

bool LyxDPAgileLinkRateTable::addRow(uint64_t linkRate, uint64_t aggressor, uint32_t noiseWidth) {
    // The base repeats this check, but the link rate is stored before the base is called, so the
    // bound must be tested here as well.
    if (count_ >= capacity_) return false;
    linkRates_[count_] = linkRate;
    // The base call increments count_, so the link rate had to be stored first to land in the same
    // row.
    return LyxDPSACAggressorTable::addRow(aggressor, noiseWidth);
}

QumbDictionary* LyxDPAgileLinkRateTable::copyRowDictionary(uint32_t index) const {
    QumbDictionary* d = LyxDPSACAggressorTable::copyRowDictionary(index);
    // A non-null dictionary proves that the index is below the count, since the base returns null
    // otherwise.
    if (d) putNumber(d, "LinkRateScalar", linkRates_[index]);
    return d;
}
