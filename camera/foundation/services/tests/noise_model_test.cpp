// The noise model against numpy (noise_model_oracle.py): a model of
// conversion gain 2, A 1 and B 2 at the grid's 33 levels, a gain step's
// table, the digital gain's folding, custom levels, the cache, a new
// model, a post gain of 0 and a tuning whose read-noise radicand is
// negative.
#include <vector>

#include "camera/foundation/services/noise_model.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

const uint32_t kStep4[] = {35871198,  39600730,  43008055,  46164573,  49118660,  51904891,  54548993,
                           57070725,  59485651,  64042896,  68296724,  72300709,  76094300,  83163949,
                           89677992,  95749894,  101459066, 112007776, 121645147, 130573127, 138928548,
                           154287851, 168250826, 181140664, 193172306, 215227180, 235223167, 253647664,
                           270821596, 302256076, 330716093, 356913901, 381131465};
const uint32_t kFolded1024[] = {
    4689374,  5931641,  7264747,  8388608,  9378749,  10273904, 11097085, 11863283, 12582912, 13910932,  15122778,
    16244469, 17293558, 19220715, 20971520, 22587018, 24094442, 26856649, 29360128, 31666300, 33815560,  37748736,
    41309103, 44586063, 47712759, 53966151, 60219544, 66472936, 72726329, 85233114, 97739899, 110246684, 122655760};
const uint32_t kCustom[] = {35871198, 37735964, 41304392, 267601483, 381131465, 381131465};
// A 3, B 1.5: the gain-independent term's radicand is negative, taken as 0.
const uint32_t kLoudA[] = {25315178,  26668839,  27957034,  29188431,  30369939,  31507173,  32604765,
                           33666593,  34695939,  36668047,  38539372,  40323947,  42032822,  45257410,
                           48267050,  51099737,  53783437,  58784420,  63392097,  67686837,  71724876,
                           79185591,  86001498,  92315533,  98224526,  109086467, 118960738, 128075981,
                           136584248, 152180342, 166320342, 179348977, 191401335};

constexpr uint32_t kSensor = 0x405;
const sSensorNoiseModel kModel = {{0, 2u << 16, 1u << 16, 2u << 16}};
const sSensorNoiseModel kLoud = {{0, 2u << 16, 3u << 16, 3u << 15}};

CNoiseModel::sRequest request(uint16_t u2, uint16_t u3, uint16_t u5, bool precomputed) {
    CNoiseModel::sRequest q = {};
    q.b[3] = precomputed;
    q.u[1] = u2, q.u[2] = u3, q.u[4] = u5;
    return q;
}

std::vector<uint32_t> table(CNoiseModel& nm, uint8_t slot, const CNoiseModel::sRequest& q) {
    std::vector<uint32_t> out(33, 0);
    EXPECT_EQ(nm.GetStdTable(slot, q, CNoiseModel::kGrid, 33, out.data(), false), 0);
    return out;
}

std::vector<uint32_t> of(const uint32_t (&v)[33]) { return std::vector<uint32_t>(v, v + 33); }

TEST(NoiseModel, TablesAtTheGridLevelsAreNumpys) {
    Camera c;
    std::vector<std::vector<uint32_t>> got;
    std::vector<uint32_t> custom(6, 0);
    int refused = 0;
    c.run([&] {
        CNoiseModel nm("NoiseModel", nullptr, 6);
        nm.SensorNoiseModelSet(1, kSensor, &kModel, 0, false);
        // x4 exactly on the precomputed path, post and digital gain 1.0.
        got.push_back(table(nm, 1, request(1024, 256, 256, true)));
        // The same gain computed directly.
        got.push_back(table(nm, 1, request(1024, 256, 256, false)));
        // Digital gain x4: the level-0 point dropped, the grid read again.
        got.push_back(table(nm, 1, request(256, 256, 1024, false)));
        // A post gain of 0 on the precomputed path: the table unscaled.
        got.push_back(table(nm, 1, request(1024, 0, 256, true)));
        const uint16_t levels[] = {0, 1, 3, 500, 1023, 2000};
        nm.GetStdTableByID(kSensor, request(1024, 256, 256, true), levels, 6, custom.data(), false);
        nm.SensorNoiseModelSet(2, kSensor + 1, &kLoud, 0, false);
        got.push_back(table(nm, 2, request(256, 256, 256, true)));
        refused = nm.GetStdTable(6, request(256, 256, 256, true), CNoiseModel::kGrid, 33, custom.data() + 6, false);
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], of(kStep4));
    EXPECT_EQ(got[1], of(kStep4));
    EXPECT_EQ(got[2], of(kFolded1024));
    EXPECT_EQ(got[3], of(kStep4));
    EXPECT_EQ(custom, std::vector<uint32_t>(kCustom, kCustom + 6));
    EXPECT_EQ(got[4], of(kLoudA));
    EXPECT_EQ(refused, -1);
}

// The same request again is the cached table, even after custom levels;
// a new model for the slot empties the cache; an unknown sensor takes
// slot 0.
TEST(NoiseModel, TheCacheHoldsUntilTheModelChanges) {
    Camera c;
    std::vector<std::vector<uint32_t>> got;
    c.run([&] {
        CNoiseModel nm("NoiseModel", nullptr, 6);
        nm.SensorNoiseModelSet(0, kSensor, &kLoud, 0, false);
        const uint16_t levels[] = {3, 5};
        uint32_t two[2];
        nm.GetStdTable(0, request(1024, 256, 256, true), levels, 2, two, true);
        got.push_back(table(nm, 0, request(1024, 256, 256, true)));
        nm.SensorNoiseModelSet(0, kSensor, &kModel, 0, false);
        got.push_back(table(nm, 0, request(1024, 256, 256, true)));
        std::vector<uint32_t> byId(33, 0);
        nm.GetStdTableByID(0x999, request(1024, 256, 256, true), CNoiseModel::kGrid, 33, byId.data(), false);
        got.push_back(byId);
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0], of(kStep4));  // the loud model's
    EXPECT_EQ(got[1], of(kStep4));
    EXPECT_EQ(got[2], of(kStep4));
}

}  // namespace
}  // namespace camtest
