// The runtime-property tables: names and types by id, the idle detectors,
// and the status categories host replies carry.
#include <string>

#include "display/framebuffer/props/runtime_property.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class RuntimeProperties : public QumbTest {};

// Results are collected inside run and compared after it, so an expectation that fails can name
// the id it belongs to. The two vectors grow in step with cases, which is why one index serves all
// three.
TEST_F(RuntimeProperties, NamesAndTypesByIdentifier) {
    struct Case {
        unsigned id;
        const char* name;
        GLB::RuntimePropertyType type;
    };
    const Case cases[] = {
        {0, "BlendOutputCSCMethod", GLB::kUInt32},
        {2, "requestPixelBacklightModulation", GLB::kBoolean},
        {13, "brightnessCorrection", GLB::kIOFixed},
        {25, "enable2DUniformityCorrection", GLB::kBoolean},
        {26, "enable2DTemperatureCorrection", GLB::kBoolean},
        {59, "RuntimeProperty::registerTraceEnable", GLB::kBoolean},
        {101, "GLBTestBacklightDimValue", GLB::kIOFixed},
        {131, "limit_max_physical_brightness", GLB::kIOFixed},
        {132, "KQWTLoadAll", GLB::kBoolean},
        {133, "gamutConversionPostBlend", GLB::kUInt32},
        {135, "gamutConversionPipe1", GLB::kUInt32},
        {136, "SystemIdlenessEnabled", GLB::kBoolean},
        {141, "VRRBurnInThreshold", GLB::kUInt32},
        {144, "PowerGateVypIdleEnabled", GLB::kBoolean},
        {145, "PowerGateVypIdleThreshold", GLB::kUInt32},
    };
    std::vector<std::string> names;
    std::vector<GLB::RuntimePropertyType> types;
    std::string count, unknown;
    run([&] {
        for (const Case& c : cases) {
            names.push_back(GLB::getRuntimePropertyName(GLB::RuntimeProperty(c.id)));
            types.push_back(GLB::getRuntimePropertyType(GLB::RuntimeProperty(c.id)));
        }
        // 146 comes straight after the last real id, 145, and has a name of its own; 200 lies
        // further out and gets the fallback name.
        count = GLB::getRuntimePropertyName(146);
        unknown = GLB::getRuntimePropertyName(200);
    });
    // The at() calls throw if run ended before every case was recorded, where plain indexing would
    // read past the vector.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(names.at(i), cases[i].name) << cases[i].id;
        EXPECT_EQ(types.at(i), cases[i].type) << cases[i].id;
    }
    EXPECT_EQ(count, "RuntimeProperty::COUNT");
    EXPECT_EQ(unknown, "RuntimeProperty::UNKNOWN");
}

// The name lookup answers for 146 but the type lookup halts, and its message carries the name that
// lookup gives.
TEST_F(RuntimeProperties, TheTypeOfAnIdOutsideTheEnumerationStops) {
    std::string message = run_to_halt([] { GLB::getRuntimePropertyType(146); });
    EXPECT_NE(message.find("unknown property RuntimeProperty::COUNT"), std::string::npos) << message;
}

TEST_F(RuntimeProperties, IdleDetectorsAndTheirKinds) {
    std::vector<uint32_t> got;
    run([&] {
        // Packs both answers into one number, detector in the high digit and kind in the low one.
        // Id 141 gives detector 2 and kind 1, so 0x21; id 136 gives 0 for both.
        for (GLB::RuntimeProperty id : {136, 139, 141, 145})
            got.push_back(GLB::getIdleDetectorFromRTP(id) << 4 | GLB::getIdleDetectorRTPTypeForIdleDetectorRTP(id));
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0x00, 0x11, 0x21, 0x41}));
}

// 135 sits just below 136, the lowest id the test above accepts as a detector.
TEST_F(RuntimeProperties, AnIdOutsideTheIdleDetectorsStops) {
    std::string message = run_to_halt([] { GLB::getIdleDetectorFromRTP(135); });
    EXPECT_NE(message.find("property gamutConversionPipe1 is not an idle detector"), std::string::npos) << message;
}

TEST_F(RuntimeProperties, StatusCategoriesAndBack) {
    // Pairs of status and category. Each status and each category from 1 to 18 appears once, which
    // is what lets the loop below check the mapping in both directions.
    const std::pair<uint32_t, uint32_t> table[] = {
        {0x8000000A, 1},  {0x8000000B, 2},  {0x80010001, 3},  {0x80000001, 4},  {0x80000006, 5},  {0x80000104, 6},
        {0x80000101, 7},  {0x80000007, 8},  {0x80000100, 9},  {0x80000005, 10}, {0x80000102, 11}, {0x8000000F, 12},
        {0x80000103, 13}, {0x8000000C, 14}, {0x80000002, 15}, {0x80000105, 16}, {0x80000106, 17}, {0x80000015, 18},
    };
    for (auto [status, category] : table) {
        EXPECT_EQ(GLB::statusCategory(status), category) << std::hex << status;
        EXPECT_EQ(GLB::statusFromCategory(category), status) << category;
    }
    // Zero is the answer for whatever the table lacks, in both directions. 0x80000003 and
    // 0x8000000D fall in gaps between listed statuses, and 19 is the first number past the last
    // category.
    for (uint32_t other : {0u, 0x80000003u, 0x8000000Du, 0xE00002C2u}) EXPECT_EQ(GLB::statusCategory(other), 0u);
    for (uint32_t other : {0u, 19u, 255u}) EXPECT_EQ(GLB::statusFromCategory(other), 0u);
}

}  // namespace
