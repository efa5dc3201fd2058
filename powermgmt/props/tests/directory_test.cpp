// The property directory: what is listed, in which order, and how a set by
// directory index reaches its provider.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "powermgmt/props/directory.h"

namespace {

// A provider whose ids are their values; ids with bit 31 set are not valid,
// and a set of 0xBAD is refused.
uint32_t echo_get(uint32_t id) { return (id & 0x80000000u) ? kPropInvalid : id; }
// Lets a test see which id a directory index was resolved to.
uint32_t g_last_set_id;
// Answers value + 1 so that a test can tell the accepted value from the requested one.
uint32_t echo_set(uint32_t id, uint32_t value) {
    g_last_set_id = id;
    return value == 0xBAD ? kPropInvalid : value + 1;
}
void echo_name(uint32_t id, char* text, uint32_t size) { snprintf(text, size, "prop-%x", id); }

// ids must stay declared before p: members are initialised in declaration order, and p takes its
// count and pointer from ids. A copy's p would still point at the original's ids.
struct FakeProvider {
    std::vector<uint32_t> ids;
    pm_provider p;
    FakeProvider(const char* name, uint32_t kind, std::vector<uint32_t> list)
        : ids(std::move(list)), p{name, kind, uint32_t(ids.size()), ids.data(), echo_name, echo_get, echo_set} {}
};

class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is global and holds pointers to providers local to each test body, so every
        // test has to start with none registered.
        pm_props_reset();
        // A non-zero fill shows which bytes a build clears and which it leaves alone.
        memset(dir, 0xEE, sizeof(dir));
    }
    const pm_prop_header& header(uint32_t p) { return *reinterpret_cast<pm_prop_header*>(dir + 32 * p); }
    const pm_prop_entry& entry(uint32_t i) {
        return *reinterpret_cast<pm_prop_entry*>(dir + kPropEntriesOffset + kPropEntryBytes * i);
    }
    uint8_t dir[kPropDirectoryBytes];
};

// The invalid 0x80000001 takes no slot, so the entries are 1, 2 and 7, and B's first is 2 rather
// than 3.
TEST_F(Directory, ListsValidPropertiesPerProviderInRegistrationOrder) {
    FakeProvider a("A_PROVIDER_WITH_A_LONG_NAME", 0, {1, 0x80000001, 2});
    FakeProvider b("B", 2, {7});
    pm_provider_register(&a.p);
    pm_provider_register(&b.p);
    pm_directory_build_into(dir);

    EXPECT_STREQ(header(0).name, "A_PROVIDER_WITH_A_L");  // 19 characters kept
    EXPECT_EQ(header(0).count, 2u);
    EXPECT_EQ(header(0).first, 0u);
    EXPECT_STREQ(header(1).name, "B");
    EXPECT_EQ(header(1).kind, 2u);
    EXPECT_EQ(header(1).first, 2u);
    EXPECT_EQ(header(1).count, 1u);
    EXPECT_EQ(header(2).name[0], 0);  // unused headers are cleared
    EXPECT_EQ(entry(1).id, 2u);
    EXPECT_EQ(entry(1).value, 2u);
    EXPECT_STREQ(entry(2).name, "prop-7");
}

// A fills entries 0-99 and B gets the remaining 12, so entry 111 holds B's twelfth id, 11. C still
// gets a header, with first 112 and count 0.
TEST_F(Directory, MoreThan112PropertiesListTheFirst112AndLaterProvidersNone) {
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 100; ++i) many.push_back(i);
    FakeProvider a("A", 0, many), b("B", 1, many), c("C", 1, {5});
    pm_provider_register(&a.p);
    pm_provider_register(&b.p);
    pm_provider_register(&c.p);
    pm_directory_build_into(dir);

    EXPECT_EQ(header(0).count, 100u);
    EXPECT_EQ(header(1).count, 12u);
    EXPECT_EQ(header(1).first, 100u);
    EXPECT_EQ(header(2).count, 0u);
    EXPECT_EQ(entry(111).id, 11u);
    EXPECT_EQ(header(2).first, 112u);
}

TEST_F(Directory, FifthProviderIsIgnored) {
    FakeProvider p[5] = {{"P0", 0, {1}}, {"P1", 0, {1}}, {"P2", 0, {1}}, {"P3", 0, {1}}, {"P4", 0, {1}}};
    for (auto& one : p) pm_provider_register(&one.p);
    pm_directory_build_into(dir);
    EXPECT_EQ(header(3).count, 1u);
    // Four providers with one id each fill entries 0-3; entry 4 still holds the fill from SetUp.
    EXPECT_EQ(entry(4).id, 0xEEEEEEEEu);
}

// With 0x80000002 skipped, indexes 0, 1 and 2 stand for ids 1, 3 and 9, so index 2 crosses into
// the second provider.
TEST_F(Directory, SetReachesTheListedIdAndStoresTheAcceptedValue) {
    FakeProvider a("A", 0, {1, 0x80000002, 3}), b("B", 1, {9});
    pm_provider_register(&a.p);
    pm_provider_register(&b.p);
    pm_directory_build_into(dir);

    EXPECT_EQ(pm_property_set_into(dir, 2, 40), 41u);
    EXPECT_EQ(g_last_set_id, 9u);
    EXPECT_EQ(entry(2).value, 41u);

    // The host may scribble over the directory; the id still comes from the build.
    const_cast<pm_prop_entry&>(entry(1)).id = 0x1234;
    EXPECT_EQ(pm_property_set_into(dir, 1, 5), 6u);
    EXPECT_EQ(g_last_set_id, 3u);
}

TEST_F(Directory, RefusedSetsAnswerAllOnesAndLeaveTheDirectory) {
    FakeProvider a("A", 0, {1, 2});
    pm_provider_register(&a.p);
    pm_directory_build_into(dir);
    uint8_t before[kPropDirectoryBytes];
    memcpy(before, dir, sizeof(dir));

    // Two entries are listed, so these indexes are refused before any provider is called; index 0
    // below reaches echo_set, which refuses 0xBAD itself.
    for (uint32_t index : {2u, 111u, 112u, 255u}) EXPECT_EQ(pm_property_set_into(dir, index, 1), kPropInvalid);
    EXPECT_EQ(pm_property_set_into(dir, 0, 0xBAD), kPropInvalid);
    EXPECT_EQ(memcmp(before, dir, sizeof(dir)), 0);
}

}  // namespace
