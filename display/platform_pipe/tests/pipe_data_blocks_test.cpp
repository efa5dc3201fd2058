// The pipe's data blocks through its block manager: the request shape
// checked before any callback, the CA record, the pixel tap, and the
// panel controller's registers answered by the simulated TCON through the
// diagnostics handler.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/platform_pipe/tests/tcon_path.h"

namespace {

using namespace pipe_blocks;
using Pipe = UPPipeLyx_Vardon;
using Bytes = std::vector<uint8_t>;
using qumb_test::lines_with;

// These values go unchanged to run_block_request() and to the manager's find(), so they have to
// match what the block manager takes as a direction.
constexpr uint32_t kGet = 0, kSet = 1, kBufferedGet = 2;

using pipe_test::TconPath;

// Holds the status and the whole data area, not just the bytes of the requested size. For anything
// but a get, no output buffer is passed and out keeps its 0xEE filler.
struct Answer {
    uint32_t status;
    Bytes out;
};

// One host request as the stubs hand it over.
Answer request(Pipe* pipe, uint32_t direction, int32_t type, uint32_t size, std::vector<uint64_t> args = {},
               const Bytes& data = {}) {
    GLB::BlockRequest r = {};
    r.type = type;
    // The size is the caller's claim and is independent of the bytes in data, which lets a case
    // announce 2879 or 4097 bytes without building such a payload.
    r.size = size;
    r.argumentCount = uint32_t(args.size());
    // Copies eight arguments at most while argumentCount keeps the true number, so the
    // nine-argument case reaches the check without writing a ninth one here.
    for (size_t i = 0; i < args.size() && i < 8; ++i) r.arguments[i] = args[i];
    Bytes area(GLB::BlockRequest::kDataBytes, 0);
    // Longer data is cut to the area and shorter data is followed by zeros, so the block manager
    // is given a full-sized buffer in each case.
    std::copy_n(data.begin(), std::min(data.size(), area.size()), area.begin());
    r.data = area.data();
    // The 0xEE filler separates bytes a handler wrote from bytes it left alone: a zero found in
    // the answer was really written.
    Answer a{0, Bytes(GLB::BlockRequest::kDataBytes, 0xEE)};
    a.status = GLB::run_block_request(pipe->block_manager(), direction, r, direction == kGet ? a.out.data() : nullptr);
    return a;
}

// Copies instead of casting a pointer, because records hold fields at unaligned offsets, such as
// the lume data at 6. There is no bounds check; offset plus the size of T has to stay inside b.
template <class T>
T at(const Bytes& b, size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// T sets how many bytes are written, so callers name it: put<uint16_t> at offset 4 leaves offset 6
// free for the next field, where a plain int literal would overwrite it.
template <class T>
void put(Bytes& b, size_t offset, T v) {
    std::memcpy(b.data() + offset, &v, sizeof v);
}

class PipeDataBlocks : public pipe_test::PipeTest {
protected:
    // The body gets a booted pipe whose diagnostics reach the TCON; the
    // handlers run in the gate of a loop of their own.
    void with_pipe(const std::function<void(Pipe*)>& body, const char* bootArgs = nullptr) {
        // Patches the boot information before run() starts, since the arguments set inside the
        // body count only if that information allows them.
        if (bootArgs) allow_boot_args();
        run([&] {
            // Has to come before booted(), so that the pipe already finds the arguments while it
            // initialises and boots.
            if (bootArgs) boot_args_set(bootArgs, kBootArgsBytes);
            block_test::Stream s;
            glb_test::GatedLoop g = glb_test::make_gated_loop("glb_blocks", 20);
            Pipe* pipe = booted(s);
            GLB::M3DiagsHandler handler(&path_, g.gate, 0, 50);
            // The links run both ways: the handler sends through path_, and path_ needs the
            // handler. Tests also take the handler back from path_.handler.
            path_.handler = &handler;
            pipe->set_diags_handler(&handler);
            pipe->block_manager()->set_workloop(g.loop);
            body(pipe);
            // The loop, its gate and the handler are locals of this body. The pipe is detached
            // from them before its release, so it holds no pointer to them while it is torn down.
            pipe->block_manager()->set_workloop(nullptr);
            pipe->set_diags_handler(nullptr);
            pipe->release();
        });
    }
    // A fixture member and not a local of the body, so a test can preload registers before the
    // pipe exists and read the command log after it is gone.
    TconPath path_;
};

// One request's shape and the status it is answered.
struct Case {
    // Printed when the status differs, as the loop in expect_statuses() would otherwise not tell
    // which row failed.
    const char* what;
    uint32_t direction;
    int32_t type;
    uint32_t size;
    std::vector<uint64_t> args;
    uint32_t status;
};

// Runs the rows in order against one pipe with the same payload, and only collects. The comparison
// is left to expect_statuses() after the pipe has been released.
template <size_t N>
std::vector<uint32_t> statuses_of(Pipe* pipe, const Case (&cases)[N], const Bytes& data = {}) {
    std::vector<uint32_t> statuses;
    for (const Case& c : cases) statuses.push_back(request(pipe, c.direction, c.type, c.size, c.args, data).status);
    return statuses;
}

template <size_t N>
void expect_statuses(const std::vector<uint32_t>& statuses, const Case (&cases)[N]) {
    // Guards the indexing below, for instance when the body never ran and the list is empty. An
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(statuses.size(), N);
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
}

TEST_F(PipeDataBlocks, AWrongShapeIsRefusedBeforeAnyCallback) {
    // Two answers are told apart: 0x80000001 for a size or argument list that doesn't fit the
    // type, and 0x8000000B for a type or direction that has no handler.
    const Case cases[] = {
        {"CA one byte short", kSet, 7, 2879, {}, 0x80000001},
        {"CA one byte long", kSet, 7, 2881, {}, 0x80000001},
        {"CA with an argument", kGet, 7, 2880, {1}, 0x80000001},
        {"tap configuration short", kSet, 29, 51, {}, 0x80000001},
        {"tap configuration long", kSet, 29, 53, {}, 0x80000001},
        {"tap read-out short", kGet, 30, 151, {}, 0x80000001},
        {"bcon with a fourth argument", kGet, 44, 2056, {1, 2, 3, 4}, 0x80000001},
        {"bcon long", kSet, 44, 2057, {1, 2}, 0x80000001},
        {"lume with a third argument", kGet, 48, 12, {1, 2, 3}, 0x80000001},
        {"lume short", kSet, 48, 11, {}, 0x80000001},
        {"no set of the read-out", kSet, 30, 152, {}, 0x8000000B},
        {"no get of the tap configuration", kGet, 29, 52, {}, 0x8000000B},
        {"no buffered get", kBufferedGet, 7, 2880, {}, 0x8000000B},
        {"an unknown type", kGet, 99, 4, {}, 0x8000000B},
        {"beyond the data area", kSet, 7, 4097, {}, 0x80000001},
        {"nine arguments", kGet, 44, 2056, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x80000001},
        {"an argument past 32 bits", kGet, 44, 2056, {1ull << 32, 2}, 0x80000001},
    };
    std::vector<uint32_t> statuses;
    uint32_t tapState = 99;
    Bytes ca;
    with_pipe([&](Pipe* pipe) {
        // A payload with the right version and table size, so the refusals can't be put down to
        // its content. Its other words are zero: had a set of type 7 got through, the value read
        // back at offset 32 would be 0 and not -20.
        Bytes valid(2880, 0);
        put<uint32_t>(valid, 0, 1);
        put<uint32_t>(valid, 64, 600);
        statuses = statuses_of(pipe, cases, valid);
        tapState = pipe->tap().state;
        ca = request(pipe, kGet, 7, 2880).out;
    });
    expect_statuses(statuses, cases);
    EXPECT_TRUE(path_.tcon.log().empty());  // no register access ran
    EXPECT_EQ(tapState, 0u);
    EXPECT_EQ(at<int32_t>(ca, 4 + 7 * 4), -20);  // the defaults stand
}

// The types the pipe's manager serves in either direction.
std::vector<int32_t> served_types(Pipe* pipe) {
    std::vector<int32_t> served;
    // Probes types 0 to 63 only; a type numbered higher would go unnoticed here.
    for (int32_t type = 0; type < 64; ++type)
        for (uint32_t direction : {kGet, kSet})
            if (PBTBlockHandlerGeneric* handler = pipe->block_manager()->find(type, direction)) {
                // find() hands the handler over with a reference, which has to be given back even
                // though only its existence matters.
                handler->release();
                // Types are visited in rising order, so a look at the last entry is enough to
                // avoid duplicates: a type with both a get and a set is listed once.
                if (served.empty() || served.back() != type) served.push_back(type);
            }
    return served;
}

bool has(const std::vector<int32_t>& types, int32_t type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The compensation blocks list their records with the pipe's manager as
// they boot. The LED and BRC stages exist only on PCC2D generation 3, so
// their types (23; 51 and 54) are served there and nowhere else.
TEST_F(PipeDataBlocks, TheCompensationBlocksServeTheirTypes) {
    std::vector<int32_t> served;
    with_pipe([&](Pipe* pipe) { served = served_types(pipe); });
    for (int32_t type : {5, 21, 22, 25, 26, 42}) EXPECT_TRUE(has(served, type)) << "type " << type;
    // The negative half matters as much as the positive one: these three types must be missing on
    // a pipe booted without arguments.
    for (int32_t type : {23, 51, 54}) EXPECT_FALSE(has(served, type)) << "type " << type;
}

TEST_F(PipeDataBlocks, Generation3AddsTheLedAndBrcTypes) {
    std::vector<int32_t> served;
    // The only difference from the test before is the boot argument; its value 2 is what brings up
    // the generation 3 stages.
    with_pipe([&](Pipe* pipe) { served = served_types(pipe); }, "glb_pcc2d_mode=2");
    for (int32_t type : {5, 21, 22, 23, 25, 26, 42, 51, 54}) EXPECT_TRUE(has(served, type)) << "type " << type;
}

// The colour manager's table record (type 27, 24 bytes, get only):
// version 1, 0, the accuracy tables' header and the selector, 100.0 in
// 16.16 after boot.
TEST_F(PipeDataBlocks, TheColourManagersTableRecordIsReadOnly) {
    Answer got, set;
    with_pipe([&](Pipe* pipe) {
        got = request(pipe, kGet, 27, 24);
        // Uses the same size as the get that succeeds, so the refusal comes from the direction and
        // not from the shape.
        set = request(pipe, kSet, 27, 24, {}, Bytes(24, 0));
    });
    EXPECT_EQ(got.status, 0u);
    EXPECT_EQ(at<uint32_t>(got.out, 0), 1u);
    EXPECT_EQ(at<uint32_t>(got.out, 4), 0u);
    // The selector is the fifth word; 100 << 16 is 6553600. The words at 8, 12 and 20 are left
    // unchecked.
    EXPECT_EQ(at<uint32_t>(got.out, 16), 100u << 16);
    EXPECT_EQ(set.status, 0x8000000Bu);  // no set
}

TEST_F(PipeDataBlocks, TheCARecordRoundTripsAndABadRecordChangesNothing) {
    Bytes defaults, after, refused;
    uint32_t set = 99, badVersion = 99, badSize = 99;
    with_pipe([&](Pipe* pipe) {
        defaults = request(pipe, kGet, 7, 2880).out;
        // Cuts the record out of the larger data area and edits a copy, so every field not touched
        // below keeps a value the pipe itself delivered.
        Bytes r(defaults.begin(), defaults.begin() + 2880);
        put<int32_t>(r, 4, 7);
        // The last of the 600 table entries, at offset 68 + 2396 = 2464. Together with the first
        // word at 4 it shows that the table is taken over to its end.
        put<int32_t>(r, 68 + 599 * 4, -5);
        put<uint32_t>(r, 2496, 9);
        put<uint32_t>(r, 2776, 0xDEAD);  // ignored
        put<uint32_t>(r, 2784, 0x104);
        set = request(pipe, kSet, 7, 2880, {}, r).status;
        after = request(pipe, kGet, 7, 2880).out;
        // Both copies also change the word at offset 4, to 1 and to 2. If a refused record were
        // applied even in part, the final get would show that instead of 7.
        Bytes v2 = r, small = r;
        put<uint32_t>(v2, 0, 2);
        put<int32_t>(v2, 4, 1);
        put<uint32_t>(small, 64, 599);
        put<int32_t>(small, 4, 2);
        badVersion = request(pipe, kSet, 7, 2880, {}, v2).status;
        badSize = request(pipe, kSet, 7, 2880, {}, small).status;
        refused = request(pipe, kGet, 7, 2880).out;
    });
    EXPECT_EQ(at<uint32_t>(defaults, 0), 1u);
    EXPECT_EQ(at<uint32_t>(defaults, 64), 600u);
    EXPECT_EQ(at<uint32_t>(defaults, 68), 0x75c32224u);
    // Entry 75 lies at offset 368 and equals entry 0: the 600 entries are made of sets of 75,
    // which gives eight of them.
    EXPECT_EQ(at<uint32_t>(defaults, 68 + 75 * 4), 0x75c32224u);  // each set repeated
    EXPECT_EQ(at<uint32_t>(defaults, 2480), 0x4189374cu);
    EXPECT_EQ(at<uint32_t>(defaults, 2500), 0x032f1aa0u);
    // Entry 64 is the last one before the six words: it ends at 2760, exactly where they begin.
    EXPECT_EQ(at<uint32_t>(defaults, 2500 + 64 * 4), 0x5053f7ceu);
    EXPECT_EQ(at<uint32_t>(defaults, 2760 + 12), 0u);  // the fourth of the six words
    EXPECT_EQ(at<uint32_t>(defaults, 2784 + 4), 4u);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(at<int32_t>(after, 4), 7);
    EXPECT_EQ(at<int32_t>(after, 68 + 599 * 4), -5);
    EXPECT_EQ(at<uint32_t>(after, 2496), 9u);
    // This is the fifth of the six words. The set accepted 0xDEAD there without an error, yet
    // nothing of it comes back.
    EXPECT_EQ(at<uint32_t>(after, 2776), 0u);  // zero in a get
    EXPECT_EQ(at<uint32_t>(after, 2784), 0x104u);
    EXPECT_EQ(badVersion, 0x8000000Bu);
    EXPECT_EQ(badSize, 0x8000000Bu);
    // Compares the complete answers, so a change in any field counts, not just in the ones edited
    // above.
    EXPECT_EQ(refused, after);
    // Only the table of 599 entries logs this; the wrong version is turned down without this
    // message.
    EXPECT_EQ(lines_with("Unsupported response lut size").size(), 1u);
}

TEST_F(PipeDataBlocks, TheTapIsReadOnlyOnceAFrameCapturedIt) {
    // The first word selects the kind. Kind 1 uses the words at 4 to 16, kind 2 the two at 20 and
    // 24 and the six from 28 to 48, which fill the 52 bytes exactly.
    Bytes kind1(52, 0), kind2(52, 0), kind3(52, 0);
    put<uint32_t>(kind1, 0, 1), put<uint32_t>(kind1, 4, 10), put<uint32_t>(kind1, 8, 20);
    put<uint32_t>(kind1, 12, 3), put<uint32_t>(kind1, 16, 4);
    put<uint32_t>(kind2, 0, 2), put<uint32_t>(kind2, 20, 30), put<uint32_t>(kind2, 24, 40);
    for (uint32_t i = 0; i < 6; ++i) put<uint32_t>(kind2, 28 + 4 * i, 100 + i);
    put<uint32_t>(kind3, 0, 3);
    uint32_t statuses[5] = {};
    uint32_t states[5] = {};
    Tap second;
    Bytes early, captured;
    with_pipe([&](Pipe* pipe) {
        statuses[0] = request(pipe, kSet, 29, 52, {}, kind1).status;
        states[0] = pipe->tap().state;
        // Reads too early on purpose: the request fails with 0x80000007, its version word is
        // filled in all the same, and the configured tap survives.
        Answer a = request(pipe, kGet, 30, 152);
        statuses[1] = a.status, early = a.out, states[1] = pipe->tap().state;
        // The two calls have to come in this order, as a frame counts only after the swap carrying
        // the tap was programmed: the state goes from 1 to 2 and then to 3.
        pipe->tap_swap_programmed();
        states[2] = pipe->tap().state;
        pipe->tap_frame_ended();
        states[3] = pipe->tap().state;
        a = request(pipe, kGet, 30, 152);
        statuses[2] = a.status, captured = a.out, states[4] = pipe->tap().state;
        // Possible right after the successful read, which returned the state to 0 and so ended the
        // first tap.
        statuses[3] = request(pipe, kSet, 29, 52, {}, kind2).status;
        // Copied while the pipe still exists; the expectations run after its release.
        second = pipe->tap();
        statuses[4] = request(pipe, kSet, 29, 52, {}, kind3).status;
    });
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[1], 0x80000007u);
    EXPECT_EQ(at<uint32_t>(early, 0), 1u);
    // Configured, still configured after the early read, programmed, captured, and idle again once
    // the read-out succeeded.
    EXPECT_EQ(std::vector<uint32_t>(states, states + 5), (std::vector<uint32_t>{1, 1, 2, 3, 0}));
    EXPECT_EQ(statuses[2], 0u);
    EXPECT_EQ(at<uint32_t>(captured, 0), 1u);
    EXPECT_EQ(at<uint32_t>(captured, 148), 0u);  // no block of this build has tap registers
    EXPECT_EQ(statuses[3], 0u);
    EXPECT_EQ(second.first, 30u);
    EXPECT_EQ(second.second, 40u);
    EXPECT_EQ(std::vector<uint32_t>(second.taps, second.taps + 6),
              (std::vector<uint32_t>{100, 101, 102, 103, 104, 105}));
    // The size is right here, so a bad kind is answered with the same status as a bad shape.
    EXPECT_EQ(statuses[4], 0x80000001u);
}

// The count is passed separately from the data so that a test can make the two disagree. The data
// begins after two header words, which leaves 2056 - 8 = 2048 bytes; more than that would run past
// the buffer.
Bytes bcon_payload(std::vector<uint8_t> data, uint32_t count) {
    Bytes p(2056, 0);
    put<uint32_t>(p, 0, 1);
    put<uint32_t>(p, 4, count);
    std::copy(data.begin(), data.end(), p.begin() + 8);
    return p;
}

TEST_F(PipeDataBlocks, BconReadsAndWritesGoRegisterByRegister) {
    path_.tcon.set_bcon(0x10, 0, 0xA1);
    path_.tcon.set_bcon(0x11, 0, 0xA2);
    path_.tcon.set_bcon(0x20, 5, 0xB1);
    path_.tcon.set_bcon(0x21, 5, 0xB2);
    Answer plain, indexed, mismatch, written, zero, tooMany, type1;
    with_pipe([&](Pipe* pipe) {
        // The arguments are a count and a first address, and a third one adds an index within each
        // register.
        plain = request(pipe, kGet, 44, 2056, {2, 0x10});
        indexed = request(pipe, kGet, 44, 2056, {2, 0x20, 5});
        // The argument asks for three bytes while the payload's header says two. It runs before
        // the valid write to the same address, so a stray command would show up in the log as an
        // extra 0x300000.
        mismatch = request(pipe, kSet, 44, 2056, {3, 0x30}, bcon_payload({1, 2, 3}, 2));
        written = request(pipe, kSet, 44, 2056, {3, 0x30}, bcon_payload({7, 8, 9}, 3));
        zero = request(pipe, kGet, 44, 2056, {0, 0x10});
        // One more than the 2048 data bytes the record can hold.
        tooMany = request(pipe, kGet, 44, 2056, {2049, 0x10});
        type1 = request(pipe, kGet, 44, 2056, {1});
    });
    EXPECT_EQ(plain.status, 0u);
    EXPECT_EQ(at<uint32_t>(plain.out, 4), 2u);
    EXPECT_EQ(plain.out[8], 0xA1);
    EXPECT_EQ(plain.out[9], 0xA2);
    EXPECT_EQ(indexed.status, 0u);
    EXPECT_EQ(indexed.out[8], 0xB1);
    EXPECT_EQ(indexed.out[9], 0xB2);
    EXPECT_EQ(mismatch.status, 0x80000001u);
    EXPECT_EQ(written.status, 0u);
    EXPECT_EQ(path_.tcon.bcon(0x30), 7);
    EXPECT_EQ(path_.tcon.bcon(0x32), 9);
    // Refused before anything was sent: the command list below has no entry for them.
    for (const Answer* a : {&zero, &tooMany, &type1}) EXPECT_EQ(a->status, 0x80000001u);
    EXPECT_EQ(lines_with("write_bcon_register: invalid payload size").size(), 1u);
    EXPECT_EQ(lines_with("unsupported access type 1").size(), 1u);
    // The commands the TCON saw: operation and address word.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // The address word is the register shifted left by 16 with the index in the low half, so
    // register 0x20 at index 5 gives 0x200005. Operation 0 is the plain read, 2 the indexed read
    // and 1 the write, one command per register.
    for (const auto& c : path_.tcon.log()) seen.push_back({c.operation, c.address});
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x100000}, {0, 0x110000}, {2, 0x200005}, {2, 0x210005}, {1, 0x300000}, {1, 0x310000}, {1, 0x320000}};
    EXPECT_EQ(seen, expected);
}

