// The pipe's host calls "A100"-"A132" through the link peer, on a pipe
// that writes down each operation it is asked for: record sizes checked to
// the byte, each call reaching the operation it names with the host's
// values, statuses as categories, outputs the host left out unwritten, and
// block requests run with the handler's own payload size.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/colour/csc.h"
#include "display/pipeline/rpc/pipe_rpc.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "sim/host/glazon_bytes.h"

namespace {

using driver_test::Driver;
using driver_test::through;
using Bytes = std::vector<uint8_t>;

// Sends host records through the link and compares the replies byte for byte with what the host
// should read. Most tests run inside run_pipe(), which puts a LoggingPipe under a unified
// pipeline; the pipe's log shows which operation a call reached, and its fixed return values show
// up in the reply. Findings are gathered in lists while the linked body runs and checked after it,
// so one failure shows all mismatches. The byte 0xEE marks reply bytes the firmware left alone, as
// opposed to the zeros of a refused record.
constexpr uint8_t kUnwritten = 0xEE;
// Offset 0 is a valid place for a status, so a record without one needs a value no offset can
// have.
constexpr uint32_t kNone = ~0u;
constexpr uint32_t kDone = 0, kRefusedCategory = 1, kUnsupportedCategory = 2, kBadCategory = 4;

Bytes words(std::initializer_list<uint32_t> values) {
    Bytes b(values.size() * 4);
    size_t i = 0;
    for (uint32_t v : values) memcpy(&b[4 * i++], &v, 4);
    return b;
}
// The left side is taken by value and extended, so a record can be chained together from words and
// trailing flag bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
uint32_t u32(const Bytes& b, size_t at) { return sim::glazon_u32(b, at); }
uint32_t sel(const char* s) { return sim::glazon_selector(s); }

struct NoOwner : GLB::MatrixHandler::Owner {
    void matrixChanged(uint32_t, uint64_t) override {}
} g_noOwner;

// Each operation the host's calls reach, written down with its values.
struct LoggingPipe : GLB::UPPipe {
    std::vector<std::string> log;
    uint32_t width = 640, height = 480;
    GLB::MatrixHandler m8{8, &g_noOwner}, m9{9, &g_noOwner}, m10{10, &g_noOwner};
    ParameterBlock parameters = {};
    // Both start off, so a test first sees the pipe without a parameter block or timing and
    // switches them on when it needs them.
    bool withParameters = false, subframes = false;

