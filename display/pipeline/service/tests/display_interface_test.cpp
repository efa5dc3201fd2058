// The boot loader's display requests end to end on a started display
// service: surfaces mapped and swapped, swaps built layer by layer,
// resources with the panel's calibration container, modes and settings.
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/calib/display_data_parser.h"
#include "display/pipeline/service/display_interface.h"
#include "display/pipeline/service/display_service.h"
#include "display/pipeline/service/velbo_interface.h"
#include "display/pipeline/surface/surface_list.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qumb_test::lines_with;

// The status these tests expect from serve for a refused request.
constexpr uint32_t kError = 0xe00002bc;
// The two planes lie 0x40000 apart, which the mapping test turns into a plane offset. The
// container's bytes are placed in the simulated DRAM at the third address.
constexpr uint64_t kSurface = 0x00A00000, kSecondPlane = 0x00A40000, kContainer = 0x00B00000;

// Grows the buffer when the value does not fit, so a put at b.size() appends; container() is built
// that way.
template <class T>
void put(Bytes& b, size_t at, T v) {
    if (b.size() < at + sizeof v) b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Copies because reply and record fields are not aligned. There is no bounds check, so the size of
// a reply has to be asserted before its fields are read.
template <class T>
T get(const uint8_t* b, size_t at) {
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

// Every request starts with its type at 0 and its total size at 4. The rest is zero, so a test
// writes only the fields it cares about.
Bytes request(uint32_t type, size_t size) {
    Bytes p(size, 0);
    put<uint32_t>(p, 0, type);
    put<uint32_t>(p, 4, uint32_t(size));
    return p;
}

// A surface description as the boot loader lays it out, at `at`.
struct Description {
    // The defaults describe a surface that can be mapped. A refusal test changes one field, so the
    // refusal has a single cause.
    uint32_t width = 64, height = 32, encoding = 1, space = 1, transfer = 1, transform = 0;
    uint32_t planes = 1, addressFormat = 1;
    void write(Bytes& p, size_t at) const {
        // Plane entries are 44 bytes apart, so three of them end at 132, before the plane count at
        // 136. The fields after the planes stay at fixed places whatever the count is.
        for (uint32_t i = 0; i < planes; ++i) {
            const size_t e = at + 44 * i;
            put<uint32_t>(p, e + 12, 32);         // bits per pixel
            put<uint32_t>(p, e + 16, width * 4);  // bytes per row
            put<uint64_t>(p, e + 20, i ? kSecondPlane : kSurface);
            put<uint32_t>(p, e + 36, addressFormat);
        }
        put(p, at + 136, planes), put(p, at + 140, width), put(p, at + 144, height);
        put(p, at + 148, encoding), put(p, at + 152, space), put(p, at + 156, transfer), put(p, at + 160, transform);
    }
};

Bytes surfaceRequest(const Description& d) {
    // The description starts at 16 and its last word, the transform, ends at 164: 16 + 164 = 180
    // bytes.
    Bytes p = request(1, 180);
    d.write(p, 16);
    return p;
}

Bytes layerRequest(uint32_t layer, const Description& d) {
    Bytes p = request(16, 224);
    put(p, 20, layer);
    d.write(p, 24);
    // The two rectangles follow the description, which ends at 24 + 164 = 188, and take 16 bytes
    // each. Width and height come first; x and y stay 0, so the layer covers the surface from its
    // origin.
    for (size_t at : {188u, 204u}) put(p, at, d.width), put(p, at + 4, d.height);
    return p;
}

// The count stands at 16 and entries of 20 bytes follow from 20: a word of 1, the slot, the 64-bit
// address and the size. Two entries make a request of 60 bytes.
Bytes resources(const std::vector<std::pair<uint32_t, std::pair<uint64_t, uint32_t>>>& entries) {
    Bytes p = request(0, 20 + 20 * entries.size());
    put<uint32_t>(p, 16, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put<uint32_t>(p, 20 + 20 * i, 1);
        put<uint32_t>(p, 24 + 20 * i, entries[i].first);
        put<uint64_t>(p, 28 + 20 * i, entries[i].second.first);
        put<uint32_t>(p, 36 + 20 * i, entries[i].second.second);
    }
    return p;
}

// 'KQWT' holding one empty '  CA' block.
Bytes container() {
    Bytes c;
    auto u32 = [&](uint32_t v) { put(c, c.size(), v); };
    u32(0x4B515754), u32(0), u32(6);
    u32(0x20204341), u32(0x10000), u32(3);
    return c;
}

class BootLoaderRequests : public qumb_test::QumbTest {
protected:
    // The base class has to be set up first, because the simulated board is built on its harness.
    // A patch that cannot be applied ends the test here, before any service is started.
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
        std::vector<uint8_t> info(21, 0);
        info[0] = 3, info[16] = 1, info[20] = 1;
        ASSERT_TRUE(h.loader().patch("BtIn", info));
    }
    // Runs `body` with a started service's request interface and pipeline.
    template <class F>
    void withService(F&& body) {
        // ASSERT_TRUE returns only from this inner function. After a failed start `body` does not
        // run and the test's result vectors stay empty, which is why several tests assert the size
        // before they index.
        run(
            [&] {
                // Set before the service is made, so the argument is in place during the whole of
                // its start.
                boot_args_set("glb_vistub=1", kBootArgsBytes);
                auto* display = new CorvaneLyxDisplayService(nullptr);
                display->init(nullptr);
                ASSERT_TRUE(display->start(nullptr));
                body(*display->velbo(), *static_cast<GLB::UnifiedPipeline*>(display->pipeline()));
            },
            400000);
    }
    struct Answer {
        uint32_t status;
        Bytes reply;
    };
    // Calls the request interface directly, without the endpoint client or its queue, so the
    // answer is there on return. The reply is cut to the bytes that serve reports; a request that
    // reports none gives an empty one.
    static Answer serve(GLB::LyxVelboInterface& velbo, const Bytes& p) {
        uint8_t reply[GLB::LyxVelboInterface::kReplyBytes];
        uint32_t bytes = 0;
        const uint32_t status = velbo.serve(p.data(), uint32_t(p.size()), reply, &bytes);
        return {status, Bytes(reply, reply + bytes)};
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(BootLoaderRequests, SurfaceListGivesIdsInOrderAndKnowsWhatIsMapped) {
    run([] {
        GLB::SurfaceList list;
        GLB::Surface* s[3] = {list.create(), list.create(), list.create()};
        EXPECT_EQ(s[0]->id(), 1u);
        EXPECT_EQ(s[2]->id(), 3u);
        // An ID is not given out again: after 2 is released the next surface gets 4, and 2 is no
        // longer found. Releasing the same surface twice is answered with false.
        EXPECT_TRUE(list.release(s[1]));
        EXPECT_FALSE(list.release(s[1]));
        EXPECT_EQ(list.create()->id(), 4u);
        EXPECT_EQ(list.find(2), nullptr);
        uint64_t address = 0;
        EXPECT_FALSE(list.lookup_mapped(1, &address)) << "listed, not mapped";
        EXPECT_FALSE(list.lookup_mapped(1, nullptr));
        EXPECT_TRUE(list.set_mapped(3, 0xA000));
        EXPECT_TRUE(list.lookup_mapped(3, &address));
        EXPECT_EQ(address, 0xA000u);
        // No surface has ID 9, and mapping one that is not listed fails.
        EXPECT_FALSE(list.set_mapped(9, 1));
    });
}

// Descriptions the pipe cannot show are refused with their line; nothing
// is queued for them.
TEST_F(BootLoaderRequests, SurfacesThatCannotBeMappedAreRefused) {
    struct Case {
        const char* what;
        Description d;
        const char* line;
    };
    // Six default cases, each given one bad field below. Encoding 5 and encoding 11 are both here
    // because they fail differently: 5 lies inside the table's range but has no format, 11 lies
    // outside it.
    std::vector<Case> cases(6);
    cases[0] = {"transform 6", {}, "Bad mapping xform 6"};
    cases[0].d.transform = 6;
    cases[1] = {"encoding 5, which the table lists", {}, "Bad mapping pixel encode 5"};
    cases[1].d.encoding = 5;
    cases[2] = {"encoding 11", {}, "Bad mapping pixel encode 11"};
    cases[2].d.encoding = 11;
    cases[3] = {"transfer 3", {}, "Bad mapping transfer function 3"};
    cases[3].d.transfer = 3;
    cases[4] = {"colour space 4", {}, "Bad mapping color space 4"};
    cases[4].d.space = 4;
    cases[5] = {"address format 4", {}, "Bad mapping address format 4"};
    cases[5].d.addressFormat = 4;
    std::vector<uint32_t> statuses;
    uint32_t queued = 0;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline& pipeline) {
        for (const Case& c : cases) statuses.push_back(serve(velbo, surfaceRequest(c.d)).status);
        // The last ID given out, which counts surfaces made and not those still listed. setSurface
        // creates the surface before it tries the mapping, so six refusals use up IDs 1 to 6.
        queued = pipeline.surfaces().last_id();
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(statuses[i], kError) << cases[i].what;
        // Exactly one line for each case also shows that mapping stops at its first bad field.
        EXPECT_EQ(lines_with(cases[i].line).size(), 1u) << cases[i].what;
    }
    EXPECT_EQ(queued, cases.size()) << "each try made a surface and released it";
}

// The mapped record the pipe reads: format, planes at their offsets from
// the lowest plane address (the device address), codes and fixed fields.
TEST_F(BootLoaderRequests, MappingFillsTheSwapAndTheSurfaceRecord) {
    struct Case {
        uint32_t transform, rotation;
    };
    const Case rotations[] = {{0, 0}, {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}};
    std::vector<uint32_t> got;
    GLB::SurfaceRecord record = {};
    GLB::GLBSwap swap = {};
    uint64_t mapped = 0;
    withService([&](GLB::LyxVelboInterface&, GLB::UnifiedPipeline& pipeline) {
        // A table of the test's own over the same pipeline, so mapSurface can be called directly
        // and the swap it fills can be read.
        GLB::LyxDisplayInterface table(&pipeline);
        GLB::LyxDisplayInterface::Display& d = *table.find(0);
        for (const Case& c : rotations) {
            GLB::Surface* s = pipeline.surfaces().create();
            GLB::LyxDisplayInterface::LayerRequest q = {};
            // Layer 1 is used so that the rotation is read from the layer's own entry and not from
            // the first one.
            q.layer = 1;
            q.surface.planeCount = 1, q.surface.width = 8, q.surface.height = 8, q.surface.encoding = 1;
            q.surface.colourSpace = 1, q.surface.transfer = 1, q.surface.transform = c.transform;
            // The values are base offset, bits per pixel, bytes per row, address and address
            // format.
            q.surface.planes[0] = {0, 32, 32, kSurface, 1};
            GLB::GLBSwap w = {};
            EXPECT_EQ(table.mapSurface(d, q, w, *s), 0u);
            got.push_back(w.rotation[1]);
        }
        GLB::LyxDisplayInterface::LayerRequest q = {};
        q.layer = 2;
        // Two planes with different pixel sizes, base offsets and address formats, so a value
        // taken from the wrong plane shows up. The values after the planes are plane count, width,
        // height, encoding, colour space, transfer and transform.
        q.surface = {{{0, 8, 640, kSurface, 2}, {16, 16, 640, kSecondPlane, 3}}, 2, 640, 480, 8, 2, 2, 0};
        // Four different numbers, 10 to 13, so a swapped pair in the rectangles is noticed.
        for (int i = 0; i < 4; ++i) q.src[i] = q.dst[i] = uint32_t(10 + i);
        GLB::Surface* s = pipeline.surfaces().create();
        EXPECT_EQ(table.mapSurface(d, q, swap, *s), 0u);
        // Copied out, since the checks come after the service's run has ended.
        record = s->record();
        pipeline.surfaces().lookup_mapped(s->id(), &mapped);
    });
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], rotations[i].rotation) << "transform " << i;
    // Layer 2 is bit 2, and 1 << 2 = 4.
    EXPECT_EQ(swap.enabled, 4u);
    EXPECT_EQ(swap.completed, 4u);
    EXPECT_EQ(swap.no_host_notify, 1u);
    EXPECT_EQ(swap.src[2].width, 10);
    EXPECT_EQ(swap.src[2].x, 12) << "the request's rectangles are width, height, x, y";
    const uint8_t* r = record.bytes;
    EXPECT_EQ(r[0], 1u) << "plane 0 in address format 2";
    EXPECT_EQ(get<uint32_t>(r, 3), 2u);
    EXPECT_EQ(get<uint32_t>(r, 11), GLB::fourcc("420v"));
    EXPECT_EQ(r[19], 16u);
    EXPECT_EQ(r[20], 0x0Cu);
    EXPECT_EQ(get<uint32_t>(r, 21), 640u);
    EXPECT_EQ(get<uint16_t>(r, 25), 1u);
    EXPECT_EQ(get<uint64_t>(r, 57), kSurface) << "the lowest plane address";
    // Plane entries start at 89 and are 80 bytes apart, so the second one is at 169. The address
    // format code is 41 bytes into each: format 2 gives 3 and format 3 gives 2.
    EXPECT_EQ(r[89 + 41], 0x03u);
    EXPECT_EQ(r[169 + 41], 0x02u);
    EXPECT_EQ(get<uint32_t>(r, 89 + 20), 640u * 480u);
    // The offset is 12 bytes into an entry, at 101 and 181. Plane 0 has the lowest address and no
    // base offset, so its offset is 0; plane 1 gets 0x40000 + 16 = 0x40010.
    EXPECT_EQ(get<uint32_t>(r, 101), 0u);
    EXPECT_EQ(get<uint32_t>(r, 181), uint32_t(kSecondPlane - kSurface + 16));
    EXPECT_EQ(get<uint64_t>(r, 501), 0x100000001ull);
    EXPECT_EQ(get<uint32_t>(r, 509), 0xFFFFFFFFu);
    EXPECT_EQ(mapped, kSurface);
}

