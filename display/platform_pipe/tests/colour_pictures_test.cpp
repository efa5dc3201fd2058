// The colour path end to end, against numpy (colour_pictures.py): a
// half-transparent "BGRA" layer over an opaque one blended in linear light,
// a 10-bit "w30r" layer on the 8-bit panel with dither on, and a host
// matrix ("A422") that exchanges red and blue. The host's surfaces go to
// the script as their raw bytes, so that it decodes the formats itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using driver_test::Client;
using pipe_test::Session;

// The stride of 4 MiB is more than the 1,024,000 bytes of one 640x400 surface at 4 bytes per
// pixel, so the three surfaces never overlap.
constexpr uint64_t kSurfaces = 0x08000000, kSurfaceStride = 0x00400000;
constexpr uint32_t kW = 640, kH = 400;
constexpr uint32_t kBGRA = 0x42475241, kW30r = 0x77333072;
constexpr uint32_t kHostMatrixLocation = 10;  // the colour manager's host matrix

struct Surface {
    const char* file;
    uint32_t format;
    uint64_t address;
};
const Surface kOpaque = {"opaque.raw", kBGRA, kSurfaces};
const Surface kHalf = {"half.raw", kBGRA, kSurfaces + kSurfaceStride};
const Surface kDeep = {"deep.raw", kW30r, kSurfaces + 2 * kSurfaceStride};

struct Placed {
    const Surface* surface;
    int32_t x, y;
    bool alpha_blended;
};
// The name and the matrix are written unquoted into a space-separated line of scenes.txt, so
// neither may contain a space.
struct Scene {
    const char* name;
    const char* matrix;  // "none", or "rb:<scene>": red and blue exchanged, against that scene
    std::vector<Placed> layers;
};

class ColourPictures : public pipe_test::FrameTest {
protected:
    static std::string dir() { return GLB_COLOUR_PICTURE_DIR; }
    uint8_t* bytes(const Surface& s) { return h.soc().dram().host(s.address, size_t(kW) * kH * 4); }

    // Every code of each channel somewhere, dark ones included.
    void draw() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* o = bytes(kOpaque) + (size_t(y) * kW + x) * 4;
                // Bytes go blue, green, red, alpha. The cast lets blue and red wrap (x = 300 gives
                // blue 44), while green climbs from 0 to 255 over the height.
                o[0] = uint8_t(x), o[1] = uint8_t(y * 255 / (kH - 1)), o[2] = uint8_t(3 * x + y), o[3] = 0xFF;
                uint8_t* t = bytes(kHalf) + (size_t(y) * kW + x) * 4;
                // Alpha 0x80 is what makes this layer half transparent; the colours run
                // differently from the opaque one's, so a mix-up of the two would show.
                t[0] = uint8_t(y * 255 / (kH - 1)), t[1] = 0x80, t[2] = uint8_t(255 - x), t[3] = 0x80;
                const uint32_t r = x * 1023 / (kW - 1), g = y * 1023 / (kH - 1), b = (x + 3 * y) % 1024;
                // Ten bits each of blue, green and red from the bottom up, and two alpha bits set
                // on top: x = 639, y = 0 gives 0xFFF0027F.
                const uint32_t word = b | g << 10 | r << 20 | 3u << 30;
                std::memcpy(bytes(kDeep) + (size_t(y) * kW + x) * 4, &word, 4);
            }
    }
    void write_raw(const Surface& s) {
        FILE* f = std::fopen((dir() + "/" + s.file).c_str(), "wb");
        // A failed ASSERT leaves only this function; the test itself goes on to the next surface.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes(s), 1, size_t(kW) * kH * 4, f);
        std::fclose(f);
    }
    // Shows a scene and answers the frame id that showed it (~0u: none).
    uint32_t show(Session& session, const Scene& scene, uint32_t& surfaceId) {
        Client::Swap swap;
        swap.id = started();
        // Both layers every time: one without a surface shows nothing.
        swap.enabled = swap.completed = 3;
        for (size_t i = 0; i < scene.layers.size(); ++i) {
            const Placed& p = scene.layers[i];
            Client::Layer& l = swap.layers[i];
            // Each layer shown gets a fresh surface id through the caller's counter. The format
            // and the blending are set after the helper has filled the layer in, since it is not
            // told them.
            l = Client::surface_layer(++surfaceId, p.surface->address, kW, kH, p.x, p.y);
            l.format = p.surface->format;
            l.alpha_blended = p.alpha_blended;
        }
        // Counted before the swap is submitted, so that a completion arriving during the submit is
        // not missed. The wait is bounded at 200 sleeps of 1 ms.
        const size_t before = completions_->completes().size();
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u)) << scene.name;
        for (int t = 0; t < 200 && completions_->completes().size() == before; ++t) QumbSleepMilliseconds(1);
        if (completions_->completes().size() == before) return ~0u;
        return session.pipe->last_frame_done().frameId;
    }
};