    void note(const std::string& s) { log.push_back(s); }
    ParameterBlock* parameter_block() override { return withParameters ? &parameters : nullptr; }
    void config_get_frame_dimensions(uint32_t* a, uint32_t* b) override {
        // The note names just the outputs that came with a pointer, which is how a test sees that
        // the host's left-out flag arrived here as null.
        note(std::string("get_frame_dimensions") + (a ? " a" : "") + (b ? " b" : ""));
        if (a) *a = width;
        if (b) *b = height;
    }
    void config_set_frame_dimensions(uint32_t a, uint32_t b) override {
        note("set_frame_dimensions " + std::to_string(a) + " " + std::to_string(b));
    }
    void config_program_frame_dimensions() override { note("program_frame_dimensions"); }
    // The two queries answer different values, so a call wired to the wrong one shows in its
    // reply.
    uint32_t config_query() override { return 0xC0F1; }
    uint32_t blend_query() override { return 0xB1E4; }
    uint32_t set_wpc_enabled(bool on) override {
        note(std::string("set_wpc_enabled ") + (on ? "1" : "0"));
        return GLB::kSuccess;
    }
    bool is_frame_pending() override { return true; }
    void set_vftg_value(uint32_t v) override { note("set_vftg_value " + std::to_string(v)); }
    void set_signal_select(uint32_t a, uint32_t b, uint32_t c) override {
        note("set_signal_select " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    uint32_t set_timings_enabled(bool on) override {
        note(std::string("set_timings_enabled ") + (on ? "1" : "0"));
        // The 7 is deliberate for the tests: A117 must turn any nonzero answer into a reply byte
        // of 1.
        return on ? 7 : 0;
    }
    bool active_size(uint32_t* w, uint32_t* h) override {
        *w = 2560, *h = 1600;
        return true;
    }
    GLB::MatrixHandler* location_matrix(uint32_t location) override {
        return location == 8 ? &m8 : location == 9 ? &m9 : location == 10 ? &m10 : nullptr;
    }
    bool subframe_parameters(SubframeParameters* p) override {
        if (!subframes) return false;
        *p = {24000, 1, 2, 3};  // 1 ms at 24 MHz
        return true;
    }
    void set_lut_scale(float f) override { note("set_lut_scale " + std::to_string(f)); }
    void set_lut_scale_b(float f) override { note("set_lut_scale_b " + std::to_string(f)); }
    uint32_t swap_flush_stream(CorvaneRegisterStream* s, GLB::SwapRequest* swap, uint32_t id, uint64_t t,
                               uint32_t frame, bool wait) override {
        // Stream and swap are noted by presence only, as their addresses change from run to run.
        note(std::string("swap_flush_stream ") + (s ? "stream" : "none") + (swap ? " swap " : " - ") +
             std::to_string(id) + " " + std::to_string(t) + " " + std::to_string(frame) + (wait ? " wait" : ""));
        return 0;
    }
    void give_block_manager(GLB::BlockManager* manager) { blockManager_ = manager; }
};

// The host's records from the call table: sizes and the status field.
struct Record {
    const char* name;
    // Sizes are in bytes and exact; statusAt is the offset of the u32 category in the reply, which
    // is the reply's last word wherever there is one.
    uint32_t in, out, statusAt;
};
// The sizes follow from the record layouts. A119 takes 84 head bytes, 4096 of data, 8 for the
// descriptor and 1 flag, 4189 in all; A120 takes 84 + 4 = 88 and answers 4096 data bytes plus the
// status. A124 ends in a word too, but that is the pipe's answer and not a category, hence kNone.
const Record kRecords[] = {
    {"A100", 1, 3088, 3084},  {"A101", 3085, 4, 0},  {"A102", 8, 4, 0},       {"A103", 10, 8, kNone},
    {"A104", 8, 0, kNone},    {"A105", 0, 0, kNone}, {"A106", 4, 4, kNone},   {"A107", 4, 4, kNone},
    {"A108", 1, 4, 0},        {"A109", 0, 1, kNone}, {"A110", 4, 0, kNone},   {"A111", 12, 0, kNone},
    {"A112", 4, 4, 0},        {"A113", 16, 4, 0},    {"A114", 0, 0, kNone},   {"A115", 0, 1, kNone},
    {"A116", 0, 1, kNone},    {"A117", 4, 1, kNone}, {"A118", 10, 9, kNone},  {"A119", 4189, 4, 0},
    {"A120", 88, 4100, 4096}, {"A121", 4189, 4, 0},  {"A122", 121, 124, 120}, {"A123", 125, 4, 0},
    {"A124", 49, 52, kNone},  {"A125", 4, 0, kNone}, {"A126", 4, 0, kNone},   {"A127", 32, 4, 0},
    {"A128", 0, 4, kNone},    {"A129", 0, 0, kNone}, {"A130", 0, 4, 0},       {"A131", 0, 4, 0},
    {"A132", 0, 4, 0},
};

// What is wrong with a refused reply, "" when nothing: all zero but the
// bad-argument category where the record has a status.
std::string refusal(const Record& r, const Bytes& out, uint32_t outSize, bool shortInput) {
    if (out.size() != outSize) return "length " + std::to_string(out.size());
    for (uint32_t i = 0; i < outSize; ++i) {
        // shortInput stands for an input of any wrong size, longer ones included. Only then are
        // the four status bytes exempt from the zero check, to be compared as a whole below; when
        // the reply size is wrong, they must be zero as well.
        const bool status = shortInput && r.statusAt != kNone && i >= r.statusAt && i < r.statusAt + 4;
        if (!status && out[i]) return "byte " + std::to_string(i);
    }
    if (shortInput && r.statusAt != kNone && u32(out, r.statusAt) != kBadCategory)
        return "category " + std::to_string(u32(out, r.statusAt));
    return "";
}

class PipeRpc : public Driver {
protected:
    // Registers the three sets of handlers before any call is made, then runs the body between
    // creation and release of the pipeline. The pipe is released last because the pipeline was
    // built on it. A failed assertion leaves only the linked function, so the body is then
    // skipped.
    void run_pipe(std::function<void(GLB::UnifiedPipeline&, LoggingPipe&)> body) {
        run_linked([body] {
            GLB::registerFramebufferCallees();
            GLB::UnifiedPipeline::registerPipelineCallees();
            GLB::registerPipeRpcCallees();
            auto* pipe = new LoggingPipe();
            pipe->init();
            pipe->set_ready(true);
            GLB::UnifiedPipeline* p = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
            ASSERT_NE(p, nullptr);
            body(*p, *pipe);
            p->release();
            pipe->release();
        });
    }
};

// A record of another size runs nothing and answers zeros (with the
// bad-argument category for a short input); a reply area too short for the
// record is also answered as the host's error on the link.
TEST_F(PipeRpc, EveryCallRefusesARecordOfAnotherSizeAndRunsNothing) {
    std::vector<std::string> wrong;
    size_t operations = 0;
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        for (const Record& r : kRecords) {
            for (int delta : {-1, 1}) {
                // A record without input has no smaller size; the unsigned sum would wrap to a
                // vector of 4294967295 bytes.
                if (r.in == 0 && delta < 0) continue;
                // The filling is nonzero, so input copied into a refused reply would break the
                // zero check.
                const Bytes in(r.in + delta, 0x5A);
                const std::string why = refusal(r, through({sel(r.name), in, r.out}), r.out, true);
                if (!why.empty())
                    wrong.push_back(std::string(r.name) + " in " + std::to_string(in.size()) + ": " + why);
            }
            // From here the input has the right size and only the reply area is wrong, by one byte
            // each way. Such a refusal carries no category, so the last argument of refusal() is
            // false.
            const Bytes in(r.in, 0);
            const std::string why = refusal(r, through({sel(r.name), in, r.out + 1}), r.out + 1, false);
            if (!why.empty()) wrong.push_back(std::string(r.name) + " reply +1: " + why);
            // A reply area too short for the record: the host's reply says so.
            if (r.out && !refusal(r, through({sel(r.name), in, r.out - 1}, kLinkCopyFailed), r.out - 1, false).empty())
                wrong.push_back(std::string(r.name) + " reply -1");
        }
        // Read while the pipe still exists; the log goes away with it.
        operations = pipe.log.size();
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
    EXPECT_EQ(operations, 0u);
}

// Each call with a well-formed record: the operation it reaches and the
// reply the host reads.
TEST_F(PipeRpc, EachCallReachesTheOperationItNames) {
    struct Case {
        const char* name;
        Bytes in;
        uint32_t out;
        const char* operation;  // "" when none is written down
        Bytes reply;            // empty: not compared
    };
    Bytes scale(4);
    const float half = 0.5f;
    memcpy(scale.data(), &half, 4);
    // The rows share one pipe and run in order, which the repeated A130 relies on. The two
    // trailing bytes of A103 and A118 are left-out flags, zero when the host wants both outputs.
    // A128's 0x28A0000 is 650 (0x28A) shifted left by 16 bits, a fixed-point value with 16
    // fraction bits.
    const std::vector<Case> cases = {
        {"A103", words({1, 2}) + Bytes{0, 0}, 8, "get_frame_dimensions a b", words({640, 480})},
        {"A104", words({800, 600}), 0, "set_frame_dimensions 800 600", {}},
        {"A105", {}, 0, "program_frame_dimensions", {}},
        {"A106", words({9}), 4, "", words({0xB1E4})},
        {"A107", words({9}), 4, "", words({0xC0F1})},
        {"A108", {0}, 4, "set_wpc_enabled 0", words({kDone})},
        {"A109", {}, 1, "", {1}},
        {"A110", words({33}), 0, "set_vftg_value 33", {}},
        {"A111", words({2, 1, 0}), 0, "set_signal_select 2 1 0", {}},
        {"A116", {}, 1, "", {0}},
        {"A117", words({1}), 1, "set_timings_enabled 1", {1}},
        {"A117", words({0}), 1, "set_timings_enabled 0", {0}},
        {"A118", words({0, 0}) + Bytes{0, 0}, 9, "", words({2560, 1600}) + Bytes{1}},
        {"A125", scale, 0, "set_lut_scale 0.500000", {}},
        {"A126", scale, 0, "set_lut_scale_b 0.500000", {}},
        {"A129", {}, 0, "", {}},                                              // no register stream: nothing to flush
        {"A113", words({1, 2, 3, 4}), 4, "", words({kUnsupportedCategory})},  // no temperature compensator
        {"A128", {}, 4, "", words({0x28A0000})},                              // 650 nits, untrusted default
        {"A131", {}, 4, "", words({kRefusedCategory})},
        {"A132", {}, 4, "", words({kRefusedCategory})},
        {"A101", Bytes(3085, 0), 4, "", words({kUnsupportedCategory})},
        {"A130", {}, 4, "", words({kDone})},
        {"A130", {}, 4, "", words({kDone})},  // made once, answered again
    };
    std::vector<std::string> wrong;
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        for (const Case& c : cases) {
            pipe.log.clear();
            const Bytes out = through({sel(c.name), c.in, c.out});
            // The whole log is compared, so a call that reaches its operation and then a second
            // one fails too; an empty name demands an empty log.
            const std::vector<std::string> want =
                *c.operation ? std::vector<std::string>{c.operation} : std::vector<std::string>{};
            if (pipe.log != want) wrong.push_back(std::string(c.name) + ": " + (pipe.log.empty() ? "-" : pipe.log[0]));
            if (!c.reply.empty() && out != c.reply) wrong.push_back(std::string(c.name) + ": reply");
        }
        // Checked after both A130 rows, so the worker must still be there after the second
        // request.
        if (!pipe.ca_pmu_ready()) wrong.push_back("A130: no charge-accumulation worker");
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
}

TEST_F(PipeRpc, AnOutputTheHostLeftOutIsNeitherPresetNorWritten) {
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        pipe.withParameters = true;
        // A pattern different from 0xEE and from zero, so a copied body can't be mistaken for an
        // untouched or a refused reply.
        memset(pipe.parameters.body, 0x77, sizeof pipe.parameters.body);
        // The single input byte is the left-out flag. With 1, the 3084 body bytes stay as they
        // were and the status behind them is still written; with 0, the same call delivers the
        // body.
        Bytes out = through({sel("A100"), {1}, 3088});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3084), Bytes(3084, kUnwritten));
        EXPECT_EQ(u32(out, 3084), kDone);
        out = through({sel("A100"), {0}, 3088});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3084), Bytes(3084, 0x77));

        // The first flag is set, so the pipe sees a null first pointer and the width's place in
        // the reply stays untouched, while the height still lands at offset 4 and does not move
        // up.
        out = through({sel("A103"), words({1, 2}) + Bytes{1, 0}, 8});
        EXPECT_EQ(pipe.log.back(), "get_frame_dimensions b");
        EXPECT_EQ(out, Bytes(4, kUnwritten) + words({480}));
        // Now the second flag is set: the height's four bytes stay untouched, and the last byte
        // still carries the pipe's answer.
        out = through({sel("A118"), words({1, 2}) + Bytes{0, 1}, 9});
        EXPECT_EQ(out, words({2560}) + Bytes(4, kUnwritten) + Bytes{1});

        // Location, 116 bytes and the flag make up the 121-byte record; the flag leaves out the
        // 120-byte matrix but not the status at offset 120.
        Bytes matrix = words({10}) + Bytes(116, 0x33) + Bytes{1};
        out = through({sel("A122"), matrix, 124});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 120), Bytes(120, kUnwritten));
        EXPECT_EQ(u32(out, 120), kDone);

        // The subframe record: preset when the pipe has no timing yet, the
        // pipe's answer unconverted.
        out = through({sel("A124"), Bytes(48, 0x21) + Bytes{0}, 52});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 48), Bytes(48, 0x21));
        EXPECT_EQ(u32(out, 48), 0u);
        pipe.subframes = true;
        // The pipe has timing now, yet the flag keeps the record untouched; only the answer
        // changes to 1.
        out = through({sel("A124"), Bytes(48, 0x21) + Bytes{1}, 52});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 48), Bytes(48, kUnwritten));
        EXPECT_EQ(u32(out, 48), 1u);
        out = through({sel("A124"), Bytes(48, 0x21) + Bytes{0}, 52});
        uint64_t r[6];
        memcpy(r, out.data(), sizeof r);
        const uint64_t ns = r[4];  // one subframe of mode 1
        EXPECT_GT(ns, 0u);
        EXPECT_EQ(r[1], 2u * 24000);
        EXPECT_EQ(r[3], 3u * 24000);
        EXPECT_EQ(r[5], 24000u);
        // Times are seconds with 32 fraction bits, rounded down. With ns at 1000000, two subframes
        // are 2000000 ns, and 2000000 * 2^32 / 10^9 gives 8589934. The 128-bit step keeps the
        // shift from overflowing for large ns; the second product uses three subframes, to match
        // the 2 and 3 times 24000 ticks in r[1] and r[3].
        EXPECT_EQ(r[0], uint64_t((static_cast<unsigned __int128>(2 * ns) << 32) / 1000000000u));
        EXPECT_EQ(r[2], uint64_t((static_cast<unsigned __int128>(3 * ns) << 32) / 1000000000u));
    });
}