// Swaps built layer by layer: one at a time, the layer's surface mapped,
// the value taken, the submission ending the building.
TEST_F(BootLoaderRequests, SwapsAreBuiltOneAtATime) {
    struct Step {
        const char* what;
        Bytes payload;
        uint32_t status;
        size_t reply;
    };
    // Sent after the last layer, because setting a layer puts the current time in the place of
    // this value.
    Bytes value = request(17, 24);
    put<uint64_t>(value, 16, 123456);
    Description bad;
    bad.transform = 9;
    // The order carries the test, as each step depends on the state left by the one before. The
    // refused layers do not end the building, so the submission goes out with layer 0 alone.
    // Entries 1 and 9 are the two successful begins, and the checks below read them by index.
    std::vector<Step> steps = {
        {"a layer before any begin", layerRequest(0, {}), kError, 0},
        {"begin", request(15, 16), 0, 28},
        {"a second begin", request(15, 16), kError, 0},
        {"layer 0", layerRequest(0, {}), 0, 0},
        {"layer 3", layerRequest(3, {}), kError, 0},
        {"a layer that cannot be mapped", layerRequest(1, bad), kError, 0},
        {"the value", value, 0, 0},
        {"submit", request(18, 28), 0, 0},
        {"a second submit", request(18, 28), kError, 0},
        {"begin again", request(15, 16), 0, 28},
    };
    std::vector<BootLoaderRequests::Answer> answers;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline&) {
        for (const Step& s : steps) answers.push_back(serve(velbo, s.payload));
    });
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(answers[i].status, steps[i].status) << steps[i].what;
        EXPECT_EQ(answers[i].reply.size(), steps[i].reply) << steps[i].what;
    }
    // The swap ID is at 20 in the reply to a begin. It must be non-zero and must differ after the
    // first swap was submitted.
    const uint32_t first = get<uint32_t>(answers[1].reply.data(), 20),
                   second = get<uint32_t>(answers[9].reply.data(), 20);
    EXPECT_EQ(get<uint32_t>(answers[1].reply.data(), 0), 15u);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
}

