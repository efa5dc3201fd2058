// The general-process stereo request read from its bytes: each place it
// names is accepted at its record's exact end and refused one byte past it,
// with the place's name; an accepted request's outputs read as laid out.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/algorithms/depth/gp_stereo_request.h"

namespace {

using namespace gpstereo;

// Owns the bytes behind a request, zero-filled, so a test sets just the fields it cares about; any
// output left unwritten reads as zeros.
struct Request {
    std::vector<uint8_t> params = std::vector<uint8_t>(1024), descriptor = std::vector<uint8_t>(296),
                         record = std::vector<uint8_t>(64);
    uint8_t image[1] = {};
    Request(uint32_t configAt, uint32_t calAt, uint32_t count) {
        put(params, kConfigOffsetAt, configAt);
        put(params, kCalOffsetAt, calAt);
        put(descriptor, kCountAt, count);
    }
    static void put(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
    // Returns null for an accepted request, otherwise the text of the check that refused it. The
    // views are built anew on each call, so a resize or pop_back between two calls is seen by the
    // second.
    const char* parse(sRequest* r, uint32_t buffers = 5) {
        const sBytes in[5] = {{image, 1},
                              {image, 1},
                              {params.data(), params.size()},
                              {descriptor.data(), descriptor.size()},
                              {record.data(), record.size()}};
        return Parse(buffers, in, r);
    }
};

TEST(GpStereoRequest, EachPlaceFitsToItsRecordsEndAndNoFurther) {
    // Each case lays one place so that its last byte is the last of its record: a configuration at
    // 1024 - 8 - 48 = 968 takes 56 bytes and ends at 1024. cutParams picks the record that then
    // loses a byte.
    struct Case {
        const char* name;
        uint32_t configAt, calAt, count;
        size_t paramBytes, descriptorBytes;
        const char* refusal;  // one byte shorter
        bool cutParams;
    } cases[] = {
        {"calibration last", 8, 1024 - kCalBytes, 6, 1024, 296, "calibration inside its record", true},
        {"configuration last", 1024 - 8 - 48, 8, 6, 1024, 296, "depth configuration inside its record", true},
        {"sixth output's buffer", 8, 64, 6, 1024, kOutputsAt + 5 * kOutputBytes + kBufferAt + 8,
         "outputs inside the descriptor", false},
        {"a count past six reads six", 8, 64, 1000, 1024, kOutputsAt + 5 * kOutputBytes + kBufferAt + 8,
         "outputs inside the descriptor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request q(c.configAt, c.calAt, c.count);
        q.params.resize(c.paramBytes);
        q.descriptor.resize(c.descriptorBytes);
        sRequest r;
        EXPECT_EQ(q.parse(&r), nullptr);
        // The count of 1000 is cut to six here, not refused.
        EXPECT_EQ(r.count, 6u);
        (c.cutParams ? q.params : q.descriptor).pop_back();
        const char* broken = q.parse(&r);
        ASSERT_NE(broken, nullptr);
        EXPECT_EQ(std::string(broken), c.refusal);
        // r still held six from the accepted parse, so zero shows that a refusal clears the count.
        EXPECT_EQ(r.count, 0u);
    }
}

TEST(GpStereoRequest, ConditionsComeBeforePlacesAndOutputsReadAsLaidOut) {
    Request q(8, 64, 2);
    sRequest r;
    EXPECT_STREQ(q.parse(&r, 4), "pIn->inputNumRefs == 5");
    Request noCal(8, 0, 2);
    EXPECT_STREQ(noCal.parse(&r), "pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CAL_DATA] != 0");
    // A parameter record too short for its offsets names none.
    Request shortParams(8, 64, 2);
    // Both offsets are still in the bytes, but the head is one byte short, so they count as zero
    // and the configuration's condition is reported first.
    shortParams.params.resize(kParamHead - 1);
    EXPECT_STREQ(shortParams.parse(&r), "pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CONFIG] != 0");

    // The top bit of 0x8002 is set, so a signed 16-bit read would come back negative and fail the
    // comparison below.
    const uint16_t type1 = 4, flags1 = 0x8002, w = 640, h = 480;
    memcpy(q.params.data() + 8 + kConfigEntriesAt + kConfigBytes, &type1, 2);
    memcpy(q.params.data() + 8 + kConfigEntriesAt + kConfigBytes + 4, &flags1, 2);
    memcpy(q.descriptor.data() + kOutputsAt + kOutputBytes, &w, 2);
    memcpy(q.descriptor.data() + kOutputsAt + kOutputBytes + 2, &h, 2);
    ASSERT_EQ(q.parse(&r), nullptr);
    EXPECT_EQ(r.out[1].type, 4);
    EXPECT_EQ(r.out[1].flags, 0x8002);
    EXPECT_EQ(r.out[0].flags, 0);
    EXPECT_EQ(r.out[1].width, 640);
    EXPECT_EQ(r.out[1].height, 480);
    EXPECT_EQ(r.out[1].bufferAt, kOutputsAt + kOutputBytes + kBufferAt);
}

TEST(GpStereoRequest, FactorsOnlyWhereBothDoublesFit) {
    std::vector<uint8_t> record(64);
    const auto at = [&](uint32_t v) {
        memcpy(record.data() + kFactorsOffsetAt, &v, 4);
        return FactorsAt({record.data(), record.size()});
    };
    // Two doubles take 16 bytes: 48 + 16 = 64 just fits the record, while 49 would end at 65 and
    // gives 0, the answer for no factors.
    EXPECT_EQ(at(48), 48u);
    EXPECT_EQ(at(49), 0u);
    // In 32 bits 0xFFFFFFF8 + 16 wraps to 8, which a plain end check would accept.
    EXPECT_EQ(at(0xFFFFFFF8u), 0u);
    EXPECT_EQ(at(0), 0u);
    EXPECT_EQ(FactorsAt({record.data(), kFactorsOffsetAt + 3}), 0u);
}

}  // namespace
