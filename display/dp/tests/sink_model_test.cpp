// The simulated sink on its own: its AUX address space's edges.
#include <gtest/gtest.h>

#include "sim/devices/glazon_dp_sink.h"

TEST(GlazonDPSink, ExtendedCapabilityReadsAreRefusedPastTheSpace) {
    sim::GlazonDPSink sink;
    uint8_t bytes[16];
    EXPECT_EQ(sink.aux_read(0xffff8, bytes, 16), sim::GlazonDPSink::Reply::kNak);
    EXPECT_EQ(sink.aux_read(0, bytes, 17), sim::GlazonDPSink::Reply::kNak);
    EXPECT_EQ(sink.aux_read(0, bytes, 16), sim::GlazonDPSink::Reply::kAck);
    EXPECT_EQ(bytes[0], 0x12);
}
