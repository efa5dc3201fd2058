/*
 * Holds the gain table in use and replaces it from a service property, a host record or a built-in
 * table. A replacement goes through use_table, which frees the old table and shapes the new one by
 * the provider's matrix; the caller then runs refresh, which tells the listeners. A 2D table
 * arrives one row per record and waits in pending_ until its last row is in. The temperature kind
 * takes its keys from four sensor values, the backlight kind from level times gain.
 */
#include "display/framebuffer/colour/table_compensator.h"

#include <string.h>

#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace tr = table_record;

// Both lists are passed on without a length, so the {0, 0} pair has to stay last.
const CompensationSignature kTemperatureSignatures[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}};
const CompensationSignature kBacklightSignatures[] = {{1, 0}, {0, 0}};

namespace {

using table_record::word;

// The n entries {key, R, G, B} at `at`.
void entries(const uint8_t* record, uint32_t at, uint32_t n, int32_t* keys, Gains* gains) {
    // An entry is four words: the key at +0, then R, G and B at +4, +8 and +12. The callers check
    // n with count_fits first, because keys and gains are arrays of kMaxEntries.
    for (uint32_t i = 0; i < n; ++i, at += tr::kEntryBytes) {
        keys[i] = word(record, at);
        for (unsigned c = 0; c < 3; ++c) gains[i].c[c] = word(record, at + 4 + 4 * c);
    }
}

// Four 32-bit words can overflow a 32-bit sum, so it is kept in 64 bits; the average itself fits
// again. The division drops the fraction towards zero.
int32_t average4(const uint8_t* record, uint32_t at) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < 4; ++i) sum += word(record, at + 4 * i);
    return int32_t(sum / 4);
}

bool count_fits(uint32_t n) { return n >= 2 && n <= tr::kMaxEntries; }