// Each request of its minimum size: only those with a log name announce
// themselves, three of them with "!".
TEST_F(BootLoaderRequests, OnlyTheNamedRequestsLogTheirNames) {
    struct Named {
        uint32_t type, size;
        const char* line;  // null: no name is logged
    };
    const Named named[] = {
        {0, 20, "setResourceRequest\n"},
        {1, 180, "setSurfaceRequest\n"},
        {2, 17, "setPowerRequest\n"},
        {3, 16, nullptr},
        {4, 16, "getTimingModesRequest\n"},
        {5, 16, "getColorModesRequest\n"},
        {6, 64, "setModeRequest\n"},
        {7, 20, nullptr},
        {8, 29, "rwBCONRegsRequest!\n"},
        {9, 160, "setParameterRequest\n"},
        {10, 100, "setMatrixRequest\n"},
        {11, 32, "setPropertyRequest\n"},
        {12, 28, "getPropertyRequest!\n"},
        {13, 292, "setBlockRequest\n"},
        {14, 292, "getBlockRequest!\n"},
        {15, 16, nullptr},
        {16, 224, nullptr},
        {17, 24, nullptr},
        {18, 28, nullptr},
        {19, 32, nullptr},
        {20, 24, nullptr},
        {21, 92, nullptr},
        {22, 88, nullptr},
        {23, 292, "getBufBlockRequest\n"},
    };
    // The number of log lines before each request, with one more entry at the end. The lines of
    // request i are those from before[i] up to before[i + 1], so 24 requests need 25 marks.
    std::vector<size_t> before;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline&) {
        for (const Named& n : named) {
            before.push_back(qumb_test::g_lines.size());
            Bytes p = request(n.type, n.size);
            // All other fields are left zero and the statuses are ignored: only the log lines
            // matter in this test.
            if (n.type == 19) put<uint32_t>(p, 28, 1);  // the swap wait's time-out, 1 ms
            serve(velbo, p);
        }
        before.push_back(qumb_test::g_lines.size());
    });
    ASSERT_EQ(before.size(), 25u);
    const char* unnamed[] = {"lyx_display_hpd",   "lyx_brightness_set", "lyx_swap_begin_set", "swapSetLayer",
                             "swapSetValue",      "swapSubmit",         "request19",          "setBrightnessConfig",
                             "setPropertyByName", "getPropertyByName"};
    for (size_t i = 0; i < 24; ++i) {
        size_t announced = 0;
        for (size_t l = before[i]; l < before[i + 1]; ++l) {
            const std::string& line = qumb_test::g_lines[l];
            // Drops everything up to the first space, so that the rest can be compared whole with
            // the expected name. In a line without a space, find gives npos and npos + 1 is 0,
            // which keeps the full line.
            const std::string text = line.substr(line.find(' ') + 1);
            if (named[i].line && text == named[i].line) ++announced;
            // None of these names may appear for any request, not only for the types that have no
            // name of their own.
            for (const char* u : unnamed) EXPECT_NE(text, std::string(u) + "\n") << "type " << i;
        }
        EXPECT_EQ(announced, named[i].line ? 1u : 0u) << "type " << i;
    }
}

