// The controller's direct operations: port accessors and their limits,
// test-mode and BIST mapping, bandwidths and workarounds.
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/runtime/object/qumb_values.h"

namespace {

using namespace dptx_test;

class Operations : public DPTXTest {};

// The smallest of three values wins: 4 lanes implemented, a configured limit of 2 and 4 at the
// port give 2. The rate is read after the port's own maximum is set to 0x14, and that value comes
// back unchanged.
TEST_F(Operations, TheLaneLimitIsTheSmallestOfConfigurationAndPort) {
    uint32_t lanes = 0, rate = 0;
    run([&] {
        build();
        controller->setImplementedLaneCount(4);
        controller->setMaxLaneCountLimit(2);
        port->maxLanes = 4;
        lanes = controller->getMaxLaneCount();
        port->maxRate = 0x14;
        rate = controller->getMaxLinkRate();
    });
    EXPECT_EQ(lanes, 2u);
    EXPECT_EQ(rate, 0x14u);
}

TEST_F(Operations, AStaleDeviceCannotChangeTheRate) {
    // The two rates start unequal, so the comparison at the end cannot pass unless the body really
    // read the port.
    uint32_t status = 0, rateBefore = 0, rateAfter = 1;
    run([&] {
        build();
        auto* stale = new LyxDPDevice();
        stale->init(nullptr);
        rateBefore = port->rate;
        status = controller->setLinkRate(stale, 0x0A);
        rateAfter = port->rate;
        stale->release();
    });
    EXPECT_EQ(status, 0xe00002c0u);
    EXPECT_EQ(rateAfter, rateBefore);
}

TEST_F(Operations, TestModesAndBISTTypesMapBothWays) {
    struct Case {
        uint32_t mode, type, status;
    };
    // Modes 1 and 5 share type 3, so the mapping cannot be undone exactly. Modes 0 and 8 lie just
    // outside the accepted range 1 to 7, and for them only the status is compared.
    const Case forward[] = {{1, 3, 0},   {2, 0, 0},   {3, 1, 0},          {4, 2, 0},         {5, 3, 0},
                            {6, 256, 0}, {7, 257, 0}, {8, 0, 0xe00002c7}, {0, 0, 0xe00002c7}};
    for (const Case& c : forward) {
        uint32_t type = 0;
        EXPECT_EQ(CorvaneLyxDPTXController::getBISTTypeForTestMode(c.mode, &type), c.status) << c.mode;
        if (!c.status) {
            EXPECT_EQ(type, c.type) << c.mode;
        }
    }
    uint32_t mode = 0;
    // 0x006 is 110b; dropping bit 2 leaves type 2, which the table above pairs with mode 4.
    EXPECT_EQ(CorvaneLyxDPTXController::getTestModeForBISTType(0x006, &mode), 0u);
    EXPECT_EQ(mode, 4u);  // only bits 0, 1 and 8 count
    EXPECT_EQ(CorvaneLyxDPTXController::getTestModeForBISTType(0x102, &mode), 0xe0000001u);  // 258: no mode
    uint32_t type = 0;
    // The round trip begins at mode 1, goes through type 3 and ends at mode 5: of the two modes
    // with that type, the reverse mapping picks the later.
    CorvaneLyxDPTXController::getBISTTypeForTestMode(1, &type);
    CorvaneLyxDPTXController::getTestModeForBISTType(type, &mode);
    EXPECT_EQ(mode, 5u);
    // Neither 0x4 nor 0x200 has a bit that counts, so both reduce to type 0, which is a valid type
    // and must be accepted.
    EXPECT_EQ(CorvaneLyxDPTXController::getTestModeForBISTType(0x4, &mode), 0u);
    EXPECT_EQ(CorvaneLyxDPTXController::getTestModeForBISTType(0x200, &mode), 0u);
}

TEST_F(Operations, TheSymbolClockIsATenthOfTheRate) {
    uint64_t derived = 0, bandwidth = 0;
    run([&] {
        build();
        // A symbol takes ten bits on the wire and carries eight bits of data, hence 5.4 GHz / 10 =
        // 540 MHz per lane and 4 x 540 MHz x 8 = 17.28 Gbit/s. That exceeds 32 bits, so the
        // expected product is formed in 64.
        derived = controller->getSymbolClock(5400000000ull);
        bandwidth = controller->getLinkBandwidth(4, 5400000000ull);
    });
    EXPECT_EQ(derived, 540000000u);
    EXPECT_EQ(bandwidth, 4ull * 540000000 * 8);
}

TEST_F(Operations, OnlyTheKnownWorkaroundIsApplied) {
    uint32_t count = 0;
    std::string first;
    run([&] {
        build();
        QumbArray* names = QumbArray::create();
        QumbString* known = QumbString::withCString("PS186VSIFLengthOverride");
        QumbString* other = QumbString::withCString("SomethingElse");
        QumbNumber* number = QumbNumber::create(3);
        // The unknown name goes in ahead of the known one, so finding the known one at index 0
        // shows the result was filtered and not merely cut short. The number checks that an entry
        // that is not a string is passed over.
        names->addObject(other);
        names->addObject(known);
        names->addObject(number);
        QumbArray* applied = controller->applyWorkarounds(names);
        count = applied->getCount();
        // The text is copied into a std::string before the array is released, as the pointer
        // belongs to the string object.
        if (count) first = qumb_cast<QumbString>(applied->getObject(0))->getCStringNoCopy();
        applied->release();
        names->release();
        known->release();
        other->release();
        number->release();
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, "PS186VSIFLengthOverride");
}

TEST_F(Operations, TheCapabilityRecordIsFixed) {
    // Called on the class with no controller built, so the record cannot depend on a port or a
    // link.
    CorvaneLyxDPTXController::CapabilityRecord r = CorvaneLyxDPTXController::getCapabilityRecord();
    EXPECT_EQ(r.words[0], 0x0E3E0012u);
    EXPECT_EQ(r.words[1], 0x40100000u);
    EXPECT_EQ(r.words[2], 0x0007FFFFu);
    EXPECT_EQ(r.words[3], 0xFFFFFFFFu);
    EXPECT_EQ(r.all, ~0ull);
    EXPECT_EQ(r.none, 0u);
}

}  // namespace