// Relies on ascending keys, taking the first and last as the range. Without a table, or with an
// empty one, the value comes back unchanged.
int32_t clamp_to_keys(const CompensationTable* t, int32_t v) {
    if (!t || !t->count()) return v;
    const int32_t lo = t->keys()[0], hi = t->keys()[t->count() - 1];
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// current_ and loaded_ start as the same table, so later frees have to compare them first. The
// object's address is the listener argument, and the destructor passes the same pair to remove it.
TableCompensator::TableCompensator(MatrixHandler* provider) : provider_(provider) {
    current_ = loaded_ = make_default_table();
    if (provider_) provider_->addListener(matrix_changed, reinterpret_cast<uintptr_t>(this));
}

// The listener goes first, so that a matrix change can't reach an object being destroyed. When
// both pointers name one table it is deleted once; pending_ is null or a 2D table still short of
// rows.
TableCompensator::~TableCompensator() {
    if (provider_) provider_->removeListener(matrix_changed, reinterpret_cast<uintptr_t>(this));
    if (current_ != loaded_) delete current_;
    delete loaded_;
    delete pending_;
}

// The argument is the address registered in the constructor. The gains are shaped before refresh,
// so listeners that read the table on the notification see the new matrix applied.
void TableCompensator::matrix_changed(uint64_t self) {
    auto* c = reinterpret_cast<TableCompensator*>(uintptr_t(self));
    if (!c->current_) return;
    c->current_->shape(c->provider_);
    c->refresh();
}

bool TableCompensator::select_row(int32_t key) { return current_ && current_->setRowKey(key); }

// Setting the state it already has tells nobody.
void TableCompensator::set_enabled(bool on) {
    const bool was = is_enabled();
    flags_ = on ? flags_ | kEnabled : flags_ & ~kEnabled;
    if (was != on) notify(1);
}

// Without a table, out is left as the caller had it.
void TableCompensator::lookup(int32_t key, Gains* out) const {
    if (current_) *out = lookupGains(*current_, key);
}

bool TableCompensator::getEntry(uint32_t i, int32_t* key, Gains* out) const {
    if (!current_ || i >= current_->count()) return false;
    current_->getEntry(i, key, out);
    return true;
}

CompensationTable* TableCompensator::setup_table(UPIOSvcProxy* service, const char* name,
                                                 const CompensationSignature* list) {
    // The qualifier picks the free function; the bare name would find this member and recurse.
    return GLB::setup_table(service, name, list);
}

// 1 reports a table change and 0 a key change; other values reach no listener. The next pointer is
// read after the callback, so a listener has to stay valid and linked until its callback returns.
void TableCompensator::notify(uint32_t value) {
    for (CompensatorListener* l = listeners_; l; l = l->next) {
        if (value == 1) l->table_changed();
        if (value == 0) l->key_changed();
    }
}

// The link lives inside the listener, so it can be on one list, once; adding it twice could close
// the list into a loop. New listeners go to the front and are called before older ones.
void TableCompensator::add_listener(CompensatorListener* listener) {
    listener->next = listeners_;
    listeners_ = listener;
    listener->attach(this);
}

// Takes ownership of the table, which must not be one already held here, since those are freed
// first. Null keeps the present table. Nobody is told at this point: callers follow up with
// refresh.
void TableCompensator::use_table(CompensationTable* table) {
    if (!table) return;
    if (current_ != loaded_) delete current_;
    delete loaded_;
    if (provider_) table->shape(provider_);
    current_ = loaded_ = table;
}

void TableCompensator::get_entries(CompensatorEntries* reply, uint32_t row) const {
    if (!current_ || row >= current_->rows()) return;
    // Reported as enabled only with both bits set: switched on, and a key has arrived.
    reply->enabled = (flags_ & (kKeyPresent | kEnabled)) == (kKeyPresent | kEnabled);
    reply->count = current_->count();
    // The count reported is the table's own, while at most kMaxEntries entries are copied into the
    // fixed reply array.
    const uint32_t n = reply->count < tr::kMaxEntries ? reply->count : tr::kMaxEntries;
    // The cast depends on a table with more than one row being a CompensationTable2D; a single row
    // is read through getEntry.
    const CompensationTable2D* rows =
        current_->rows() > 1 ? static_cast<const CompensationTable2D*>(current_) : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        Gains g = {};
        if (rows) {
            rows->getRowEntry(row, i, &reply->entries[i][0], &g);
        } else {
            current_->getEntry(i, &reply->entries[i][0], &g);
        }
        for (unsigned c = 0; c < 3; ++c) reply->entries[i][1 + c] = g.c[c];
    }
}

uint32_t TableCompensator::set(const void* record, uint32_t length, uint32_t row) {
    const auto* r = static_cast<const uint8_t*>(record);
    // The version is read only when the record reaches past it; a null or shorter one counts as
    // version 0 and is refused below.
    const uint32_t version = r && length >= 8 ? uint32_t(word(r, tr::kVersion)) : 0;
    if (version < 1 || version > 4 || length < tr::kBytes) {
        GLB_LOG("GLB %s: unsupported struct version: %u\n", "set", version);
        return kBadVersion;
    }
    const uint32_t flags = uint32_t(word(r, tr::kFlags));
    if (version >= 3) return set_row(r, version, row);
    if (flags & tr::kHasTable) {
        const uint32_t status = set_table(r);
        // A refused table ends the call before the keys, so key_ and the sensors keep their
        // values.
        if (status) return status;
    }
    int32_t keys[4];
    if (version == 1) {
        // Version 1 carries four separate values: 20.0, 21.0, 22.0 and 23.0 make key_ 21.5.
        key_ = average4(r, tr::kKeys);
        if (flags & tr::kHasKeys) {
            for (uint32_t i = 0; i < 4; ++i) keys[i] = word(r, tr::kKeys + 4 * i);
            set_keys(keys);
        }
    } else if (flags & tr::kHasKeys) {
        // Version 2 carries two words: the first stands for all four sensors, the second becomes
        // key_.
        key_ = word(r, tr::kKeys + 4);
        for (int32_t& k : keys) k = word(r, tr::kKeys);
        set_keys(keys);
    }
    return 0;
}