// Resources: a TZ range (no protected memory here) and ranges outside DRAM
// clear their slots; the calibration container is taken once.
TEST_F(BootLoaderRequests, ResourcesKeepTheirSlotsAndTheContainerIsTakenOnce) {
    const Bytes c = container();
    // The container has to be in DRAM before the service reads it, so it is written ahead of the
    // start.
    std::memcpy(h.soc().dram().host(kContainer, c.size()), c.data(), c.size());
    std::vector<uint32_t> statuses;
    bool set = false;
    uint32_t caRecords = 0;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline& pipeline) {
        // Slot 3 takes the TZ range, which cannot be mapped. The next request gives slot 7, the
        // container's slot, an address outside DRAM. Each of the two leaves its own "Could not
        // map" line.
        statuses.push_back(serve(velbo, resources({{3, {kContainer, 4096}}})).status);
        statuses.push_back(serve(velbo, resources({{7, {0x7FFFFFFF000ull, 24}}})).status);
        // The container is taken from slot 7 here. The request after this one offers the same
        // range again and gets "already set"; both requests carry a second entry, so more than one
        // slot is handled at once.
        statuses.push_back(
            serve(velbo, resources({{7, {kContainer, uint32_t(c.size())}}, {8, {0x1234000, 64}}})).status);
        statuses.push_back(serve(velbo, resources({{7, {kContainer, uint32_t(c.size())}}, {12, {0, 0}}})).status);
        auto* pipe = static_cast<UPPipeLyx_Vardon*>(pipeline.pipe());
        // Without a pipe `set` stays false, and the check after the run fails rather than the test
        // crashing here.
        if (!pipe) return;
        set = pipe->calibration_set();
        caRecords = pipe->calibration_records(GLB::DisplayDataBlockParser::kCaData);
    });
    // A range that could not be mapped is only logged; the request itself still succeeds.
    for (uint32_t s : statuses) EXPECT_EQ(s, 0u);
    EXPECT_EQ(lines_with("save_resource: Could not map TZ").size(), 1u);
    EXPECT_EQ(lines_with("save_resource: Could not map KQWT").size(), 1u);
    EXPECT_EQ(lines_with("GLB: KQWT already set!").size(), 1u);
    EXPECT_TRUE(set);
    // "KQWTLoadAll" starts off: the container's CA record is not read.
    EXPECT_EQ(caRecords, 0u);
}

