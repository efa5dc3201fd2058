// Compensation tables: an ascending key (a temperature or a brightness,
// 16.16) mapped to an RGB gain triple (16.16), interpolated for the
// current key; their product-registry form ("display-temp-compensation",
// "display-backlight-compensation-v1"), read word by word within the
// blob whatever its length says.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class UPIOSvcProxy;

struct Gains {
    int32_t c[3];
};

class CompensationTable : public HeapObject {
public:
    static constexpr int32_t kOne = 0x10000;
    // `n` entries: keys ascending.
    CompensationTable(uint32_t n, const int32_t* keys, const Gains* gains);
    virtual ~CompensationTable();
    CompensationTable(const CompensationTable&) = delete;
    CompensationTable& operator=(const CompensationTable&) = delete;
    virtual int32_t bound(uint32_t i) const { return i ? keys_[n_ - 1] : keys_[0]; }
    virtual int32_t strength() const { return kOne; }
    virtual int32_t limit(uint32_t i) const { return i ? 0x20000 : int32_t(0xFFFE0000u); }
    // Entry i (clamped to the last).
    virtual void getEntry(uint32_t i, int32_t* key, Gains* gains) const;
    virtual uint32_t rows() const { return 1; }
    // Moves the current row of a table with rows; true when it changed.
    virtual bool setRowKey(int32_t) { return false; }
    // Every gain triple of the storage, all rows.
    virtual Gains* storage() { return gains_; }
    virtual uint32_t storageCount() const { return n_; }
    // Shapes the gains by the handler's matrix (from the pristine copy,
    // taken the first time), each triple normalised to its largest.
    void shape(const class MatrixHandler* handler);
    uint32_t count() const { return n_; }
    const int32_t* keys() const { return keys_; }
    bool valid() const { return n_ && keys_ && gains_; }
    // Two entries, keys 0 and 4095.0, gains 1.0.
    static CompensationTable* makeDefault();

protected:
    uint32_t n_ = 0;
    int32_t* keys_ = nullptr;
    Gains* gains_ = nullptr;
    Gains* pristine_ = nullptr;
};

// A table with its header: bounds, strength and limits.
class BoundedCompensationTable : public CompensationTable {
public:
    struct Header {
        int32_t low, high, strength, highLimit, lowLimit;
    };
    BoundedCompensationTable(const Header& h, uint32_t n, const int32_t* keys, const Gains* gains)
        : CompensationTable(n, keys, gains), header_(h) {}
    int32_t bound(uint32_t i) const override { return i ? header_.high : header_.low; }
    int32_t strength() const override { return header_.strength; }
    int32_t limit(uint32_t i) const override { return i ? header_.highLimit : header_.lowLimit; }

private:
    Header header_;
};

// Rows of column tables, one row key each; entries interpolate between the
// current row and the next.
class CompensationTable2D : public BoundedCompensationTable {
public:
    CompensationTable2D(const Header& h, uint32_t rows, const int32_t* rowKeys, uint32_t n, const int32_t* keys,
                        const Gains* gains);
    ~CompensationTable2D() override;
    uint32_t rows() const override { return rows_; }
    // True when the key moved the current row.
    bool setRowKey(int32_t key) override;
    Gains* storage() override { return all_; }
    uint32_t storageCount() const override { return rows_ * n_; }
    // Row `row`'s key and its n triples (for tables filled row by row).
    void setRow(uint32_t row, int32_t key, const Gains* gains);
    int32_t rowKey(uint32_t row) const { return row < rows_ ? rowKeys_[row] : 0; }
    // Column i of row `row` as it stands (no interpolation).
    void getRowEntry(uint32_t row, uint32_t i, int32_t* key, Gains* gains) const;
    void getEntry(uint32_t i, int32_t* key, Gains* gains) const override;
    uint32_t rowIndex() const { return row_; }
    float rowFraction() const { return fraction_; }

private:
    uint32_t rows_ = 0, row_ = 0;
    int32_t* rowKeys_ = nullptr;
    Gains* all_ = nullptr;
    float fraction_ = 0;
    int32_t lastKey_ = INT32_MIN;
    bool keyed_ = false;
};

// The interval of `key` among `n` ascending keys and its fraction.
void findInterval(const int32_t* keys, uint32_t n, int32_t key, uint32_t* index, float* fraction);
Gains lookupGains(const CompensationTable& table, int32_t key);

// The accepted {signature, format} pairs of a registry property, ended by 0.
struct CompensationSignature {
    uint32_t signature, format;
};
// The table a blob describes; null (logged as unsupported for formats
// above 3) when its signature, length or counts do not fit.
CompensationTable* compensationTableFromBlob(const uint8_t* blob, uint32_t length, const CompensationSignature* list);
// The property's table from the service; null when it gives none.
CompensationTable* tableFromProperty(UPIOSvcProxy* service, const char* name, const CompensationSignature* list);
// The property's table from the service, else the default (logged);
// `fromData` tells which.
CompensationTable* setup_table(UPIOSvcProxy* service, const char* name, const CompensationSignature* list,
                               bool* fromData = nullptr);

}  // namespace GLB