TEST_F(PipeDataBlocks, AFailedBconReadAnswersWhatWasReadBeforeIt) {
    path_.tcon.set_bcon(0x40, 0, 0x5A);
    Answer second, first;
    with_pipe([&](Pipe* pipe) {
        // Commands are counted from 1 over the whole test: register 0x40 is read by the first, the
        // second fails, and the third register is never asked for.
        path_.tcon.fail_command(2);
        second = request(pipe, kGet, 44, 2056, {3, 0x40});
        path_.tcon.fail_command(3);  // the next read's first command
        first = request(pipe, kGet, 44, 2056, {3, 0x40});
    });
    // A partial read counts as success, so the caller has to look at the count word, here 1, and
    // not at the status alone. Only when the very first register fails does the request itself
    // fail.
    EXPECT_EQ(second.status, 0u);
    EXPECT_EQ(at<uint32_t>(second.out, 4), 1u);
    EXPECT_EQ(second.out[8], 0x5A);
    // Zero and not the 0xEE filler: the unread part of the record is cleared.
    EXPECT_EQ(second.out[9], 0);
    EXPECT_EQ(first.status, 0x8000000Au);
    EXPECT_EQ(at<uint32_t>(first.out, 4), 0u);
    // Two commands from the first request and one from the second, as each stops at its failure.
    EXPECT_EQ(path_.tcon.log().size(), 3u);
    EXPECT_EQ(lines_with("failed to read value at idx=1").size(), 1u);
    EXPECT_EQ(lines_with("failed to read value at idx=0").size(), 1u);
}