TEST_F(ColourPictures, BlendDitherAndHostMatrixMatchNumpy) {
    // Starting from an empty directory keeps pictures of an earlier run away from the script.
    std::system(("rm -rf '" + dir() + "' && mkdir -p '" + dir() + "'").c_str());
    draw();
    for (const Surface* s : {&kOpaque, &kHalf, &kDeep}) write_raw(*s);
    // "pattern" has to stay last: its picture is the one kept as `plain` and compared with the
    // refreshed one.
    const Scene before[] = {
        {"blend", "none", {{&kOpaque, 100, 200, false}, {&kHalf, 420, 400, true}}},
        {"deep", "none", {{&kDeep, 100, 200, false}}},
        {"pattern", "none", {{&kOpaque, 100, 200, false}}},
    };
    const Scene swapped = {"pattern-rb", "rb:pattern", {{&kOpaque, 100, 200, false}}};
    // Red from blue, green from green, blue from red.
    constexpr int64_t kOne = int64_t(1) << 32;
    // Entries are fixed point with 32 fraction bits, so 1 << 32 is 1.0.
    const int64_t exchange[9] = {0, 0, kOne, 0, kOne, 0, kOne, 0, 0};
    std::vector<std::string> lines;
    uint32_t matrixCategory = ~0u, ditherControl = 0, surfaceId = 60;
    sim::GlazonScanout::Picture plain, refreshed;
    // Must be called straight after show, as it saves whatever the scanout showed last. A scene
    // that never completed adds no line, which the count of lines at the end catches.
    auto record = [&](const Scene& scene, uint32_t frame) {
        if (frame == ~0u) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
        sim::GlazonScanout::write_png(dir() + name, board_->display().scanout().last());
        for (size_t i = 0; i < scene.layers.size(); ++i) {
            const Placed& p = scene.layers[i];
            char line[200];
            std::snprintf(line, sizeof line, "%s %u 0080ff %s %zu %s %s %u %u %d %d %d", scene.name, frame,
                          scene.matrix, i, p.surface->file, p.surface->format == kW30r ? "w30r" : "BGRA", kW, kH, p.x,
                          p.y, int(p.alpha_blended));
            lines.push_back(line);
        }
    };
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.open());
            for (const Scene& scene : before) {
                record(scene, show(session, scene, surfaceId));
                // Read inside the loop, before the next scene replaces the 10-bit layer with an
                // 8-bit one.
                if (!std::strcmp(scene.name, "deep")) ditherControl = uint32_t(board_->display().read(0x80004, 4));
            }
            // Taken before the matrix is set; the same layer stays up, so any difference in
            // `refreshed` comes from the matrix.
            plain = board_->display().scanout().last();
            const Client::Request r = client_.set_matrix(kHostMatrixLocation, exchange);
            matrixCategory = client_.status(r, driver_test::through(r));
            // The colour manager asks for a refresh: no swap is needed.
            QumbSleepMilliseconds(100);
            refreshed = board_->display().scanout().last();
            record(swapped, show(session, swapped, surfaceId));
            session.close();
        },
        2000000);
    EXPECT_EQ(matrixCategory, 0u) << "\"A422\" for location 10";
    EXPECT_EQ(ditherControl & 1, 1u) << "dither on while the 10-bit layer shows";
    // An ASSERT, because the loop below indexes both pictures with one counter.
    ASSERT_EQ(refreshed.rgb.size(), plain.rgb.size());
    size_t exchanged = 0;
    for (size_t i = 0; i < plain.rgb.size(); ++i) {
        const uint32_t p = plain.rgb[i];
        // Swaps the outer bytes and keeps the middle one: 0x112233 is expected as 0x332211.
        exchanged += refreshed.rgb[i] == ((p & 0xFF) << 16 | (p & 0xFF00) | p >> 16);
    }
    EXPECT_EQ(exchanged, plain.rgb.size()) << "the refresh after \"A422\" shows red and blue exchanged";
    // One line per layer: two for "blend" and one each for "deep", "pattern" and "pattern-rb".
    ASSERT_EQ(lines.size(), 5u) << "every scene shown";
    FILE* f = std::fopen((dir() + "/scenes.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
    const std::string check = std::string(GLB_SYSTEM_PYTHON) + " " + GLB_COLOUR_PICTURE_SCRIPT + " '" + dir() + "'";
    // The script's verdict is its exit status; the command is printed on failure so that it can be
    // run again by hand.
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// The host's matrix record is checked before it is used: a short record
// and a location without a host matrix are refused, an absent matrix
// changes nothing; "A421" reads back what location 10 holds.
TEST_F(ColourPictures, HostMatrixRecordsAreChecked) {
    const int64_t identity[9] = {int64_t(1) << 32, 0, 0, 0, int64_t(1) << 32, 0, 0, 0, int64_t(1) << 32};
    struct Case {
        const char* what;
        uint32_t location;
        bool absent;
        size_t cut;  // input bytes taken off the record
        uint32_t category;
    };
    // Category 0 is accepted, 4 refused. The locations on either side of the writable ones, 7 and
    // 11, are both tried.
    const Case cases[] = {
        {"location 10", 10, false, 0, 0}, {"location 8", 8, false, 0, 0}, {"an absent matrix", 10, true, 0, 0},
        {"location 11", 11, false, 0, 4}, {"location 7", 7, false, 0, 4}, {"one byte short", 10, false, 1, 4},
    };
    std::vector<uint32_t> got;
    // 0.5 twice and -0.5: no entry on the diagonal equals the identity's, and the negative one
    // shows that the sign survives the round trip.
    const int64_t half = int64_t(1) << 31, scaled[9] = {half, 0, 0, 0, half, 0, 0, 0, -half};
    std::pair<std::vector<int64_t>, uint32_t> readBack, unreadable;
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.open());
            for (const Case& c : cases) {
                Client::Request r = client_.set_matrix(c.location, c.absent ? nullptr : identity);
                // Cut after the request is built, so only the length is wrong: 76 bytes instead of
                // 77.
                r.input.resize(r.input.size() - c.cut);
                got.push_back(client_.status(r, driver_test::through(r)));
            }
            // Runs after the cases, which leave the identity at location 10; the read below must
            // return these values instead.
            Client::Request set = client_.set_matrix(10, scaled);
            client_.status(set, driver_test::through(set));
            // The identity is only the preset of the answer buffer. Reading back `scaled` shows
            // that the buffer was written, and getting the preset back from location 11 shows that
            // a refused read leaves it alone.
            Client::Request r = client_.get_matrix(10, identity);
            readBack = client_.matrix(driver_test::through(r));
            r = client_.get_matrix(11, identity);
            unreadable = client_.matrix(driver_test::through(r));
            session.close();
        },
        400000);
    EXPECT_EQ(readBack.second, 0u);
    EXPECT_EQ(readBack.first, std::vector<int64_t>(scaled, scaled + 9)) << "location 10 read back";
    EXPECT_EQ(unreadable.second, 4u);
    EXPECT_EQ(unreadable.first, std::vector<int64_t>(identity, identity + 9)) << "the preset comes back";
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].category) << cases[i].what;
    // Exactly one line each: location 11 is written once, in the cases, and read once, after them.
    EXPECT_EQ(qumb_test::lines_with("location 11 not writeable").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("location 11 not readable").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("A422: refused: 76 input bytes of 77").size(), 1u);
}

}  // namespace