TEST_F(PipeRpc, TheParameterSetIsCopiedInMarkedAndAnnounced) {
    // Static, because the changed callback is written without captures and can reach only such a
    // variable; it is reset below since it outlives a single run of the test.
    static unsigned changes;
    changes = 0;
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        pipe.withParameters = true;
        pipe.parameters.changed = [](void*) { ++changes; };
        Bytes set(3085, 0x42);
        set[3084] = 0;
        EXPECT_EQ(through({sel("A101"), set, 4}), words({kDone}));
        EXPECT_TRUE(pipe.parameters.dirty);
        // The last body byte is the one checked, so a copy that stops early fails.
        EXPECT_EQ(pipe.parameters.body[3083], 0x42);
        // The flag now says that no body came with the call. The refusal must also leave the
        // callback alone, which the final count of 1 confirms.
        set[3084] = 1;  // nothing to copy
        EXPECT_EQ(through({sel("A101"), set, 4}), words({kBadCategory}));
    });
    EXPECT_EQ(changes, 1u);
}

TEST_F(PipeRpc, StashReachesLocations8And9AndNothingElse) {
    std::vector<uint32_t> categories;
    bool stashed8 = false, stashed9 = false;
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        // Fifteen values: three zeros, the nine matrix entries, three zeros. Entries 3, 7 and 11
        // form the diagonal, and 1 << 32 is one in a format with 32 fraction bits.
        const int64_t identity[15] = {0, 0, 0, 1ll << 32, 0, 0, 0, 1ll << 32, 0, 0, 0, 1ll << 32, 0, 0, 0};
        pipe.m8.set(identity, 0);
        pipe.m9.set(identity, 0);
        // Only 0 and 5 are accepted. The others cover the gap between them, the value just past
        // them and the largest u32, each of which must answer unsupported.
        for (uint32_t selector : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu})
            categories.push_back(u32(through({sel("A102"), words({selector, 1}), 4}), 0));
        stashed8 = pipe.m8.flags() & GLB::MatrixHandler::kStashed;
        stashed9 = pipe.m9.flags() & GLB::MatrixHandler::kStashed;
    });
    EXPECT_EQ(categories,
              (std::vector<uint32_t>{kDone, kUnsupportedCategory, kUnsupportedCategory, kUnsupportedCategory,
                                     kUnsupportedCategory, kDone, kUnsupportedCategory, kUnsupportedCategory}));
    EXPECT_TRUE(stashed8);
    EXPECT_TRUE(stashed9);
}