TEST_F(PipeDataBlocks, LumeNeedsAnAddressAndAByteCount) {
    // Four neighbouring bytes, 0x10 to 0x13, one more than the three-byte read needs, so a read
    // that goes too far would be seen.
    for (uint32_t i = 0; i < 4; ++i) path_.tcon.set_lume(0x1234 + i, uint8_t(0x10 + i));
    Answer one, three, six, write, badVersion;
    with_pipe([&](Pipe* pipe) {
        one = request(pipe, kGet, 48, 12, {0x1234});
        three = request(pipe, kGet, 48, 12, {0xF1234, 3});  // the address's low 16 bits
        // Asking for six is no error: the read is cut to the four data bytes, and the last two
        // bytes of the record stay zero.
        six = request(pipe, kGet, 48, 12, {0x1234, 6});
        Bytes w(12, 0);
        put<uint32_t>(w, 0, 1);
        put<uint16_t>(w, 4, 0x2000);
        // Lies directly behind the 16-bit address. The lowest byte goes to the lowest address:
        // 0x11 to 0x2000 and 0x44 to 0x2003.
        put<uint32_t>(w, 6, 0x44332211);
        write = request(pipe, kSet, 48, 12, {}, w);
        put<uint32_t>(w, 0, 2);
        badVersion = request(pipe, kSet, 48, 12, {}, w);
    });
    EXPECT_EQ(one.status, 0x80000001u);
    EXPECT_EQ(lines_with("please specify read address and number of bytes").size(), 1u);
    EXPECT_EQ(three.status, 0u);
    EXPECT_EQ(at<uint16_t>(three.out, 4), 0x1234);
    EXPECT_EQ(Bytes(three.out.begin() + 6, three.out.begin() + 12), (Bytes{0x10, 0x11, 0x12, 0, 0, 0}));
    EXPECT_EQ(six.status, 0u);
    EXPECT_EQ(Bytes(six.out.begin() + 6, six.out.begin() + 12), (Bytes{0x10, 0x11, 0x12, 0x13, 0, 0}));
    EXPECT_EQ(write.status, 0u);
    EXPECT_EQ(path_.tcon.lume(0x2000), 0x11);
    EXPECT_EQ(path_.tcon.lume(0x2003), 0x44);
    EXPECT_EQ(badVersion.status, 0x80000001u);
    // The two good reads and the write. Unlike the bcon registers, several bytes travel in a
    // single command.
    EXPECT_EQ(path_.tcon.log().size(), 3u);  // the refusals sent nothing
}