uint32_t TableCompensator::set_table(const uint8_t* r) {
    const uint32_t n = uint32_t(word(r, tr::kCount));
    if (!count_fits(n)) return kBadCount;
    int32_t keys[tr::kMaxEntries];
    Gains gains[tr::kMaxEntries];
    entries(r, tr::kEntries, n, keys, gains);
    auto* t = new CompensationTable(n, keys, gains);
    // The new table is checked before use_table, so a refused one never displaces the table in
    // use.
    if (!t->valid()) {
        delete t;
        return kBadCount;
    }
    use_table(t);
    refresh();
    return 0;
}

// Takes one row of a 2D table per call. Row 0 starts a new table and drops an unfinished one; the
// others must follow in order, and the last one puts the table into use. With a single row, row 0
// does both. Keys may come with a row or alone.
uint32_t TableCompensator::set_row(const uint8_t* r, uint32_t version, uint32_t row) {
    const uint32_t flags = uint32_t(word(r, tr::kFlags));
    if (flags & tr::kHasTable) {
        const uint32_t rows = uint32_t(word(r, tr::kRows)), n = uint32_t(word(r, tr::kRowCount));
        const int32_t rowKey = word(r, tr::kRowKey);
        if (!count_fits(n) || rows == 0 || rows > tr::kMaxEntries) return kBadCount;
        int32_t keys[tr::kMaxEntries];
        Gains gains[tr::kMaxEntries];
        entries(r, tr::kRowEntries, n, keys, gains);
        if (row == 0) {
            delete pending_;
            const BoundedCompensationTable::Header h = {word(r, tr::kLowBound), word(r, tr::kHighBound),
                                                        word(r, tr::kStrength), 0x20000, int32_t(0xFFFE0000u)};
            pending_ = new CompensationTable2D(h, rows, nullptr, n, keys, nullptr);
            pendingRows_ = 0;
            // The row count must match too, since completion is judged by pending_->rows().
            if (!pending_->valid() || pending_->rows() != rows) {
                delete pending_;
                pending_ = nullptr;
                return kBadCount;
            }
        } else if (!pending_ || row != pendingRows_ || row >= pending_->rows() || n != pending_->count() ||
                   rowKey < pending_->rowKey(row - 1)) {
            // Refuses a skipped or repeated row, a different entry count or a falling row key;
            // equal row keys pass. After rows 0 and 1 only row 2 is accepted. The pending table is
            // kept, so the right row can still follow.
            return kBadVersion;
        }
        pending_->setRow(row, rowKey, gains);
        if (++pendingRows_ == pending_->rows()) {
            CompensationTable2D* done = pending_;
            // Cleared before the hand-over, because use_table takes ownership and the destructor
            // deletes pending_.
            pending_ = nullptr;
            done->setRowKey(key_);
            use_table(done);
            refresh();
        }
    }
    if (flags & tr::kHasKeys) {
        int32_t keys[4];
        // Version 3 averages four values as version 1 does; version 4 has the two-word form of
        // version 2.
        if (version == 3) {
            key_ = average4(r, tr::kRowKeys);
            for (uint32_t i = 0; i < 4; ++i) keys[i] = word(r, tr::kRowKeys + 4 * i);
        } else {
            key_ = word(r, tr::kRowKeys + 4);
            for (int32_t& k : keys) k = word(r, tr::kRowKeys);
        }
        set_keys(keys);
        // Selecting a row refreshes only when the table's setRowKey returns true.
        if (select_row(word(r, tr::kSelectKey))) refresh();
    }
    return 0;
}

TemperatureCompensator::TemperatureCompensator(MatrixHandler* provider, UPIOSvcProxy* service)
    : TableCompensator(provider), service_(service) {}

void TemperatureCompensator::load(UPIOSvcProxy* service) {
    use_table(setup_table(service, "display-temp-compensation", kTemperatureSignatures));
    refresh();
}