TEST_F(PipeRpc, MatricesGoToTheirLocationsAndTheGainToLocation10) {
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        Bytes values(120, 0);
        const int64_t one = 1ll << 32;
        // Byte offsets 24, 56 and 88 are entries 3, 7 and 11 of eight bytes each, which makes an
        // identity again.
        for (size_t at : {24u, 56u, 88u}) memcpy(&values[at], &one, 8);
        EXPECT_EQ(through({sel("A123"), words({9}) + values + Bytes{0}, 4}), words({kDone}));
        // Reading location 9 back gives the same 120 bytes, so the matrix is neither converted nor
        // reordered on its way through.
        Bytes out = through({sel("A122"), words({9}) + Bytes(116, 0) + Bytes{0}, 124});
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 120), values);
        // 11 and 7 lie just outside the locations this pipe serves, and both directions must
        // refuse them as bad arguments. The status sits at offset 0 for the set and behind the
        // matrix for the get.
        EXPECT_EQ(u32(through({sel("A123"), words({11}) + values + Bytes{0}, 4}), 0), kBadCategory);
        EXPECT_EQ(u32(through({sel("A122"), words({7}) + Bytes(116, 0) + Bytes{0}, 124}), 120), kBadCategory);
        // A112 names no location, so the flag is raised by hand first; finding it lowered
        // afterwards shows that the gain reached this matrix.
        pipe.m10.applied = true;
        EXPECT_EQ(through({sel("A112"), words({0x8000}), 4}), words({kDone}));
        EXPECT_FALSE(pipe.m10.applied);
    });
}

