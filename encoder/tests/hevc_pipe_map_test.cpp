// The HEVC pipe's register map as the firmware declares it and as the
// simulated encoder reads it: every word and field the model reads has the
// firmware's offset and bits under the same name.
#include <gtest/gtest.h>
#include <string.h>

#include "encoder/hevc/hevc_pipe_registers.h"
#include "sim/devices/encoder/hevc_pipe_map.h"

namespace {

const hevc_reg::NamedWord* firmwareWord(const char* name) {
    for (const hevc_reg::NamedWord& w : hevc_reg::kNamedWords)
        if (strcmp(w.name, name) == 0) return &w;
    return nullptr;
}

const hevc_reg::Field* firmwareField(const char* name) {
    for (const hevc_reg::Field& f : hevc_reg::kNamedFields)
        if (strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

TEST(HevcPipeMap, EveryWordTheModelReadsIsWhereTheFirmwareWritesIt) {
    for (const sim::hevc_map::Word& w : sim::hevc_map::kWords) {
        const hevc_reg::NamedWord* fw = firmwareWord(w.name);
        ASSERT_NE(fw, nullptr) << w.name << ": the firmware declares no such word";
        EXPECT_EQ(fw->offset, w.offset) << w.name;
    }
}

TEST(HevcPipeMap, EveryFieldTheModelReadsHasTheFirmwaresBits) {
    for (const sim::hevc_map::Bits& b : sim::hevc_map::kFields) {
        const hevc_reg::Field* fw = firmwareField(b.name);
        ASSERT_NE(fw, nullptr) << b.name << ": the firmware declares no such field";
        EXPECT_EQ(fw->shift, b.shift) << b.name;
        EXPECT_EQ(fw->width, b.width) << b.name;
    }
}

TEST(HevcPipeMap, ChannelStepsAgree) { EXPECT_EQ(hevc_reg::kRefLuma.stride, sim::hevc_map::kChannelStep); }

}  // namespace