void TemperatureCompensator::use_test_table() {
    constexpr int32_t k1 = CompensationTable::kOne;
    // The last key is 63.75. The gains tint the four keys cyan, yellow, blue and red.
    const int32_t keys[4] = {0, 16 * k1, 48 * k1, 63 * k1 + 3 * k1 / 4};
    const Gains gains[4] = {{{0, k1, k1}}, {{k1, k1, 0}}, {{0, 0, k1}}, {{k1, 0, 0}}};
    use_table(new CompensationTable(4, keys, gains));
    refresh();
}

// Tries once: the flag is set before the read, so a failed read is not repeated, while a null
// service leaves the attempt open.
void TemperatureCompensator::read_initial_temperature(UPIOSvcProxy* service) {
    if (initialRead_ || !service) return;
    initialRead_ = true;
    uint32_t hundredths = 0;
    if (!service->get_u32_property("Temperature", &hundredths)) return;
    // Hundredths to 16.16: 2550 becomes 1671168, which is 25.5. The shift needs 64 bits for
    // readings above 65535.
    const int32_t t = int32_t((int64_t(hundredths) << 16) / 100);
    const int32_t keys[4] = {t, t, t, t};
    set_keys(keys);
}

// The first keys cause a full refresh, which can also publish the temperature; later ones report
// just a key change. While disabled, the values are stored without telling anyone.
void TemperatureCompensator::set_keys(const int32_t keys[4]) {
    const bool had = flags_ & kKeyPresent;
    memcpy(sensors_, keys, sizeof sensors_);
    flags_ |= kKeyPresent;
    if (!is_enabled()) return;
    if (had) {
        notify(0);
    } else {
        refresh();
    }
}

// Listeners are told every time; publishing waits for a service, a key and a first sensor that is
// not zero.
void TemperatureCompensator::refresh() {
    notify(1);
    if (published_ || !service_ || !(flags_ & kKeyPresent) || !sensors_[0]) return;
    // Done only once the host link took it; until then every refresh tries again.
    published_ = service_->set_u32_property("InitialPanelTemperature", uint32_t(sensors_[0])) == 0 && link_is_up() &&
                 link_calls_allowed();
}

int32_t TemperatureCompensator::sensor(uint32_t i) const { return clamp_to_keys(table(), sensors_[i & 3]); }

// Zero is ignored and the last level stays. A level set while disabled is kept for later.
void BacklightCompensator::set_level(int32_t level) {
    if (!level) return;
    level_ = level;
    flags_ |= kKeyPresent;
    if (is_enabled()) notify(1);
}

void BacklightCompensator::set_gain(int32_t gain) {
    if (!gain) return;
    gain_ = gain;
    if (is_enabled()) notify(1);
}

// The product needs 64 bits before the shift. With the test table's keys of 46 to 598, level 60 at
// gain 0.5 gives 30 and is raised to 46.
int32_t BacklightCompensator::current_key() const {
    return clamp_to_keys(table(), int32_t((int64_t(level_) * gain_) >> 16));
}

// Compares active(), not the enabled bit alone, so nothing is sent while activeBit_ is off.
void BacklightCompensator::set_enabled(bool on) {
    const bool was = active();
    flags_ = on ? flags_ | kEnabled : flags_ & ~kEnabled;
    if (was != active()) notify(1);
}

// The pipe's listener runs after the table listeners, for key and table changes alike.
void BacklightCompensator::notify(uint32_t value) {
    TableCompensator::notify(value);
    if (listener_) listener_(context_);
}

void BacklightCompensator::use_test_table() {
    constexpr int32_t k1 = CompensationTable::kOne;
    const int32_t keys[2] = {46 * k1, 598 * k1};
    const Gains gains[2] = {{{0, 0, k1}}, {{k1, k1, k1}}};
    use_table(new CompensationTable(2, keys, gains));
    refresh();
}

// b's property is tried first; a is asked only when that gives no table.
void BacklightCompensator::load(UPIOSvcProxy* a, UPIOSvcProxy* b) {
    const char* name = "display-backlight-compensation-v1";
    if (CompensationTable* t = tableFromProperty(b, name, kBacklightSignatures)) {
        use_table(t);
        refresh();
        return;
    }
    use_table(setup_table(a, name, kBacklightSignatures));
    refresh();
}

}  // namespace GLB