// Modes, brightness, parameters, properties and diagnostics.
TEST_F(BootLoaderRequests, SettingsAreCheckedBeforeTheyGoOn) {
    std::vector<uint32_t> statuses;
    uint32_t parameter = 0;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline& pipeline) {
        // The size is loaded first, so that the mode asked for has the panel's own width and
        // height.
        pipeline.load_display_size();
        const uint32_t w = pipeline.display_width(), hgt = pipeline.display_height();
        // The calls differ only in the rate, 0x3C0000 and then 0x1E0000, so the refusal of the
        // second comes from the rate alone.
        auto setMode = [&](uint32_t rate) {
            Bytes p = request(6, 64);
            for (uint32_t i = 0; i < 5; ++i) put<uint32_t>(p, 16 + 4 * i, i < 4 ? 1 : 32);
            put<uint32_t>(p, 40, 1), put(p, 44, hgt), put(p, 48, w), put(p, 52, rate);
            return serve(velbo, p).status;
        };
        statuses.push_back(setMode(0x3C0000));
        statuses.push_back(setMode(0x1E0000));
        Bytes config = request(20, 24);
        // The version word. The brightness test sends version 1 and is accepted; 2 is refused.
        put<uint32_t>(config, 16, 2);
        statuses.push_back(serve(velbo, config).status);
        Bytes diags = request(8, 29);
        // Command 4 is not a valid command, while 0 is valid but finds no handler. Both give the
        // same status, and only the log lines tell them apart.
        put<uint32_t>(diags, 20, 4);
        statuses.push_back(serve(velbo, diags).status);
        put<uint32_t>(diags, 20, 0);
        statuses.push_back(serve(velbo, diags).status);
        Bytes byName = request(22, 88);
        // The 16 characters are copied without a terminator; the zero-filled request supplies it.
        std::memcpy(byName.data() + 20, "no-such-property", 16);
        statuses.push_back(serve(velbo, byName).status);
        GLB::LyxDisplayInterface table(&pipeline);
        const uint32_t values[17] = {};
        // Called on the table and not through serve, so the status checked is setParameter's own,
        // 0x80000001.
        parameter = table.setParameter(*table.find(0), 1, values, 17);
    });
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], 0u) << "the panel's one mode";
    EXPECT_EQ(statuses[1], kError);
    EXPECT_EQ(lines_with("Timing mode not found").size(), 1u);
    EXPECT_EQ(statuses[2], kError);
    EXPECT_EQ(lines_with("unsupported brightness config version").size(), 1u);
    EXPECT_EQ(statuses[3], kError);
    EXPECT_EQ(lines_with("diags command invalid").size(), 1u);
    EXPECT_EQ(statuses[4], kError);
    EXPECT_EQ(lines_with("GLB: M3DiagsHandler not found").size(), 1u);
    EXPECT_EQ(statuses[5], kError);
    EXPECT_EQ(parameter, 0x80000001u) << "17 values";
}