TEST_F(PipeRpc, P3ChromaticitiesGiveTheIdentityAsRecord28) {
    std::vector<uint32_t> categories;
    GLB::CscRecord record = {};
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe&) {
        // Packs eight floats as four x, y pairs: white point, red, green, blue.
        auto call = [](std::initializer_list<float> c) {
            Bytes in(32);
            memcpy(in.data(), std::data(c), 32);
            return u32(through({sel("A127"), in, 4}), 0);
        };
        categories.push_back(call({0.3127f, 0.329f, 0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f}));
        // The record is copied here, before the refused calls, so the check below sees the result
        // of the valid set alone.
        record = *GLB::get_CSC(GLB::kRuntimeCsc);
        // A white point with y of 0 can't be scaled to a colour, as that divides by y.
        categories.push_back(call({0.3127f, 0.0f, 0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f}));
        categories.push_back(call({0.3127f, 0.329f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}));  // one point: no inverse
        categories.push_back(call({0.3127f, 0.329f, NAN, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f}));
    });
    EXPECT_EQ(categories, (std::vector<uint32_t>{kDone, kRefusedCategory, kRefusedCategory, kRefusedCategory}));
    // The matrix is row by row, so entries 0, 4 and 8 are the diagonal. One is 0x10000000, 28
    // fraction bits; the tolerance of 64 is about 0.00000024 and allows for float rounding.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(record.matrix[i], i % 4 == 0 ? 0x10000000 : 0, 64) << i;
}

