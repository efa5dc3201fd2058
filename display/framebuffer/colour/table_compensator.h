// Table compensators: the pipe's per-channel gains for the current key
// (a panel temperature or a backlight level) from a compensation table
// that the registry, the host or the built-in default gives, shaped by the
// host's colour matrix. All calls run on the pipe's workloop; the matrix
// listener is called there too, from MatrixHandler::set. Host records are
// checked whole before any field is used: a bad version or count is
// refused with its status and the current table stays in use.
#pragma once
#include <stdint.h>
#include <string.h>

#include "display/framebuffer/colour/compensation_table.h"

namespace GLB {

class MatrixHandler;
class TableCompensator;

// The host's table record (temperature and backlight kinds).
namespace table_record {
constexpr uint32_t kBytes = 384;
constexpr uint32_t kVersion = 0, kFlags = 4;
constexpr uint32_t kHasTable = 1 << 0, kHasKeys = 1 << 1;
constexpr uint32_t kMaxEntries = 20, kEntryBytes = 16;
// Versions 1 and 2.
constexpr uint32_t kEntries = 8, kCount = 328, kKeys = 336;
// Versions 3 and 4: one row of a 2D table.
constexpr uint32_t kRows = 8, kRowKey = 12, kLowBound = 16, kHighBound = 24, kStrength = 32;
constexpr uint32_t kRowEntries = 36, kRowCount = 356, kSelectKey = 364, kRowKeys = 368;
static_assert(kEntries + kMaxEntries * kEntryBytes == kCount && kRowEntries + kMaxEntries * kEntryBytes == kRowCount);
static_assert(kRowKeys + 16 == kBytes);
// A record's word at `at` (records are little-endian, unaligned).
inline int32_t word(const uint8_t* record, uint32_t at) {
    int32_t v;
    memcpy(&v, record + at, 4);
    return v;
}
}  // namespace table_record

// What get_entries reports of one row.
struct CompensatorEntries {
    uint32_t enabled, count;
    int32_t entries[table_record::kMaxEntries][4];  // key, R, G, B
};

class CompensatorListener {
public:
    virtual void attach(TableCompensator* compensator) = 0;
    virtual void table_changed() = 0;
    virtual void key_changed() = 0;
    CompensatorListener* next = nullptr;

protected:
    ~CompensatorListener() = default;
};

class TableCompensator : public HeapObject {
public:
    static constexpr uint32_t kKeyPresent = 1 << 0, kEnabled = 1 << 1;
    static constexpr uint32_t kBadVersion = 0x80000001, kBadCount = 0x8000000a;

    explicit TableCompensator(MatrixHandler* provider);
    virtual bool select_row(int32_t key);
    virtual ~TableCompensator();
    TableCompensator(const TableCompensator&) = delete;
    TableCompensator& operator=(const TableCompensator&) = delete;
    virtual bool table_owned() const { return current_ != nullptr; }
    virtual void set_enabled(bool on);
    virtual bool is_enabled() const { return flags_ & kEnabled; }
    virtual void lookup(int32_t key, Gains* out) const;
    virtual bool getEntry(uint32_t i, int32_t* key, Gains* out) const;
    virtual CompensationTable* make_default_table() const { return CompensationTable::makeDefault(); }
    virtual CompensationTable* setup_table(UPIOSvcProxy* service, const char* name, const CompensationSignature* list);
    virtual void read_initial_temperature(UPIOSvcProxy*) {}
    // The kind's own: notify with 1 (table) or 0 (key), and refresh.
    virtual void notify(uint32_t value);
    virtual void refresh() { notify(1); }
    // Four keys from a record (sensor values for the temperature kind).
    virtual void set_keys(const int32_t keys[4]) { (void)keys; }

    // The host's table record: `row` is the row of a 2D table it carries.
    uint32_t set(const void* record, uint32_t length, uint32_t row);
    void get_entries(CompensatorEntries* reply, uint32_t row) const;
    void add_listener(CompensatorListener* listener);
    // Replaces the loaded and current tables (shaped).
    void use_table(CompensationTable* table);
    uint32_t flags() const { return flags_; }
    int32_t key() const { return key_; }
    const CompensationTable* table() const { return current_; }

protected:
    CompensatorListener* listeners_ = nullptr;
    uint32_t flags_ = kEnabled;
    int32_t key_ = 0;

private:
    static void matrix_changed(uint64_t self);
    uint32_t set_table(const uint8_t* record);
    uint32_t set_row(const uint8_t* record, uint32_t version, uint32_t row);
    CompensationTable* current_ = nullptr;
    CompensationTable* loaded_ = nullptr;
    CompensationTable2D* pending_ = nullptr;  // a 2D table still taking rows
    uint32_t pendingRows_ = 0;
    MatrixHandler* provider_;
};

// One key from four panel sensors (16.16 degrees).
class TemperatureCompensator : public TableCompensator {
public:
    explicit TemperatureCompensator(MatrixHandler* provider, UPIOSvcProxy* service = nullptr);
    void read_initial_temperature(UPIOSvcProxy* service) override;
    void refresh() override;
    void set_keys(const int32_t keys[4]) override;
    void load(UPIOSvcProxy* service);
    // The built-in test table (the test switch).
    void use_test_table();
    // Sensor i's value clamped into the table's key range.
    int32_t sensor(uint32_t i) const;
    void lookup_sensor(uint32_t i, Gains* out) const { lookup(sensors_[i & 3], out); }

private:
    UPIOSvcProxy* service_;
    int32_t sensors_[4] = {};
    bool initialRead_ = false, published_ = false;
};

// Key = backlight level x gain (16.16), clamped into the table's keys.
class BacklightCompensator : public TableCompensator {
public:
    using PipeListener = void (*)(void* context);
    BacklightCompensator(MatrixHandler* provider, PipeListener listener, void* context)
        : TableCompensator(provider), listener_(listener), context_(context) {}
    void set_level(int32_t level);
    void set_gain(int32_t gain);
    int32_t current_key() const;
    void set_active(bool on) { activeBit_ = on; }
    bool active() const { return is_enabled() && activeBit_; }
    void set_enabled(bool on) override;
    // B's table when it yields one from data, else A's (default included).
    void load(UPIOSvcProxy* a, UPIOSvcProxy* b);
    void use_test_table();
    void notify(uint32_t value) override;

private:
    PipeListener listener_;
    void* context_;
    int32_t level_ = 0, gain_ = CompensationTable::kOne;
    bool activeBit_ = false;
};

extern const CompensationSignature kTemperatureSignatures[];
extern const CompensationSignature kBacklightSignatures[];

}  // namespace GLB
