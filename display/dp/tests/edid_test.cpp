// The EDID copy: checksum retries, the filler for an unreadable extension
// block, and the virtual EDID taking the same path.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/object/qumb_values.h"

namespace {

using dp_test::Port;
using Fault = sim::GlazonDPSink::EdidFault;
using qumb_test::lines_with;
using qumb_test::QumbTest;

class DPEdidTest : public QumbTest {};

// Gives a 384-byte EDID: the base block, then the same extension block twice. Bytes 128 to 255 and
// 256 to 383 are therefore equal at the sink, so any difference between them in a copy comes from
// how the copy treated that block.
std::vector<uint8_t> threeBlocks() {
    edid_test::Block ext = edid_test::ceaBlock({});
    return edid_test::edidBytes({edid_test::baseBlock(), ext, ext});
}

// Copies the bytes out, so the vector stays usable after d is released. It dereferences d without
// a check, so callers assert that it is non-null first, and it leaves the caller's reference
// alone.
std::vector<uint8_t> bytesOf(QumbData* d) {
    auto* b = static_cast<const uint8_t*>(d->getBytesNoCopy());
    return std::vector<uint8_t>(b, b + d->getLength());
}

TEST_F(DPEdidTest, AnEmptyBlockZeroIsReadAgain) {
    run(
        [] {
            Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            ASSERT_TRUE(p.startAll());
            sim::GlazonDPSink& s = p.controller->sink;
            // Start-up may read block 0 as well, so only the reads made after this point are
            // counted.
            uint32_t before = s.edid_block_reads(0);
            // Two reads come back as zeros and the third is good: 3 reads, 2 log lines, and a copy
            // that still succeeds with the full 128 bytes.
            s.add_edid_faults(0, {Fault::kZero, Fault::kZero});
            QumbData* edid = nullptr;
            EXPECT_EQ(p.service->copyEDID(&edid), 0u);
            ASSERT_NE(edid, nullptr);
            EXPECT_EQ(edid->getLength(), 128u);
            EXPECT_EQ(s.edid_block_reads(0) - before, 3u);
            EXPECT_EQ(lines_with("EDID read all zeros blockID=0").size(), 2u);
            // A successful copyEDID leaves the caller with a reference to give back.
            edid->release();
        },
        2000000);
}

TEST_F(DPEdidTest, ABadBlockZeroThreeTimesFails) {
    run(
        [] {
            Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            ASSERT_TRUE(p.startAll());
            // One fault for each attempt. With a fault fewer the last read would be good and the
            // copy would succeed, as in the test above.
            p.controller->sink.add_edid_faults(0, {Fault::kBadChecksum, Fault::kBadChecksum, Fault::kBadChecksum});
            // A non-null marker that is never dereferenced. Starting from nullptr, the check below
            // could not tell whether a failing copyEDID clears the caller's pointer or leaves it
            // untouched.
            QumbData* edid = reinterpret_cast<QumbData*>(1);
            EXPECT_EQ(p.service->copyEDID(&edid), 0xe0000001u);
            EXPECT_EQ(edid, nullptr);
            EXPECT_EQ(lines_with("EDID had bad checksum blockID=0").size(), 3u);
        },
        2000000);
}

TEST_F(DPEdidTest, ExtensionBlocksThatFailAreKeptOrFilled) {
    run(
        [] {
            Port p;
            std::vector<uint8_t> sinkEdid = threeBlocks();
            p.controller->sink.set_edid(sinkEdid);
            ASSERT_TRUE(p.startAll());
            // The same three bad reads that make block 0 fatal. On an extension block they cost
            // only that block, and copyEDID still returns 0.
            p.controller->sink.add_edid_faults(1, {Fault::kBadChecksum, Fault::kBadChecksum, Fault::kBadChecksum});
            // One unreadable answer is enough to bring the filler, whereas a bad checksum has to
            // repeat before the block is given up.
            p.controller->sink.add_edid_faults(2, {Fault::kUnreadable});
            QumbData* edid = nullptr;
            EXPECT_EQ(p.service->copyEDID(&edid), 0u);
            ASSERT_NE(edid, nullptr);
            std::vector<uint8_t> got = bytesOf(edid);
            ASSERT_EQ(got.size(), 384u);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 128, sinkEdid.begin()));
            // Block 1 as its last read left it, its first byte cleared.
            EXPECT_EQ(got[128], 0);
            // Covers bytes 129 to 254. Byte 128 is the cleared one and byte 255 is the checksum
            // the fault changed, so each has its own check.
            EXPECT_TRUE(std::equal(got.begin() + 129, got.begin() + 255, sinkEdid.begin() + 129));
            // The fault shows as a last byte one too high, and the copy keeps it rather than
            // computing a new checksum. The cast makes 0xff + 1 wrap to 0, as it does in a byte.
            EXPECT_EQ(got[255], uint8_t(sinkEdid[255] + 1));
            // Block 2: 00h and 127 x 77h.
            EXPECT_EQ(got[256], 0);
            for (uint32_t i = 257; i < 384; ++i) ASSERT_EQ(got[i], 0x77) << i;
            edid->release();
        },
        2000000);
}