// Runtime properties by id and by name: the pipe's grey value narrowed to
// 255, normal mode refused with nothing to run it (the pipe stays
// automatic), the always-on timing refused, unknown names refused.
TEST_F(BootLoaderRequests, PropertiesReachThePipelinesManager) {
    // The ID goes to 20 and the value to 24. In a reply both move down by 8, to 12 and 16.
    auto setById = [](uint32_t id, uint32_t value) {
        Bytes p = request(11, 32);
        put(p, 20, id), put(p, 24, value);
        return p;
    };
    // The name starts at 20. Type 21 sets and carries the value at 84, while type 22 only reads
    // and is four bytes shorter.
    auto byName = [](uint32_t type, const char* name, uint32_t value) {
        Bytes p = request(type, type == 21 ? 92 : 88);
        std::memcpy(p.data() + 20, name, std::strlen(name));
        if (type == 21) put(p, 84, value);
        return p;
    };
    Bytes read = request(12, 28);
    put<uint32_t>(read, 20, 78);
    std::vector<Answer> answers;
    bool m3Failed = false;
    UPPipeLyx_Vardon::RunMode mode = UPPipeLyx_Vardon::RM_Invalid;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline& pipeline) {
        // The read has to follow the set of the same property, 78, as it checks the narrowed
        // value. In the same way the name read after the refused "NormalModeEnable" shows that the
        // property is still 0.
        for (const Bytes& p : {setById(78, 300), read, byName(21, "NormalModeEnable", 1),
                               byName(22, "NormalModeEnable", 0), setById(123, 1), byName(22, "no-such-property", 0)})
            answers.push_back(serve(velbo, p));
        auto* pipe = static_cast<UPPipeLyx_Vardon*>(pipeline.pipe());
        m3Failed = pipe->m3_failed(), mode = pipe->run_mode();
    });
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0].status, 0u);
    ASSERT_EQ(answers[1].reply.size(), 24u);
    EXPECT_EQ(get<uint32_t>(answers[1].reply.data(), 12), 78u);
    EXPECT_EQ(get<uint32_t>(answers[1].reply.data(), 16), 255u) << "narrowed to 255";
    EXPECT_EQ(lines_with("value is greater than 255: 300").size(), 1u);
    EXPECT_EQ(answers[2].status, kError) << "no microcontroller to run normal mode";
    ASSERT_EQ(answers[3].reply.size(), 84u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers[3].reply.data() + 12)), "NormalModeEnable");
    EXPECT_EQ(get<uint32_t>(answers[3].reply.data(), 76), 0u);
    // The refused set still leaves its mark on the pipe: the failure is recorded, while the run
    // mode remains automatic.
    EXPECT_TRUE(m3Failed);
    EXPECT_EQ(mode, UPPipeLyx_Vardon::RM_Auto);
    EXPECT_EQ(answers[4].status, kError);
    EXPECT_EQ(lines_with("GLB: AOT not supported.").size(), 1u);
    EXPECT_EQ(answers[5].status, kError);
    EXPECT_EQ(lines_with("getting property for name no-such-property failed").size(), 1u);
}

