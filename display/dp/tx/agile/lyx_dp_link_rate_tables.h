// The tables of agile link rates: ranges of link rates (the rates one
// agile tap of a panel carries), aggressors with their noise widths, and
// the agile link-rate table that pairs each usable link rate with the
// aggressor it avoids. Each publishes itself as a dictionary.
#pragma once
#include <stdint.h>

#include "display/runtime/object/qumb_containers.h"

struct LyxDPLinkRateRange {
    uint64_t min, max;  // bits per second, inclusive
};

class LyxDPLinkRateRangeTable : public QumbObject {
    QUMB_DECLARE_CLASS(LyxDPLinkRateRangeTable)
public:
    // A table holding a copy of `rows`; null without memory.
    static LyxDPLinkRateRangeTable* withRows(const LyxDPLinkRateRange* rows, uint32_t count);
    bool isEqualTo(const QumbObject* other) const override;
    bool serialize(QumbSerialize* serializer) const override;
    void free() override;
    virtual bool initWithCount(uint32_t count);
    virtual QumbDictionary* copyRowDictionary(uint32_t index) const;
    virtual QumbDictionary* copyDictionary() const;
    uint32_t getCount() const { return count_; }
    const LyxDPLinkRateRange* getRows() const { return rows_; }
    // The containing row whose midpoint is closest to `value` (the earlier on a tie).
    bool findRange(uint64_t value, uint32_t* index) const;
    bool setRow(uint32_t index, uint64_t min, uint64_t max);

protected:
    LyxDPLinkRateRangeTable() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    LyxDPLinkRateRange* rows_ = nullptr;
    uint32_t count_ = 0;
};

class LyxDPSACAggressorTable : public QumbObject {
    QUMB_DECLARE_CLASS(LyxDPSACAggressorTable)
public:
    static LyxDPSACAggressorTable* withCapacity(uint32_t capacity);
    bool isEqualTo(const QumbObject* other) const override;
    bool serialize(QumbSerialize* serializer) const override;
    void free() override;
    virtual bool initWithCapacity(uint32_t capacity);
    virtual QumbDictionary* copyRowDictionary(uint32_t index) const;
    QumbDictionary* copyDictionary() const;
    uint32_t getCapacity() const { return capacity_; }
    uint32_t getCount() const { return count_; }
    const uint64_t* getAggressors() const { return aggressors_; }
    const uint32_t* getNoiseWidths() const { return noiseWidths_; }
    bool addRow(uint64_t aggressor, uint32_t noiseWidth);

protected:
    LyxDPSACAggressorTable() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    bool sameRows(const LyxDPSACAggressorTable* other) const;
    uint32_t capacity_ = 0, count_ = 0;
    uint64_t* aggressors_ = nullptr;
    uint32_t* noiseWidths_ = nullptr;
};

class LyxDPAgileLinkRateTable : public LyxDPSACAggressorTable {
    QUMB_DECLARE_CLASS(LyxDPAgileLinkRateTable)
public:
    static LyxDPAgileLinkRateTable* withCapacity(uint32_t capacity);
    bool isEqualTo(const QumbObject* other) const override;
    void free() override;
    bool initWithCapacity(uint32_t capacity) override;
    QumbDictionary* copyRowDictionary(uint32_t index) const override;
    // 0 for an index at or beyond the count.
    uint64_t getLinkRateScalar(uint32_t index) const { return index < count_ ? linkRates_[index] : 0; }
    bool addRow(uint64_t linkRate, uint64_t aggressor, uint32_t noiseWidth);

protected:
    LyxDPAgileLinkRateTable() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    uint64_t* linkRates_ = nullptr;
};