TEST_F(DPEdidTest, TheVirtualEDIDIsCopiedWithoutReadingTheSinkAndNotPastItsEnd) {
    run(
        [] {
            Port p;
            p.controller->sink.set_edid(threeBlocks());
            ASSERT_TRUE(p.startAll());
            std::vector<uint8_t> one = edid_test::edidBytes({edid_test::baseBlock()});
            one[126] = 1;  // announces an extension the data does not hold
            // Byte 126 went up by one, so the checksum goes down by one and the block still sums
            // to 0 modulo 256. Without this, block 0 would be rejected before its extension count
            // mattered.
            one[127] = uint8_t(one[127] - 1);
            QumbData* data = QumbData::withBytes(one.data(), uint32_t(one.size()));
            ASSERT_EQ(p.service->setVirtualEDIDMode(true, data), 0u);
            data->release();
            // Taken after the virtual EDID is set, so the comparison at the end covers copyEDID
            // alone.
            uint32_t reads = p.controller->sink.edid_block_reads(0);
            QumbData* edid = nullptr;
            EXPECT_EQ(p.service->copyEDID(&edid), 0u);
            ASSERT_NE(edid, nullptr);
            std::vector<uint8_t> got = bytesOf(edid);
            // Block 0 announces one extension, so the result is 2 x 128 bytes although the data
            // holds 128. The second half is the filler, not whatever lies in memory after the
            // data.
            ASSERT_EQ(got.size(), 256u);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 128, one.begin()));
            EXPECT_EQ(got[128], 0);
            EXPECT_EQ(got[129], 0x77);
            EXPECT_EQ(p.controller->sink.edid_block_reads(0), reads);
            edid->release();
        },
        2000000);
}

// The host's virtual EDID is enumerated as the sink's would be: only the
// blocks block 0 names, and a block 0 that fails its checksum three times
// is no EDID.
TEST_F(DPEdidTest, TheEnumerationTakesTheVirtualEDIDThroughTheBlockChecks) {
    run(
        [] {
            Port p;
            p.controller->sink.set_edid(threeBlocks());
            ASSERT_TRUE(p.startAll());
            // Sets the bytes as the virtual EDID, enumerates again and returns the length of the
            // published "EDID" property, or 0 when there is none or it is not data. The length is
            // read before the release, as the object may not outlive it.
            auto enumerateWith = [&](std::vector<uint8_t> bytes) {
                QumbData* data = QumbData::withBytes(bytes.data(), uint32_t(bytes.size()));
                EXPECT_EQ(p.service->setVirtualEDIDMode(true, data), 0u);
                data->release();
                p.service->enumerateElements();
                QumbObject* edid = p.service->copyProperty("EDID");
                const uint32_t length = qumb_cast<QumbData>(edid) ? qumb_cast<QumbData>(edid)->getLength() : 0;
                qumb_release(edid);
                return length;
            };
            std::vector<uint8_t> two = edid_test::edidBytes({edid_test::baseBlock(), edid_test::ceaBlock({})});
            two[126] = 0;  // block 0 names no extension
            // Lowering byte 126 from 1 to 0 is balanced by raising the checksum by one, so block 0
            // stays valid. Only the count keeps the second block out: 256 bytes go in and 128 are
            // published.
            two[127] = uint8_t(two[127] + 1);
            EXPECT_EQ(enumerateWith(two), 128u);
            EXPECT_TRUE(p.service->edidRead());

            std::vector<uint8_t> bad = edid_test::edidBytes({edid_test::baseBlock()});
            // Here only the checksum changes, so the block sums to 1 modulo 256 and fails on each
            // attempt.
            bad[127] = uint8_t(bad[127] + 1);
            // The previous enumeration published 128 bytes, so 0 also shows that a failed one does
            // not leave the old EDID in place.
            EXPECT_EQ(enumerateWith(bad), 0u);
            EXPECT_FALSE(p.service->edidRead());
            EXPECT_EQ(lines_with("EDID had bad checksum blockID=0").size(), 3u);
            EXPECT_EQ(lines_with("copyEDID failure, ret=0xe0000001").size(), 1u);
        },
        2000000);
}

TEST_F(DPEdidTest, NoSinkNoCopy) {
    run(
        [] {
            Port p;
            // Set before startAll, so the port comes up without a sink. Starting still succeeds;
            // only the copy is refused.
            p.controller->sink.set_dpcd(0x200, 0);
            ASSERT_TRUE(p.startAll());
            QumbData* edid = nullptr;
            EXPECT_EQ(p.service->copyEDID(&edid), 0xe00002c0u);
            // A null result pointer gets the same status, so with no sink the call returns without
            // writing through it.
            EXPECT_EQ(p.service->copyEDID(nullptr), 0xe00002c0u);
        },
        2000000);
}

}  // namespace