// Brightness and parameters: nits to the pipe's brightness level in 16.16,
// each parameter's count and limit, the EDR scale.
TEST_F(BootLoaderRequests, BrightnessAndParametersReachTheDriver) {
    // The values start at 24 and their count is at 152, apart from them, so a wrong count can be
    // sent as easily as a wrong value.
    auto parameter = [](uint32_t id, std::vector<uint32_t> values) {
        Bytes p = request(9, 160);
        put(p, 20, id);
        for (size_t i = 0; i < values.size(); ++i) put(p, 24 + 4 * i, values[i]);
        put(p, 152, uint32_t(values.size()));
        return p;
    };
    Bytes nits = request(7, 20);
    // Stored as the bits of a float. In 16.16, 500.5 * 65536 is 0x1F48000, as checked below.
    put(nits, 16, 500.5f);
    Bytes config = request(20, 24);
    put<uint32_t>(config, 16, 1), put<uint32_t>(config, 20, 0x20000);
    // Nits the 16.16 word cannot hold are held to its ends: below, none;
    // above, a level the driver refuses, so the one before stays.
    struct OutOfRange {
        float nits;
        uint32_t level;
    };
    // The order matters: 0.25 nits sets 0.25 * 65536 = 0x4000, and 1e12, which is refused, must
    // leave just that level behind. The first two rows are expected to give 0.
    const OutOfRange outOfRange[] = {{-3.0f, 0}, {std::nanf(""), 0}, {0.25f, 0x4000}, {1e12f, 0x4000}};
    std::vector<uint32_t> levels;
    std::vector<uint32_t> statuses;
    uint32_t afterNits = 0, afterConfig = 0;
    double scale = 0;
    bool active = false;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline& pipeline) {
        auto* pipe = static_cast<UPPipeLyx_Vardon*>(pipeline.pipe());
        // Each level is read straight after its request, before the next one overwrites it.
        statuses.push_back(serve(velbo, nits).status);
        afterNits = pipe->brightness_level();
        statuses.push_back(serve(velbo, config).status);
        afterConfig = pipe->brightness_level();
        for (const OutOfRange& o : outOfRange) {
            Bytes n = request(7, 20);
            put(n, 16, o.nits);
            serve(velbo, n);
            levels.push_back(pipe->brightness_level());
        }
        serve(velbo, config);
        // Parameter 4 exceeds its limit of 100, parameter 1 gets one value too many, and parameter
        // 8 is refused. Parameter 6 is accepted: 0x18000 / 0x10000 gives the scale of 1.5 checked
        // below.
        for (const Bytes& p : {parameter(4, {101}), parameter(1, {1, 2}), parameter(8, {}), parameter(6, {0x18000})})
            statuses.push_back(serve(velbo, p).status);
        scale = pipeline.edr_scale(), active = pipeline.edr_scale_active();
    });
    ASSERT_EQ(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(afterNits, 0x1F48000u) << "500.5 nits";
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_EQ(afterConfig, 0x20000u);
    ASSERT_EQ(levels.size(), std::size(outOfRange));
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(levels[i], outOfRange[i].level) << outOfRange[i].nits << " nits";
    EXPECT_EQ(statuses[2], kError) << "parameter 4 above 100";
    EXPECT_EQ(statuses[3], kError) << "parameter 1 with two values";
    EXPECT_EQ(statuses[4], kError) << "parameter 8";
    EXPECT_EQ(statuses[5], 0u);
    EXPECT_DOUBLE_EQ(scale, 1.5);
    EXPECT_TRUE(active);
}

// The three-value request waits on a swap as the host's swap wait does.
TEST_F(BootLoaderRequests, TheSwapWaitEndsOnceTheSwapCannotShow) {
    // The swap ID is at 20, the mode at 24 and the time-out at 28, here 10 ms.
    auto wait = [](uint32_t id, uint32_t mode) {
        Bytes p = request(19, 32);
        put(p, 20, id), put(p, 24, mode), put<uint32_t>(p, 28, 10);
        return p;
    };
    std::vector<Answer> answers;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline&) {
        // Swap 999 was never begun in either request, so the different answers come from the mode
        // alone: 1 is taken and 5 is refused.
        for (const Bytes& p : {wait(999, 1), wait(999, 5)}) answers.push_back(serve(velbo, p));
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 0u) << "no such swap shows: the wait is over";
    EXPECT_EQ(answers[1].status, kError) << "mode 5";
}