TEST_F(PipeRpc, TheAlwaysOnPropertyIsClearedAndRead) {
    std::vector<uint8_t> values;
    run_pipe([&](GLB::UnifiedPipeline& p, LoggingPipe&) {
        // The property is added inside the gate with the value 1, so the first read has something
        // to find and the later 0 can only come from the clear.
        p.inGate([&] {
            return p.props()->addTypedProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 1, nullptr, nullptr,
                                                          nullptr);
        });
        values.push_back(through({sel("A115"), {}, 1})[0]);
        through({sel("A114"), {}, 0});
        values.push_back(through({sel("A115"), {}, 1})[0]);
    });
    EXPECT_EQ(values, (std::vector<uint8_t>{1, 0}));
}

// Block type 5 of 12 bytes and one or two arguments, get and set only.
struct Served {
    Bytes payload;
    std::vector<uint32_t> params;
};
// Global, because the handler's callbacks are plain functions and this test gives them no context.
Served g_served;

uint32_t serve_set(void*, const void* payload, const uint32_t* params, uint32_t count, uint64_t, uint32_t) {
    const auto* p = static_cast<const uint8_t*>(payload);
    // Payload and arguments are copied, so the checks after the run don't depend on memory that
    // belonged to the call.
    g_served = {Bytes(p, p + 12), std::vector<uint32_t>(params, params + count)};
    return 0;
}
uint32_t serve_get(void*, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t) {
    // Writes just the 12 bytes of the payload; what the host finds behind them in its 4096-byte
    // area is the firmware's doing.
    memset(reinterpret_cast<void*>(buffer), 0x6B, 12);
    return 0;
}

// Builds the record by offset: type at 8, the must-be-zero word at 12, arguments from 16, their
// length at 80, data from 84. The argument area holds 16 words, so args must not be longer; the
// nine used below end at byte 52. Everything not set stays zero.
Bytes block_request(uint32_t type, uint32_t mustBeZero, std::vector<uint32_t> args, bool get, uint8_t fill = 0) {
    Bytes r(get ? GLB::pipe_rpc::kBlockGetBytes : GLB::pipe_rpc::kBlockSetBytes, 0);
    memcpy(&r[8], &type, 4);
    memcpy(&r[12], &mustBeZero, 4);
    for (size_t i = 0; i < args.size(); ++i) memcpy(&r[16 + 4 * i], &args[i], 4);
    // The length counts bytes, not arguments: {7, 8} gives 8.
    const uint32_t length = uint32_t(4 * args.size());
    memcpy(&r[80], &length, 4);
    if (!get) memset(&r[GLB::pipe_rpc::kBlockHeadBytes], fill, GLB::pipe_rpc::kDataBytes);
    return r;
}

