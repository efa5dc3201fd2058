/*
 * Tests the inter-processor ring by placing a writer and a reader on the same plain memory and
 * comparing what they return with the raw header words. The tests also play the other processor,
 * writing offsets, lengths and versions straight into that memory. With no interrupt line in most
 * tests, the reader's handler is called by hand where its effect matters. Results are gathered
 * inside the framework's run and asserted after it.
 */
#include <cstring>
#include <vector>

#include "rig.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "ziv/semaphore.h"

namespace fwtest {
namespace {

constexpr unsigned long kRingBytes = 192 + 1024;

// The ring's memory as both processors see it: data length at 0, version at 4, read offset at 64,
// write offset at 128 and data from 192 on. The two offsets count from the start of the data, not
// of the memory.
struct alignas(64) RingMemory {
    uint8_t bytes[kRingBytes] = {};
    uint32_t word(size_t off) const {
        uint32_t v;
        memcpy(&v, bytes + off, 4);
        return v;
    }
    // Writes behind the ring objects' backs, as the peer would.
    void set(size_t off, uint32_t v) { memcpy(bytes + off, &v, 4); }
    uint32_t rd() const { return word(64); }
    uint32_t wr() const { return word(128); }
};

struct Read {
    int status;
    unsigned long length, type, argument;
    unsigned int version;
    std::vector<uint8_t> payload;
};

// Makes one read and keeps everything it reports. The length goes in as the capacity and comes
// back as the message's size; the payload is filled only on status 0, so it stays empty after a
// failed read.
Read readOne(CIOPRingBuffer& r, unsigned long capacity, bool wait = false) {
    Read out{};
    // At least one byte, so that there is a real buffer even for a capacity of 0.
    std::vector<uint8_t> buf(capacity ? capacity : 1);
    out.length = capacity;
    out.status = r.ReadMessage(buf.data(), out.length, wait, &out.type, &out.argument, &out.version);
    if (out.status == 0) out.payload.assign(buf.begin(), buf.begin() + static_cast<long>(out.length));
    return out;
}

TEST(IopRing, FillsToOneGranuleShortOfTheReaderThenDrainsInOrder) {
    Framework f;
    RingMemory m;
    std::vector<int> writes;
    std::vector<Read> reads;
    f.run([&] {
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
        // Given a size of 0, the reader takes it from the header, so the writer that fills the
        // header in has to be built first.
        CIOPRingBuffer r("ringR", nullptr, m.bytes, 0, true, -1, nullptr, 0, 0, false, nullptr);
        uint8_t msg[48];
        // Each 48-byte message takes one 64-byte granule with its header. Fifteen of them bring
        // the write offset to 960, and the sixteenth would bring it round to 0, where equal
        // offsets would mean an empty ring.
        for (int i = 0; i < 16; ++i) {
            memset(msg, i, sizeof msg);
            writes.push_back(w.WriteMessage(msg, sizeof msg, 100 + i, 7));
        }
        for (int i = 0; i < 16; ++i) reads.push_back(readOne(r, 64));
    });
    EXPECT_EQ(m.word(0), 1024u);
    EXPECT_EQ(m.word(4), IOP_RINGBUFFER_VERSION);
    ASSERT_EQ(writes.size(), 16u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(writes[i], 0) << i;
    EXPECT_EQ(writes[15], -1);  // would make the write offset meet the read offset at 0
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(reads[i].status, 0) << i;
        EXPECT_EQ(reads[i].length, 48u);
        EXPECT_EQ(reads[i].type, 7u);
        EXPECT_EQ(reads[i].argument, 100u + i);
        EXPECT_EQ(reads[i].version, 7u);
        EXPECT_EQ(reads[i].payload, std::vector<uint8_t>(48, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(reads[15].status, -1);  // empty again
    EXPECT_EQ(m.rd(), 960u);
    EXPECT_EQ(m.rd(), m.wr());
}

TEST(IopRing, WrapMarkerSendsTheReaderToTheStart) {
    Framework f;
    RingMemory m;
    int wrote = -1;
    uint32_t wrAfter = 0, marker = 0;
    Read read{};
    f.run([&] {
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
        CIOPRingBuffer r("ringR", nullptr, m.bytes, kRingBytes, true, -1, nullptr, 0, 0, false, nullptr);
        // Set after both sides are built, so that their set-up cannot disturb it. Equal offsets
        // make the ring empty, with only the last 64 bytes left before the end.
        m.set(64, 960);
        m.set(128, 960);
        std::vector<uint8_t> msg(100);
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i);
        // 100 bytes and a header do not fit into those 64, so the message goes to the start of the
        // data and ends at 128, the next granule. The marker left at 960 carries the length 100 in
        // its second word.
        wrote = w.WriteMessage(msg.data(), msg.size(), 5, 3);
        wrAfter = m.wr();
        marker = m.word(192 + 960 + 4);
        read = readOne(r, 128);
    });
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(wrAfter, 128u);
    EXPECT_EQ(marker, 100u);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.length, 100u);
    EXPECT_EQ(read.payload[99], 99);
    EXPECT_EQ(read.argument, 5u);
    EXPECT_EQ(m.rd(), 128u);
}

// A message larger than the reader's buffer would stop the endpoint for
// good if it stayed: it is dropped with a line and the next one read.
TEST(IopRing, AMessageLargerThanTheReadersBufferIsDropped) {
    Framework f;
    RingMemory m;
    Read first{}, after{};
    f.run([&] {
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
        CIOPRingBuffer r("ringR", nullptr, m.bytes, kRingBytes, true, -1, nullptr, 0, 0, false, nullptr);
        std::vector<uint8_t> big(100, 0xB), small(8, 0x5);
        w.WriteMessage(big.data(), big.size(), 1, 3);
        w.WriteMessage(small.data(), small.size(), 2, 3);
        // One call passes over the 100-byte message and returns the 8-byte one behind it, so the
        // caller sees status 0 and argument 2 rather than an error.
        first = readOne(r, 32);
        after = readOne(r, 32);
    });
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.argument, 2u);
    EXPECT_EQ(first.payload, std::vector<uint8_t>(8, 0x5));
    EXPECT_EQ(after.status, -1);  // nothing left
    EXPECT_EQ(m.rd(), m.wr());
}

// Offsets and lengths come from the other processor: none of these may make
// either side read or write outside the ring.
TEST(IopRing, PeerHeaderAndMessagesAreCheckedBeforeUse) {
    Framework f;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Valid offsets are multiples of 64 from 0 to 960. So 100 fails on the granule, and 1024 is
    // the first one past the data.
    const Case cases[] = {
        {"read offset off the granule", 64, 100},  {"read offset past the data", 64, 1024},
        {"write offset past the data", 128, 4096}, {"data length beyond the memory", 0, 4096},
        {"unknown version", 4, 0x00090000},
    };
    std::vector<int> wrote, read;
    RingMemory m;
    Read bad{}, good{};
    f.run([&] {
        for (const Case& c : cases) {
            RingMemory cm;
            CIOPRingBuffer w("ringW", nullptr, cm.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
            CIOPRingBuffer r("ringR", nullptr, cm.bytes, kRingBytes, true, -1, nullptr, 0, 0, false, nullptr);
            uint8_t msg[8] = {};
            // With a message waiting and room for more, both calls would succeed on an intact
            // header. A -1 after the change therefore comes from the check and not from an empty
            // or full ring.
            w.WriteMessage(msg, sizeof msg, 0, 0);
            cm.set(c.at, c.value);
            wrote.push_back(w.WriteMessage(msg, sizeof msg, 0, 0));
            read.push_back(readOne(r, 64).status);
        }

        // A message whose length runs past the write offset: refused, and the
        // reader starts again where the writer is.
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
        CIOPRingBuffer r("ringR", nullptr, m.bytes, kRingBytes, true, -1, nullptr, 0, 0, false, nullptr);
        uint8_t msg[8] = {1, 2, 3};
        w.WriteMessage(msg, sizeof msg, 0, 0);
        // The length word of the first message, which now claims far more than the 64 bytes the
        // write offset allows. Unlike a message that is merely too large for the buffer, this one
        // makes the read fail.
        m.set(192 + 4, 0x7FFFFFF0u);
        bad = readOne(r, 0x1000);
        w.WriteMessage(msg, sizeof msg, 9, 0);
        good = readOne(r, 64);
    });
    ASSERT_EQ(wrote.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(wrote[i], -1) << cases[i].what;
        EXPECT_EQ(read[i], -1) << cases[i].what;
    }
    EXPECT_EQ(bad.status, -1);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.argument, 9u);
}

TEST(IopRing, ReaderTakesItsSizeFromThePeerAndReadsVersionSix) {
    Framework f;
    RingMemory m;
    unsigned long size = 0;
    Read read{};
    f.run([&] {
        // A version 6 peer: the message header holds only the length.
        m.set(0, 512);
        m.set(4, 0x00060000);
        // Here the length is the first word of the message header, where the current version has
        // it in the second. The payload starts 16 bytes in.
        m.set(192, 3);
        m.bytes[192 + 16] = 0xAB;
        m.set(128, 64);
        // Built after the header is in place, because a size of 0 makes the reader use the peer's
        // 512.
        CIOPRingBuffer r("ringR", nullptr, m.bytes, 0, true, -1, nullptr, 0, 0, false, nullptr);
        size = r.RingLength();
        read = readOne(r, 16);
    });
    EXPECT_EQ(size, 192u + 512u);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.version, 6u);
    EXPECT_EQ(read.length, 3u);
    EXPECT_EQ(read.payload[0], 0xAB);
    EXPECT_EQ(read.type, 0u);  // not reported
}

TEST(IopRing, DiscardEmptiesForTheReaderOnly) {
    Framework f;
    RingMemory m;
    ringbufferInfo wi{}, ri{};
    Read after{};
    f.run([&] {
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
        CIOPRingBuffer r("ringR", nullptr, m.bytes, kRingBytes, true, -1, nullptr, 0, 0, false, nullptr);
        uint8_t msg[4] = {};
        for (int i = 0; i < 3; ++i) w.WriteMessage(msg, sizeof msg, 0, 0);
        // Gives the reader an interrupt to count, so that the 0 expected below shows the discard
        // clearing its counters.
        CIOPRingBuffer::NewMessageInterruptHandler(&r);
        r.DiscardAllMessage();
        after = readOne(r, 64);
        w.DebugInfo(&wi);
        r.DebugInfo(&ri);
    });
    EXPECT_EQ(after.status, -1);
    // Three messages of one granule each, 3 * 64, and not the header's 192 bytes. The discard
    // moves the read offset up to the write offset.
    EXPECT_EQ(ri.readOffset, 192u);
    EXPECT_EQ(ri.writeOffset, 192u);
    EXPECT_EQ(ri.interrupts, 0u);
    EXPECT_EQ(ri.messagesRead, 0u);
    EXPECT_EQ(wi.messagesWritten, 3u);
}

unsigned long long gFakeNow;
// The reader takes its clock as a plain function, so the time it returns is set through a global.
unsigned long long fakeNow() { return gFakeNow; }

// The writer rings the peer's doorbell; the reader's handler acknowledges,
// times the interval and wakes a waiting read.
TEST(IopRing, DoorbellAcknowledgeAndWakeUp) {
    Rig f;
    RingMemory m;
    volatile uint32_t doorbell = 0, ack = 0;
    Read waited{};
    ringbufferInfo ri{};
    std::string info;
    f.run([&] {
        static _ziv_semaphore sem;
        ZIV_semaphore_init(&sem);
        // The ring takes its semaphore as a pointer to a word, hence the cast.
        auto* word = reinterpret_cast<volatile unsigned long*>(&sem);
        CIOPRingBuffer w("ringW", nullptr, m.bytes, kRingBytes, false, -1, nullptr,
                         reinterpret_cast<uintptr_t>(&doorbell), 0x11, true, nullptr);
        CIOPRingBuffer r("ringR", nullptr, m.bytes, kRingBytes, true, -1, word, reinterpret_cast<uintptr_t>(&ack), 0x22,
                         false, &fakeNow);
        uint8_t msg[4] = {9, 8, 7, 6};
        w.WriteMessage(msg, sizeof msg, 1, 2);
        gFakeNow = 1000;
        // The first call has no earlier one to measure from; it only starts the timing. The next
        // two give 1500 - 1000 = 500 (0x1f4) and 1700 - 1500 = 200 (0xc8).
        CIOPRingBuffer::NewMessageInterruptHandler(&r);
        gFakeNow = 1500;
        CIOPRingBuffer::NewMessageInterruptHandler(&r);
        gFakeNow = 1700;
        CIOPRingBuffer::NewMessageInterruptHandler(&r);
        // One thread plays both sides, so the waiting read has to come after the write and the
        // handler calls; nobody would be left to wake it otherwise.
        waited = readOne(r, 8, true);
        r.DebugInfo(&ri);
        // Cleared so that info holds the output of this one call.
        gPrinted.clear();
        r.Info();
        info = gPrinted;
        ZIV_semaphore_uninit(&sem);
    });
    EXPECT_EQ(doorbell, 0x11u);
    EXPECT_EQ(ack, 0x22u);
    EXPECT_EQ(ri.interrupts, 3u);
    // Intervals 500 then 200: the first sets the longest, the second the shortest.
    EXPECT_NE(info.find("int (0x1f4 0xc8 0x1700)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("regAddr is 0x"), std::string::npos);
    // The upper half of this word is the version a read reports: 0x70000 gives 7, as 0x60000 gives
    // 6.
    EXPECT_NE(info.find("Read IOP_RINGBUFFER_VERSION is 0x70000\n"), std::string::npos) << info;
    EXPECT_EQ(waited.status, 0);
    EXPECT_EQ(waited.payload, (std::vector<uint8_t>{9, 8, 7, 6}));
}

// A reader taken down acknowledges its doorbell once, after its line is
// off: a ring rung after its handler last ran (on two CPUs, while the other
// took the ring down) would otherwise leave the peer's doorbell up for good.
TEST(IopRing, ReaderWithAnInterruptAcknowledgesAsItGoes) {
    Rig f;
    RingMemory m;
    volatile uint32_t ack = 0;
    // Starts at 1, so the 0 expected later proves that the body ran and that building the reader
    // acknowledged nothing.
    uint32_t before = 1;
    f.run([&] {
        constexpr int kLine = 0x10000 | 40;  // an external line of the wrapper
        // Allocated with new so that the test decides when the reader goes and can look at the
        // word before that.
        auto* r = new CIOPRingBuffer("ringR", nullptr, m.bytes, kRingBytes, true, kLine, nullptr,
                                     reinterpret_cast<uintptr_t>(&ack), 0x100, true, nullptr);
        before = ack;
        delete r;
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(ack, 0x100u);
}

}  // namespace
}  // namespace fwtest