TEST_F(PipeDataBlocks, PanelRegistersNeedTheHandlerAndADisplayThatIsOn) {
    Answer noHandler, off;
    with_pipe([&](Pipe* pipe) {
        // Kept so that the handler can be put back for the second half, which needs it present to
        // show that the power state alone stops the request.
        GLB::M3DiagsHandler* handler = path_.handler;
        pipe->set_diags_handler(nullptr);
        noHandler = request(pipe, kGet, 44, 2056, {1, 0x10});
        pipe->set_diags_handler(handler);
        block_test::Stream s;
        pipe->will_power_off(&s.stream);
        off = request(pipe, kGet, 48, 12, {0x10, 1});
    });
    EXPECT_EQ(noHandler.status, 0x8000000Au);
    EXPECT_EQ(lines_with("read_bcon_register: handler doesn't exist").size(), 1u);
    // The same status as without a handler, so the host can't tell the two causes apart by the
    // status.
    EXPECT_EQ(off.status, 0x8000000Au);
    EXPECT_TRUE(path_.tcon.log().empty());
}

}  // namespace

namespace {

// The diagnostics time-out and the nits cap are runtime properties.
TEST_F(PipeDataBlocks, TheDiagnosticsTimeoutAndTheNitsCapFollowTheirProperties) {
    uint32_t withHandler = 99, without = 99;
    float cap = 0;
    with_pipe([&](Pipe* pipe) {
        GLB::PropMgr props(nullptr, nullptr);
        // Registers the pipe's properties with this manager; the setProp() calls below reach the
        // pipe only through that.
        pipe->add_runtime_properties(props);
        withHandler = props.setProp<GLB::kUInt32>(108, 20);
        GLB::M3DiagsHandler* handler = path_.handler;
        pipe->set_diags_handler(nullptr);
        // Without a handler there is nothing to take the time-out, and the property reports this
        // to its caller instead of dropping the value silently.
        without = props.setProp<GLB::kUInt32>(108, 30);
        pipe->set_diags_handler(handler);
        // The cap is 16.16 fixed point: 600 in the upper half and 0x8000 of 0x10000, one half, in
        // the lower give 600.5.
        props.setProp<GLB::kUInt32>(73, 600u << 16 | 0x8000);
        cap = pipe->backlight_nits_cap();
    });
    EXPECT_EQ(withHandler, 0u);
    EXPECT_EQ(without, 0x8000000Bu);
    EXPECT_EQ(lines_with("set_m3diags_timeout: No M3DiagsHandler").size(), 1u);
    EXPECT_FLOAT_EQ(cap, 600.5f);
}

}  // namespace

