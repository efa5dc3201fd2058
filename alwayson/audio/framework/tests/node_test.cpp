// The node base on the kernel: property reads and writes through the
// public, locked operations (sizes, access, external storage, the open
// flag, a spent pool, suspended and offline nodes), the life cycle's
// suspend and resume checks, nested locking by the holder, and the node
// list's selector vector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alwayson/audio/framework/node.h"
#include "alwayson/audio/framework/node_list.h"
#include "alwayson/audio/framework/tests/on_core.h"
#include "ziv/thread.h"

namespace {

using namespace af;

constexpr uint32_t kTiny = 100, kBlock = 101, kSealed = 102, kSecret = 103;

// A node with one external 3-byte and one 48-byte property, one read-only
// and one write-only word.
class TestNode : public Node {
public:
    uint8_t tiny[3] = {1, 2, 3};
    uint8_t block[48] = {};
    std::vector<uint32_t> nestedStatus;

    explicit TestNode(uint32_t id = fourcc("tst0")) : Node(&mStore) {
        setIdentity(id, fourcc("audn"), 0);
        defineExternal(kTiny, tiny, sizeof tiny);
        defineExternal(kBlock, block, sizeof block);
        defineProperty(kSealed, 7, kReadOnly);
        defineProperty(kSecret, 9, kWriteOnly);
    }
    uint32_t freeEntries() const { return mStore.freeCount(); }
    bool has(uint32_t id) { return mStore.IsValidKey(id); }
    _ziv_lock* rawLock() { return mLock.raw(); }

protected:
    // Event 1: the holder writes its own property, then checks it still holds the lock.
    uint32_t _handleEvent(uint32_t type, const void*, size_t) override {
        if (type != 1) return kOk;
        uint32_t v = 0x55;
        nestedStatus.push_back(setProperty(kPropOpen, &v, 4));
        nestedStatus.push_back(ZIV_lock_owner(rawLock()) == _ziv_thread_get_current_thread_pointer());
        return kOk;
    }

private:
    PropertyStore<16> mStore;
};

class NodeTest : public audio_test::OnCore {};

uint32_t readWord(Node& n, uint32_t id, uint32_t* status = nullptr) {
    uint32_t v = 0xDEADBEEF;
    size_t size = 4;
    uint32_t s = n.getProperty(id, &v, &size);
    if (status) *status = s;
    return v;
}

TEST_F(NodeTest, IdentityPropertiesAndReadWriteRules) {
    struct Case {
        const char* what;
        uint32_t id;
        bool write;
        size_t size;
        uint32_t status;
    } cases[] = {
        {"read 3 of a 3-byte property", kTiny, false, 3, kBadArgument},
        {"read 4 of a 3-byte property", kTiny, false, 4, 0},
        {"read 47 of 48", kBlock, false, 47, kBadArgument},
        {"write 40 of 48", kBlock, true, 40, kBadArgument},
        {"write 48", kBlock, true, 48, 0},
        {"write a word with 8 bytes", kPropAttachable, true, 8, 0},
        {"write a word with 3 bytes", kPropAttachable, true, 3, kBadArgument},
        {"write a read-only word", kSealed, true, 4, kNotWritable},
        {"read a write-only word", kSecret, false, 4, kNotReadable},
        {"write a write-only word", kSecret, true, 4, 0},
        {"read an absent id", 999, false, 4, kNotFound},
        {"write an absent id", 999, true, 4, kNotFound},
    };
    run([&] {
        TestNode n;
        EXPECT_EQ(n.getIdentifier(), fourcc("tst0"));
        EXPECT_EQ(readWord(n, kPropClass), fourcc("audn"));
        EXPECT_EQ(readWord(n, kPropAttachedClient), kNoClient);
        EXPECT_EQ(n.getState(), kStateUndefined);
        for (const Case& c : cases) {
            uint8_t buffer[64];
            for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = uint8_t(0xA0 + i);
            size_t size = c.size;
            uint32_t status = c.write ? n.setProperty(c.id, buffer, size) : n.getProperty(c.id, buffer, &size);
            EXPECT_EQ(status, c.status) << c.what;
        }
        EXPECT_EQ(0, memcmp(n.block, "\xA0\xA1\xA2", 3));
        EXPECT_EQ(n.block[47], 0xA0 + 47);
        EXPECT_EQ(readWord(n, kPropAttachable), 0xA3A2A1A0u);  // 4 of the 8 bytes
        EXPECT_EQ(readWord(n, kSealed), 7u);
        EXPECT_FALSE(n.has(999));
        uint32_t out[2] = {};
        size_t size = 8;
        EXPECT_EQ(n.getProperty(kTiny, out, &size), 0u);
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(out[0], 0x030201u);
        EXPECT_EQ(n.getProperty(kPropClass, nullptr, &size), kBadArgument);
        EXPECT_EQ(n.getProperty(kPropClass, out, nullptr), kBadArgument);
        EXPECT_EQ(n.setProperty(kPropClass, nullptr, 4), kBadArgument);
    });
}

TEST_F(NodeTest, OpenNodeCreatesEntriesUntilThePoolIsSpent) {
    run([&] {
        TestNode n;
        uint32_t one = 1, status = 0;
        ASSERT_EQ(n.setProperty(kPropOpen, &one, 4), 0u);
        EXPECT_EQ(readWord(n, 999, &status), 0u);
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(n.has(999));
        // Ids wider than an entry's 16 bits are refused, not stored cut.
        uint32_t before = n.freeEntries();
        EXPECT_EQ(n.setProperty(0x10001, &one, 4), kNotFound);
        EXPECT_EQ(n.freeEntries(), before);
        for (uint32_t id = 1000; n.freeEntries() > 0; id += 17) ASSERT_EQ(n.setProperty(id, &id, 4), 0u);
        EXPECT_EQ(n.setProperty(5000, &one, 4), kNotFound);
        readWord(n, 5001, &status);
        EXPECT_EQ(status, kNotFound);
        // Entries sharing a bucket (ids 17 apart) all stay reachable.
        EXPECT_EQ(readWord(n, 1000), 1000u);
        EXPECT_EQ(readWord(n, 1017), 1017u);
        EXPECT_EQ(readWord(n, 1034), 1034u);
        EXPECT_EQ(readWord(n, 999), 0u);
        EXPECT_EQ(readWord(n, kPropIdentifier), fourcc("tst0"));
    });
}

TEST_F(NodeTest, LifeCycleAndSuspendChecks) {
    struct Case {
        uint32_t state;
        uint32_t status;
    } refused[] = {{kStateInit, kNotReady},
                   {kStateStarted, kNotReady},
                   {kStateUndefined, kInternal},
                   {kStateZombie, kNotPermitted}};  // offline last: it takes no more writes
    run([&] {
        TestNode n;
        EXPECT_EQ(n.init(nullptr), kBadArgument);
        EXPECT_EQ(n.getState(), kStateUndefined);
        auto* provider = reinterpret_cast<AFCntl*>(&n);
        EXPECT_EQ(n.init(provider), 0u);
        EXPECT_EQ(n.getState(), kStateInit);
        EXPECT_EQ(n.start(), 0u);
        EXPECT_EQ(n.getState(), kStateStarted);
        EXPECT_EQ(n.systemReady(), 0u);
        EXPECT_EQ(n.beginSuspendResume(1), 0u);
        EXPECT_EQ(n.getState(), kStateReady);
        EXPECT_EQ(n.completeSuspendResume(1), 0u);
        EXPECT_EQ(n.getState(), kStateSuspended);
        uint32_t v = 3;
        EXPECT_EQ(n.setProperty(kPropAttachable, &v, 4), kNotPermitted);
        EXPECT_EQ(readWord(n, kPropAttachable), 0u);
        EXPECT_EQ(n.completeSuspendResume(0), 0u);
        EXPECT_EQ(n.getState(), kStateSuspended);
        EXPECT_EQ(n.beginSuspendResume(0), 0u);
        EXPECT_EQ(n.getState(), kStateReady);
        for (const Case& c : refused) {
            uint32_t state = c.state;
            ASSERT_EQ(n.setProperty(kPropState, &state, 4), 0u);
            EXPECT_EQ(n.beginSuspendResume(0), c.status);
            EXPECT_EQ(n.completeSuspendResume(1), c.status);
            EXPECT_EQ(n.getState(), c.state);
        }
        EXPECT_EQ(n.setProperty(kPropAttachable, &v, 4), kNotPermitted);  // offline
        EXPECT_EQ(n.deinit(), 0u);
        EXPECT_EQ(n.getState(), kStateUndefined);
    });
}

TEST_F(NodeTest, HolderMayReenterAndOnlyTheOuterOperationReleases) {
    run([&] {
        TestNode n;
        EXPECT_EQ(n.handleEvent(1, nullptr, 0), 0u);
        EXPECT_EQ(n.nestedStatus, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(readWord(n, kPropOpen), 0x55u);
        EXPECT_EQ(ZIV_lock_owner(n.rawLock()), nullptr);
        uint32_t reg = 0;
        EXPECT_EQ(n.readRegister(4, &reg, 4, &reg), kUnsupported);
        EXPECT_EQ(n.writeRegister(4, &reg, 4, &reg), kUnsupported);
        EXPECT_EQ(ZIV_lock_owner(n.rawLock()), nullptr);
    });
}

TEST_F(NodeTest, NodeListSelectorVectorIsExact) {
    run([&] {
        TestNode a(fourcc("in0 ")), b(fourcc("vt0 ")), c(fourcc("pdm0"));
        Node* storage[2];
        NodeList list(storage, 2);
        list.add(&a);
        list.add(&b);
        list.add(&c);  // full: ignored
        EXPECT_EQ(list.getCount(), 2u);
        EXPECT_EQ(list.at(2), nullptr);
        uint32_t out[4] = {};
        size_t size = 11;
        EXPECT_EQ(list.toSelector32Vec(out, &size), kTooSmall);
        size = 12;
        EXPECT_EQ(list.toSelector32Vec(out, &size), 0u);
        EXPECT_EQ(size, 12u);
        EXPECT_EQ(out[0], 2u);
        EXPECT_EQ(out[1], fourcc("in0 "));
        EXPECT_EQ(out[2], fourcc("vt0 "));
    });
}

}  // namespace
