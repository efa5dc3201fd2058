// The engine's routing tables and CPoolSecured.
#include <set>

#include "camera/hardware/engine/engine_types.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ispengine;

// Copies just the counted entries, so a list with count 0 compares equal to an empty vector.
std::vector<int> list(const sSectionList& l) { return std::vector<int>(l.section, l.section + l.count); }

TEST(EngineTypes, SourcesDestinationsAndSectionsRouteAsTabled) {
    struct Route {
        uint32_t key;
        std::vector<int> sections;
    };
    const Route sources[] = {{0, {1}},   {4, {9}},   {10, {16, 17}}, {11, {11, 12}}, {13, {}}, {24, {27}},
                             {29, {31}}, {32, {37}}, {34, {35}},     {36, {50}},     {37, {}}};
    for (const Route& r : sources) EXPECT_EQ(list(DefaultSectionsOfSource(r.key)), r.sections) << "source " << r.key;
    const Route destinations[] = {
        {535, {1}},  {540, {2}}, {545, {23}}, {556, {}}, {557, {}}, {563, {27}}, {574, {38, 39, 40, 41}},
        {578, {66}}, {534, {}},  {579, {}}};
    for (const Route& r : destinations)
        EXPECT_EQ(list(SectionsOfDestination(r.key)), r.sections) << "destination " << r.key;
    // The two tables agree: every section a destination marks routes back to it.
    for (uint32_t d = eDataDestinationFirst; d <= eDataDestinationLast; ++d) {
        // This checks one direction only: a section may route to a destination that doesn't list
        // it, as 28 does below.
        const sSectionList& l = SectionsOfDestination(d);
        for (uint32_t i = 0; i < l.count; ++i)
            EXPECT_EQ(DestinationOfSection(l.section[i]), d) << "section " << int(l.section[i]);
    }
    // Destination 563 lists only section 27, yet 28 routes there too. Section 37 has no
    // destination and gives 0.
    EXPECT_EQ(DestinationOfSection(28), 563u);
    EXPECT_EQ(DestinationOfSection(41), 574u);
    EXPECT_EQ(DestinationOfSection(37), 0u);
    struct Bit {
        uint32_t source, bit;
        int data;
    };
    // The same bit means different data sources depending on the interrupt source: in these rows
    // bit 0 of 7 is 5 and bit 31 is 36, an offset of 5, while bit 12 of 62 is 36, an offset of 24.
    // Bits past the last source, and interrupt source 8, give -1.
    for (const Bit b : {Bit{62, 12, 36}, Bit{62, 13, -1}, Bit{7, 31, 36}, Bit{7, 0, 5}, Bit{61, 23, 23},
                        Bit{61, 24, -1}, Bit{8, 0, -1}})
        EXPECT_EQ(SourceOfDoneBit(b.source, b.bit), b.data) << b.source << " bit " << b.bit;
}

// The pool has 20 elements, so the 21st Get returns null. The indices must come out as 0 to 19 in
// order, which also shows that no element is handed out twice.
TEST(EngineTypes, ASecuredPoolHandsOutEveryElementOnceAndRefusesStrangers) {
    Camera c;
    std::vector<int> indices;
    // Starts as a non-null dummy so that the null check can't pass unless Get really ran.
    void* extra = reinterpret_cast<void*>(1);
    int foreign = 0, twice = 0, counter = 0, misaligned = 0;
    c.run([&] {
        CPoolSecured pool(20, 40, 64);
        std::vector<void*> got;
        for (int i = 0; i < 20; ++i) got.push_back(pool.Get());
        extra = pool.Get();
        for (void* e : got) indices.push_back(pool.Index(e));
        int outside = 0;
        foreign = pool.Return(&outside);
        // The address lies 4 bytes past the start of an element, so a range check alone would not
        // refuse it.
        misaligned = pool.Return(static_cast<uint8_t*>(got[1]) + 4);
        pool.Return(got[3]);
        twice = pool.Return(got[3]);
        // Twenty successful Gets and one accepted Return leave -20 + 1 = -19; the failed Get and
        // the three refused Returns don't change the counter.
        counter = pool.FreeCounter();
    });
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(indices, expected);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(foreign, -1);
    EXPECT_EQ(misaligned, -1);
    EXPECT_EQ(twice, -1);
    EXPECT_EQ(counter, -19);
}

}  // namespace
}  // namespace camtest