TEST_F(PipeRpc, BlockRequestsRunWithTheHandlersOwnPayloadSize) {
    std::vector<uint32_t> categories;
    Bytes got;
    run_pipe([&](GLB::UnifiedPipeline&, LoggingPipe& pipe) {
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        // Type 5 takes one to two arguments and a 12-byte payload. The last callback is null, so a
        // request of the third kind has nothing to run.
        PBTBlockHandler* handler =
            PBTBlockHandler::create({5, 1, 2, 12, nullptr, 0, true}, nullptr, serve_get, serve_set, nullptr);
        manager->add(handler);
        handler->release();
        pipe.give_block_manager(manager);
        auto set = [&](Bytes r) { categories.push_back(u32(through({sel("A119"), r, 4}), 0)); };
        set(block_request(5, 0, {7, 8}, false, 0x19));
        set(block_request(5, 1, {7}, false));                          // the must-be-zero word
        set(block_request(5, 0, {}, false));                           // fewer arguments than the handler takes
        set(block_request(5, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false));  // more than a request carries
        Bytes odd = block_request(5, 0, {7}, false);
        // Overwrites the low byte of the little-endian length; the other three are already zero. 6
        // bytes are one and a half arguments.
        odd[80] = 6;  // not whole words
        set(odd);
        // 68 is a whole number of words, 17, but four bytes more than the 64-byte area.
        odd[80] = 68;  // past the argument area
        set(odd);
        set(block_request(6, 0, {7}, false));  // nobody serves type 6
        // Type and argument are valid here, so the unsupported answer comes from the handler's
        // empty third slot.
        categories.push_back(u32(through({sel("A121"), block_request(5, 0, {7}, false), 4}), 0));
        const Bytes out = through({sel("A120"), block_request(5, 0, {7}, true), 4100});
        // Four bytes more than the payload are kept, to show that the area behind it reads as zero
        // and not as leftover data.
        got = Bytes(out.begin(), out.begin() + 16);
        categories.push_back(u32(out, 4096));
        // The pipe must let go of the manager before it is deleted, as the pipe lives on after
        // this body.
        pipe.give_block_manager(nullptr);
        delete manager;
    });
    EXPECT_EQ(categories, (std::vector<uint32_t>{kDone, kBadCategory, kBadCategory, kBadCategory, kBadCategory,
                                                 kBadCategory, kUnsupportedCategory, kUnsupportedCategory, kDone}));
    // Still the values of the first set. The refused requests carried a zero filling, so one that
    // had reached the handler would have replaced them.
    EXPECT_EQ(g_served.payload, Bytes(12, 0x19));
    EXPECT_EQ(g_served.params, (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(got, Bytes(12, 0x6B) + Bytes(4, 0));
}

}  // namespace

namespace {

// A framebuffer driver that is not the unified pipeline has no pipe: every
// call with a status answers unsupported, the queries answer 0.
TEST_F(Driver, ADriverWithoutAPipeAnswersUnsupported) {
    std::vector<std::string> wrong;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        GLB::registerPipeRpcCallees();
        GLB::Glassboard* driver = GLB::Glassboard::withInstance(0);
        ASSERT_NE(driver, nullptr);
        for (const char* name : {"A102", "A108", "A112", "A113", "A123", "A130", "A131", "A132"}) {
            for (const Record& r : kRecords) {
                if (strcmp(r.name, name)) continue;
                // A zero record of the exact size passes the size check, so the answer tells about
                // the missing pipe and not about the record.
                const Bytes out = through({sel(name), Bytes(r.in, 0), r.out});
                // A131 and A132 are the exceptions: they answer refused, the same category they
                // give on the logging pipe.
                const uint32_t want =
                    !strcmp(name, "A131") || !strcmp(name, "A132") ? kRefusedCategory : kUnsupportedCategory;
                if (u32(out, r.statusAt) != want)
                    wrong.push_back(std::string(name) + " " + std::to_string(u32(out, r.statusAt)));
            }
        }
        // These two have no status field, so a missing pipe can show only as a zero value.
        if (through({sel("A116"), {}, 1}) != Bytes{0}) wrong.push_back("A116");
        if (through({sel("A128"), {}, 4}) != words({0})) wrong.push_back("A128");
        // The block get keeps its status behind the data area, hence the read at 4096.
        if (u32(through({sel("A120"), Bytes(88, 0), 4100}), 4096) != kUnsupportedCategory) wrong.push_back("A120");
        driver->release();
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
}

}  // namespace
