// What the platform tests share: named dictionaries, a provider, a child
// that notes power walks and messages, the comms blocks on the bus, and
// the patch records set as the host's loader would.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "display/runtime/platform/lyx_comms.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/patch_records.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/devices/glazon_comms.h"
#include "ziv/mgmt.h"

namespace platform_test {

// The caller owns the returned dictionary and must release it or pass it on. The string is
// released once stored, since the dictionary holds its own reference.
inline QumbDictionary* named(const char* name) {
    QumbDictionary* d = QumbDictionary::create();
    QumbString* s = QumbString::withCString(name);
    d->setObject("name", s);
    s->release();
    return d;
}

inline void set_number(QumbDictionary* d, const char* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    d->setObject(key, n);
    n->release();
}

inline void set_text(QumbDictionary* d, const char* key, const char* value) {
    QumbString* s = QumbString::withCString(value);
    d->setObject(key, s);
    s->release();
}

// Stores the value as four raw bytes in native byte order, so a reader finds a QumbData here and
// not the QumbNumber that set_number stores.
inline void set_word(QumbDictionary* d, const char* key, uint32_t value) {
    QumbData* data = QumbData::withBytes(&value, 4);
    d->setObject(key, data);
    data->release();
}

// The binary serialization of an object, as a data object.
inline QumbData* blob_of(const QumbObject* object) {
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    EXPECT_TRUE(s->serialize(object));
    // The bytes belong to the serializer, so the data object is made from them before the
    // serializer is released.
    QumbData* data = QumbData::withBytes(s->getBytes(), uint32_t(s->getLength()));
    s->release();
    return data;
}

class Provider : public QumbService {
public:
    Provider() : QumbService(nullptr) {}
};

// Shared by all NotingChild objects, in order of arrival. SetUp empties it for each test, and a
// test clears it again to drop notes from its own setup.
inline std::vector<std::string> g_notes;

class NotingChild : public QumbService {
public:
    explicit NotingChild(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool handlePowerStateChange(const uint32_t* target, const uint32_t* change, void*) override {
        g_notes.push_back("power " + std::to_string(target[0]) + " " + std::to_string(change[0]) + "->" +
                          std::to_string(change[1]));
        // True reports the change as done at once; QumbSMCService returns false from the same
        // method when it has to finish a command first.
        return true;
    }
    void message(uint32_t type, void* argument, QumbService*) override {
        char text[48];
        // The argument is printed as a number and never followed, so packed values work as well as
        // pointers. The longest text, 37 characters, fits the buffer.
        snprintf(text, sizeof text, "message %#x %#lx", type, (unsigned long)reinterpret_cast<uintptr_t>(argument));
        g_notes.push_back(text);
    }
};

// The patch values the expert reads.
struct Identity {
    uint32_t role = 0x00100000;  // role 0, selector 0, location 1
    uint32_t stage = 0;
    uint32_t board = 0, revision = 0;
    uint32_t chip_revision = 0x11;
    const char* tag = "DispTargetK45";
};

// Writes every field, so nothing is left over from an earlier identity. It must run before the
// expert is created.
inline void patch(const Identity& id) {
    _lyx_patch_role.value = id.role;
    _lyx_patch_STG_.value = id.stage;
    _lyx_patch_brdI.value = id.board;
    _lyx_patch_brdR.value = id.revision;
    _ziv_patch_ZIV_soc_revision.value = id.chip_revision;
    ziv_bytes32 tag = {};
    // Copying at most 31 bytes into a zeroed 32-byte tag keeps the last byte zero, so a longer
    // name is cut but still terminated.
    strncpy(reinterpret_cast<char*>(tag.b), id.tag, 31);
    for (int i = 0; i < 32; ++i) _lyx_patch_dspT.value.b[i] = tag.b[i];
    if (_ziv_mgmt) _ziv_mgmt->services = 1;  // the host's services are up
}

class PlatformTest : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
        // Nine blocks one stride apart, so that comms_[i] is the block a role with selector i
        // uses.
        for (unsigned i = 0; i < 9; ++i) {
            comms_.push_back(std::make_unique<sim::GlazonComms>());
            h.soc().bus().map(kLyxCommsBase + kLyxCommsStride * i, sim::GlazonComms::kWindowBytes, comms_.back().get());
        }
    }
    void TearDown() override {
        // The bus holds plain pointers to the blocks, so they are unmapped before the vector
        // destroys them.
        for (auto& c : comms_) h.soc().bus().unmap(c.get());
    }
    std::vector<std::unique_ptr<sim::GlazonComms>> comms_;
};

}  // namespace platform_test