namespace {

// The base pipe's block types: made on the first power-on, each shaped by
// its row (payload, argument range), the temperature tables reached
// through their host records, the always-on-timing records refused on a
// panel without self refresh, 40 never served. No lateral-leakage handler
// or overdrive block exists on this pipe (35-37 absent); 19's page record
// has no layout here (absent too).
TEST_F(PipeDataBlocks, ThePipesOwnBlockTypesComeWithTheFirstPowerOn) {
    // The shape is checked before the panel's abilities: type 41 with 31 bytes is a bad shape,
    // with 32 bytes it is unsupported. Type 40 is listed with the manager, but its get is still
    // turned down.
    const Case cases[] = {
        {"table with two arguments", kSet, 0, 384, {0, 1}, 0x80000001},
        {"table one byte short", kSet, 0, 383, {}, 0x80000001},
        {"no get of the temperature state", kGet, 0, 384, {}, 0x8000000B},
        {"2D record with an argument", kGet, 1, 1788, {1}, 0x80000001},
        {"2D record long", kSet, 1, 1789, {}, 0x80000001},
        {"no set of the brightness table", kSet, 6, 348, {}, 0x8000000B},
        {"brightness table short", kGet, 6, 347, {}, 0x80000001},
        {"report long", kGet, 38, 49, {}, 0x80000001},
        {"no set of the report", kSet, 38, 48, {}, 0x8000000B},
        {"short always-on record, no self refresh", kGet, 39, 20, {}, 0x8000000B},
        {"always-on record", kGet, 40, 188, {}, 0x8000000B},
        {"long always-on record, no self refresh", kGet, 41, 32, {}, 0x8000000B},
        {"long always-on record short", kGet, 41, 31, {}, 0x80000001},
    };
    std::vector<int32_t> before, after;
    std::vector<uint32_t> statuses;
    Bytes report, twoD, brightness;
    int32_t key1 = 0, firstKey = 0;
    uint32_t badVersion = 0, tableSet = 0, twoDSet = 0;
    with_pipe([&](Pipe* pipe) {
        // Taken before any power-on, to show that booting alone doesn't create these types.
        before = served_types(pipe);
        block_test::Stream s;
        pipe->did_power_on(&s.stream);
        // A repeated power-on has to leave the types in place; the list is taken after both calls.
        pipe->did_power_on(&s.stream);
        after = served_types(pipe);
        statuses = statuses_of(pipe, cases);
        // A version-1 table of three entries, the host's row 0.
        Bytes table(384, 0);
        put<uint32_t>(table, 0, 1);
        put<uint32_t>(table, 4, 1);
        for (int i = 0; i < 3; ++i) {
            // Entries are 16 bytes, a key and three gains in 16.16. The keys come to 10.0, 30.0
            // and 50.0 and each gain is 1.0.
            put<int32_t>(table, 8 + 16 * i, (10 + 20 * i) << 16);
            for (int k = 1; k < 4; ++k) put<int32_t>(table, 8 + 16 * i + 4 * k, 0x10000);
        }
        // The entry count sits behind room for twenty entries: 8 + 16 x 20 = 328.
        put<uint32_t>(table, 328, 3);
        tableSet = request(pipe, kSet, 0, 384, {0}, table).status;
        GLB::Gains g;
        // Asks the compensator itself rather than reading the record back. Entry 1 has the key 30
        // << 16, so the table really arrived where it is used.
        pipe->temperature_compensator()->getEntry(1, &key1, &g);
        put<uint32_t>(table, 0, 7);
        badVersion = request(pipe, kSet, 0, 384, {}, table).status;
        // 2D zones at 30.0 read back from the record.
        Bytes zones(1788, 0);
        put<uint32_t>(zones, 0, 1);
        put<uint16_t>(zones, 4, 2);
        // The 18 x 18 zones are 324 words from offset 356; the last, index 323, is checked below
        // along with the first.
        for (int i = 0; i < 18 * 18; ++i) put<int32_t>(zones, 356 + 4 * i, 30 << 16);
        twoDSet = request(pipe, kSet, 1, 1788, {}, zones).status;
        twoD = request(pipe, kGet, 1, 1788).out;
        brightness = request(pipe, kGet, 6, 348).out;
        GLB::Gains bg;
        pipe->brightness_compensator()->getEntry(0, &firstKey, &bg);
        report = request(pipe, kGet, 38, 48).out;
    });
    for (int32_t t : {0, 1, 6, 19, 35, 36, 37, 38, 39, 40, 41}) EXPECT_FALSE(has(before, t)) << t;
    for (int32_t t : {0, 1, 6, 38, 39, 40, 41}) EXPECT_TRUE(has(after, t)) << t;
    for (int32_t t : {19, 35, 36, 37}) EXPECT_FALSE(has(after, t)) << t;
    expect_statuses(statuses, cases);
    EXPECT_EQ(tableSet, 0u);
    EXPECT_EQ(key1, 30 << 16);
    EXPECT_EQ(badVersion, 0x80000001u);
    EXPECT_EQ(twoDSet, 0u);
    EXPECT_EQ(at<uint32_t>(twoD, 0), 1u);
    // Tests only the bit that was set, as the pipe may report others next to it.
    EXPECT_TRUE(at<uint16_t>(twoD, 4) & 2);
    EXPECT_EQ(at<int32_t>(twoD, 356), 30 << 16);
    EXPECT_EQ(at<int32_t>(twoD, 356 + 4 * 323), 30 << 16);
    EXPECT_GE(at<uint32_t>(brightness, 4), 2u);  // the count, then the entries
    // The record's first key has to be the one the brightness compensator holds, whatever its
    // default table contains.
    EXPECT_EQ(at<int32_t>(brightness, 8), firstKey);
    // No owner: version 1, no EDR scale, no layer shown.
    EXPECT_EQ(at<uint32_t>(report, 0), 1u);
    for (size_t at4 = 4; at4 < 48; at4 += 4) EXPECT_EQ(at<uint32_t>(report, at4), 0u) << at4;
}

}  // namespace