// Block requests: type at 20, u64 at 24, a 256-byte header at 28, the data
// size at 284, the data from 292. A get answers the fields from 16 at 8
// (as every reply does), so its data sits at 284 and the reply is
// 284 + size bytes; 284 after a failure.
Bytes blockRequest(uint32_t type, uint32_t block, const std::vector<uint32_t>& data, uint32_t stated = 0) {
    Bytes p = request(type, 292 + 4 * data.size());
    put(p, 20, block);
    // Written before the header, whose first word at 28 then covers the upper half of this value.
    // Only the low half, 0x55667788, is left for the reply to show.
    put<uint64_t>(p, 24, 0x1122334455667788ull);
    for (uint32_t i = 0; i < 64; ++i) put<uint32_t>(p, 28 + 4 * i, 0xA0000000u + i);
    put<uint32_t>(p, 284, stated ? stated : uint32_t(4 * data.size()));
    for (size_t i = 0; i < data.size(); ++i) put(p, 292 + 4 * i, data[i]);
    return p;
}

TEST_F(BootLoaderRequests, BlocksGoThroughThePipesBlockManager) {
    // The output clocks' block (42): {version 1, output enable, rate b,
    // rate a}; a get fills in the request it is given, 400 MHz over each
    // divider.
    const std::vector<uint32_t> clocks = {1, 1, 5000000, 1000000};
    std::vector<Answer> answers;
    withService([&](GLB::LyxVelboInterface& velbo, GLB::UnifiedPipeline&) {
        // The set comes first so that the next request can read it back. The answers are checked
        // by index below, so a request added in between shifts those numbers.
        for (const Bytes& p : {
                 blockRequest(13, 42, clocks),                           // set
                 blockRequest(14, 42, {1, 0, 0, 0}),                     // read back
                 blockRequest(14, 38, std::vector<uint32_t>(12)),        // the brightness report
                 blockRequest(13, 38, std::vector<uint32_t>(12)),        // it has no set
                 blockRequest(23, 38, std::vector<uint32_t>(12)),        // nor a buffered get
                 blockRequest(14, 42, {2, 0, 0, 0}),                     // version 2
                 blockRequest(14, 38, std::vector<uint32_t>(12), 4096),  // beyond the payload
                 blockRequest(14, 38, std::vector<uint32_t>(60)),        // beyond the reply
                 blockRequest(13, 42, {1, 1, 0, 1000000}),               // a rate of 0
             })
            answers.push_back(serve(velbo, p));
    });
    ASSERT_EQ(answers.size(), 9u);
    EXPECT_EQ(answers[0].status, 0u);
    EXPECT_TRUE(answers[0].reply.empty());
    ASSERT_EQ(answers[1].status, 0u);
    const Bytes& r = answers[1].reply;
    // Four words of data: 284 + 16 = 300 bytes, which is also the size the reply states at 4.
    ASSERT_EQ(r.size(), 284u + 16);
    EXPECT_EQ(get<uint32_t>(r.data(), 0), 14u);
    EXPECT_EQ(get<uint32_t>(r.data(), 4), 300u);
    EXPECT_EQ(get<uint32_t>(r.data(), 12), 42u);
    // The u64 at 24 runs into the header at 28: its low half stays its own.
    EXPECT_EQ(get<uint32_t>(r.data(), 16), 0x55667788u);
    // The header moves from 28 to 20 in the reply. Its last word, number 63, was sent as
    // 0xA0000000 + 63.
    EXPECT_EQ(get<uint32_t>(r.data(), 20 + 4 * 63), 0xA000003Fu) << "the header comes back as sent";
    EXPECT_EQ(get<uint32_t>(r.data(), 276), 16u);
    // The rates come back exactly because 400 MHz divides evenly by both: by 80 for 5000000 and by
    // 400 for 1000000.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(get<uint32_t>(r.data(), 284 + 4 * i), clocks[i]) << "word " << i;
    ASSERT_EQ(answers[2].status, 0u);
    ASSERT_EQ(answers[2].reply.size(), 284u + 48);
    EXPECT_EQ(get<uint32_t>(answers[2].reply.data(), 284), 1u) << "the report's version";
    EXPECT_EQ(get<uint32_t>(answers[2].reply.data(), 292), 0x10000u) << "EDR scale 1.0";
    // The refused sets and the buffered get answer nothing at all.
    for (size_t i : {3u, 4u, 8u}) {
        EXPECT_EQ(answers[i].status, kError) << i;
        EXPECT_TRUE(answers[i].reply.empty()) << i;
    }
    // A failed plain get still answers its first 284 bytes with no data behind them, and the block
    // type at 12 tells which request it belongs to.
    for (size_t i : {5u, 6u, 7u}) {
        EXPECT_EQ(answers[i].status, kError) << i;
        ASSERT_EQ(answers[i].reply.size(), 284u) << i;
        EXPECT_EQ(get<uint32_t>(answers[i].reply.data(), 4), 284u) << i;
        EXPECT_EQ(get<uint32_t>(answers[i].reply.data(), 12), i == 5 ? 42u : 38u) << i;
    }
}

}  // namespace
