/*
 * Plays a scripted conversation with the display pipe's entries as two chains of calls and judges
 * each reply. Both chains are built in full first; then next() sends one step, judges its reply in
 * the callback and moves on, so a chain has one call outstanding while the two chains interleave.
 * A step's own check runs only on a reply of status 0 and the exact length. Order within a chain
 * matters: some steps set state that later ones read back, and the frame pair's set requests are
 * filled in from earlier replies.
 */
#include "sim/host/glazon_pipe_rpc_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonPipeRpcHost::Bytes;
constexpr uint8_t kUnwritten = GlazonLinkPeer::kUnwritten;
constexpr uint32_t kDone = 0, kRefused = 1, kUnsupported = 2, kBadArgument = 4;
constexpr uint32_t kParameterBytes = 3084, kMatrixBytes = 120, kDataBytes = 4096;
// The block request's head: request, unused, type, must-be-zero, the
// 64-byte argument area and the argument length.
constexpr size_t kBlockHead = 16 + 64 + 4;
// A set is 84 + 4096 + 8 + 1 = 4189 bytes, a get 84 + 4 = 88. The requests one byte too long or
// too short further down are made from these exact sizes.
constexpr size_t kBlockSet = kBlockHead + kDataBytes + 8 + 1, kBlockGet = kBlockHead + 4;

// Writes without a range check, so the buffer must already reach at + sizeof v. The copy goes
// through memcpy because fields may be unaligned: the first matrix diagonal is an int64 at byte
// 28.
template <class T>
void put(Bytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
// Answers zero when the value would run past the end of the buffer, so a check that reads a field
// beyond its reply sees 0 instead of reading out of range.
template <class T>
T get(const Bytes& b, size_t at) {
    T v{};
    if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
// Packs the words back to back in the host's byte order, four bytes each: {3, 1} gives 8 bytes,
// {3, 1, 0} gives 12. The length tests rely on that.
Bytes words(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) {
        b.resize(b.size() + 4);
        put(b, b.size() - 4, v);
    }
    return b;
}
// Ten bytes: the two words at 0 and 4, then the absent flags at 8 and 9, each 0 or 1.
Bytes pair_request(uint32_t a, uint32_t b, bool a_absent, bool b_absent) {
    Bytes r = words({a, b});
    r.push_back(a_absent);
    r.push_back(b_absent);
    return r;
}
// Tests the half-open range [from, to) for the link peer's filler value; an empty range passes. A
// byte that was written with the filler value itself can't be told from an untouched one. The
// range must lie within b, which holds in the checks because they run only on replies of full
// length.
bool all_unwritten(const Bytes& b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (b[i] != kUnwritten) return false;
    return true;
}
// Joins the accepted categories for a check's text: {0, 2} becomes "0 or 2".
std::string options(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t x : v) s += (s.empty() ? "" : " or ") + std::to_string(x);
    return s;
}
// Everything not named here stays zero, including the 64-byte argument area at 16, so an argument
// length above zero announces arguments that are all zero. `get` picks only the size; the head is
// laid out the same in both forms.
Bytes block_request(uint32_t type, uint32_t must_be_zero, uint32_t argument_bytes, bool get) {
    Bytes r(get ? kBlockGet : kBlockSet, 0);
    put<uint32_t>(r, 8, type);
    put<uint32_t>(r, 12, must_be_zero);
    put<uint32_t>(r, 80, argument_bytes);
    return r;
}

}  // namespace

void GlazonPipeRpcHost::run(std::function<void()> done) {
    done_ = std::move(done);
    // Starts from empty chains, so a further run doesn't append to the steps and positions of the
    // one before.
    for (Chain& c : chains_) c = Chain{};
    build();
    // Counts both chains before either starts. Were it raised chain by chain, a first chain that
    // finished early would bring it to zero and report the end too soon.
    running_ = 2;
    for (Chain& c : chains_) next(c);
}

// Sends the chain's current step and calls itself again from the reply. `at` is the only progress
// kept; when it reaches the end, the chain gives up its share of running_, and whichever chain
// comes last calls done_.
void GlazonPipeRpcHost::next(Chain& chain) {
    if (chain.at == chain.steps.size()) {
        if (--running_ == 0 && done_) done_();
        return;
    }
    // This refers into the vector, so no step may be added to a chain once it is running: growth
    // would move the elements.
    const Step& s = chain.steps[chain.at];
    const bool sent = link_.call(
        glazon_selector(s.selector), s.input, s.output_size, [this, &chain](uint32_t status, const Bytes& out) {
            // Looked up afresh through the chain; `at` still names the step that was sent, since
            // it advances only after the check.
            const Step& done = chain.steps[chain.at];
            const bool sized = status == 0 && out.size() == done.output_size;
            expect(std::string("pipe rpc: \"") + done.selector + "\" with " + std::to_string(done.input.size()) +
                       " bytes is answered in its " + std::to_string(done.output_size) + "-byte reply",
                   sized, host_format("status 0x%x, %zu bytes", status, out.size()));
            // The exact length has been established here, which lets the checks index out[0] or
            // out[8] without testing the size themselves.
            if (sized && done.check) done.check(out);
            // Advances after the check, because a check may still fill in the input of a later
            // step, as the frame pair's does. A failed reply is reported and the chain goes on.
            ++chain.at;
            next(chain);
        });
    if (!sent) expect("pipe rpc: a host stream is free for the call", false, "none free");
}

// Queues a step on the chain steps_ points to; nothing is sent yet. An empty check means only the
// status and the length are judged.
void GlazonPipeRpcHost::step(const char* selector, Bytes input, uint32_t output_size,
                             std::function<void(const Bytes&)> check) {
    steps_->push_back({selector, std::move(input), output_size, std::move(check)});
}

// Queues a step whose reply is judged by one u32 category at byte `at`: 0 when the reply is the
// category alone, otherwise just behind the data, such as 3084 in the 3088-byte reply of "A100".
// Several values in `want` mean that any one of them passes.
void GlazonPipeRpcHost::category(const char* selector, Bytes input, uint32_t output_size, uint32_t at,
                                 std::vector<uint32_t> want, const std::string& what) {
    step(selector, std::move(input), output_size, [this, selector, at, want, what](const Bytes& out) {
        const uint32_t c = get<uint32_t>(out, at);
        bool ok = false;
        for (uint32_t w : want) ok |= c == w;
        expect(std::string("pipe rpc: \"") + selector + "\" " + what + " answers category " + options(want), ok,
               host_format("category %u", c));
    });
}

// Fills both chains by pointing steps_ at one and then the other. The frame pair and the block
// requests share a chain and so never overlap each other, but they may interleave with the queries
// queued on chain 0.
void GlazonPipeRpcHost::build() {
    steps_ = &chains_[1].steps;
    frame_dimensions();
    blocks();
    steps_ = &chains_[0].steps;
    step("A116", {}, 1, [this](const Bytes& out) {
        expect("pipe rpc: \"A116\" answers 0", out[0] == 0, host_format("byte %u", out[0]));
    });
    // The flag's state is unknown at this point, so 0 and 1 both pass; only the read after "A114"
    // can insist on 0.
    step("A115", {}, 1, [this](const Bytes& out) {
        expect("pipe rpc: \"A115\" answers a boolean byte", out[0] <= 1, host_format("byte %u", out[0]));
    });
    step("A114", {}, 0);
    step("A115", {}, 1, [this](const Bytes& out) {
        expect("pipe rpc: \"A115\" answers 0 once \"A114\" cleared AOTEnable", out[0] == 0,
               host_format("byte %u", out[0]));
    });
    // The parameter set with its output left out: nothing of it is written.
    step("A100", {1}, kParameterBytes + 4, [this](const Bytes& out) {
        const uint32_t c = get<uint32_t>(out, kParameterBytes);
        expect("pipe rpc: \"A100\" with its output absent answers a category", c == kDone || c == kUnsupported,
               host_format("category %u", c));
        expect("pipe rpc: \"A100\" with its output absent writes none of the 3084 bytes",
               all_unwritten(out, 0, kParameterBytes), "");
    });
    category("A100", {}, kParameterBytes + 4, kParameterBytes, {kBadArgument}, "without its flag byte");
    category("A100", {0, 0}, kParameterBytes + 4, kParameterBytes, {kBadArgument}, "with a byte too many");
    category("A102", words({3, 1}), 4, 0, {kUnsupported}, "for selector 3");
    category("A102", words({4, 0}), 4, 0, {kUnsupported}, "for selector 4");
    category("A102", words({0xFFFFFFFF, 1}), 4, 0, {kUnsupported}, "for selector 0xffffffff");
    // Selector 3 with the right length answers unsupported, so bad argument here shows that the
    // length is judged before the selector.
    category("A102", words({3, 1, 0}), 4, 0, {kBadArgument}, "with 12 bytes");
    category("A102", words({3}), 4, 0, {kBadArgument}, "with 4 bytes");
    step("A109", {}, 1, [this](const Bytes& out) {
        expect("pipe rpc: \"A109\" answers a boolean byte", out[0] <= 1, host_format("byte %u", out[0]));
    });
    step("A118", pair_request(0xAAAA, 0xBBBB, true, true), 9, [this](const Bytes& out) {
        expect("pipe rpc: \"A118\" with both sizes absent writes neither and answers a boolean",
               all_unwritten(out, 0, 8) && out[8] <= 1,
               host_format("%u x %u, %u", get<uint32_t>(out, 0), get<uint32_t>(out, 4), out[8]));
    });
    // The request presets both sizes to 0, so a nonzero size in the reply can't be a mere echo of
    // it.
    step("A118", pair_request(0, 0, false, false), 9, [this](const Bytes& out) {
        expect("pipe rpc: \"A118\" answers the panel's frame size and a boolean",
               get<uint32_t>(out, 0) != 0 && get<uint32_t>(out, 4) != 0 && out[8] <= 1,
               host_format("%u x %u, %u", get<uint32_t>(out, 0), get<uint32_t>(out, 4), out[8]));
    });
    // In 16.16 one nit is 1 << 16 = 0x10000, the smallest value accepted.
    step("A128", {}, 4, [this](const Bytes& out) {
        const uint32_t nits = get<uint32_t>(out, 0);
        expect("pipe rpc: \"A128\" answers a maximum brightness of at least 1 nit (16.16)", nits >= 0x10000,
               host_format("0x%x", nits));
    });
    Bytes p3(32, 0);
    // Pairs of x and y: white point (D65), red, green, blue.
    const float space[8] = {0.3127f, 0.329f, 0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f};
    std::memcpy(p3.data(), space, sizeof space);
    category("A127", p3, 4, 0, {kDone}, "for Display P3 itself");
    Bytes flat = p3;
    // Byte 4 is the second float, the white point's y. Turning a chromaticity into XYZ divides by
    // y, so 0 has no valid conversion.
    put<float>(flat, 4, 0.0f);
    category("A127", flat, 4, 0, {kRefused}, "for a white point with y 0");
    category("A131", {}, 4, 0, {kDone, kRefused}, "");
    // The record is filled with 0x5A so that an untouched echo can be recognised: answer 0
    // requires all 48 bytes to come back as 0x5A, while answer 1 passes with any content. Byte 48
    // is the absent flag, and the answer takes that offset in the 52-byte reply.
    step(
        "A124",
        [] {
            Bytes r(49, 0x5A);
            r[48] = 0;
            return r;
        }(),
        52,
        [this](const Bytes& out) {
            const uint32_t answer = get<uint32_t>(out, 48);
            bool preset = true;
            for (size_t i = 0; i < 48; ++i) preset &= out[i] == 0x5A;
            expect("pipe rpc: \"A124\" answers 0 with the record as sent, or 1", answer == 1 || (answer == 0 && preset),
                   host_format("answer %u", answer));
        });
    step(
        "A124",
        [] {
            Bytes r(49, 0x5A);
            r[48] = 1;
            return r;
        }(),
        52,
        [this](const Bytes& out) {
            expect("pipe rpc: \"A124\" with its record absent writes none of it and answers 0 or 1",
                   all_unwritten(out, 0, 48) && get<uint32_t>(out, 48) <= 1,
                   host_format("answer %u", get<uint32_t>(out, 48)));
        });
    matrices();
}

// The frame pair: read, changed, read back, restored.
void GlazonPipeRpcHost::frame_dimensions() {
    // Reads one word at a time, with the other marked absent, so each reply shows both that the
    // wanted word arrives and that the unwanted one is left alone.
    step("A103", pair_request(0x11111111, 0x22222222, false, true), 8, [this](const Bytes& out) {
        width_ = get<uint32_t>(out, 0);
        height_ = 0;
        expect("pipe rpc: \"A103\" writes nothing of the absent second word", all_unwritten(out, 4, 8),
               host_format("0x%x", get<uint32_t>(out, 4)));
    });
    step("A103", pair_request(0x11111111, 0x22222222, true, false), 8, [this](const Bytes& out) {
        height_ = get<uint32_t>(out, 4);
        expect("pipe rpc: \"A103\" writes nothing of the absent first word", all_unwritten(out, 0, 4),
               host_format("0x%x", get<uint32_t>(out, 0)));
    });
    // The pair to set is known only once the reads answered.
    step("A104", {}, 0);
    std::vector<Step>& steps = *steps_;
    const size_t set = steps.size() - 1;
    // Wraps the second read's check: the original is copied into `first` and still runs, then the
    // set requests are filled in. By then both words are known, and the next step has not been
    // sent. The capture is a reference to the vector, not to an element, so the steps queued below
    // may still move its storage.
    steps[set - 1].check = [this, &steps, set, first = steps[set - 1].check](const Bytes& out) {
        first(out);
        // The words grow by different amounts, so both differ from what was read: a pair 100, 200
        // is set as 101, 202.
        steps[set].input = words({width_ + 1, height_ + 2});
        // set + 2 is the second "A104", two steps on, past the read-back. Adding or removing a
        // step between them shifts this index.
        steps[set + 2].input = words({width_, height_});
    };
    step("A103", pair_request(0, 0, false, false), 8, [this](const Bytes& out) {
        expect("pipe rpc: \"A103\" answers the pair \"A104\" set",
               get<uint32_t>(out, 0) == width_ + 1 && get<uint32_t>(out, 4) == height_ + 2,
               host_format("%u, %u for %u, %u", get<uint32_t>(out, 0), get<uint32_t>(out, 4), width_ + 1, height_ + 2));
    });
    step("A104", {}, 0);
    // Comes after the restoring "A104", so the pair it programs is the one first read and not the
    // changed one.
    step("A105", {}, 0);
    step("A103", pair_request(0, 0, false, false), 8, [this](const Bytes& out) {
        expect("pipe rpc: \"A103\" answers the pair restored",
               get<uint32_t>(out, 0) == width_ && get<uint32_t>(out, 4) == height_,
               host_format("%u, %u", get<uint32_t>(out, 0), get<uint32_t>(out, 4)));
    });
}

// Location 10's matrix set to identity and read back; locations outside
// 8-10 (and the platform's 6 and 7) are bad arguments.
void GlazonPipeRpcHost::matrices() {
    // 4 + 120 + 1 = 125 bytes; the last one, the absent flag, stays 0.
    Bytes set(4 + kMatrixBytes + 1, 0);
    put<uint32_t>(set, 0, 10);
    // 1.0 in signed 32.32 is 1 << 32, and the cast makes the shift 64 bits wide. The ones go to
    // values 3, 7 and 11, at bytes 28, 60 and 92 of the request; the first three values and the
    // rest stay 0.
    for (size_t i = 0; i < 3; ++i) put<int64_t>(set, 4 + 8 * (3 + 4 * i), int64_t(1) << 32);
    category("A123", set, 4, 0, {kDone}, "with an identity matrix for location 10");
    // A read carries 116 bytes after the location where a set carries 120, so its absent flag is
    // at 120 and not at 124.
    Bytes read(4 + 116 + 1, 0);
    put<uint32_t>(read, 0, 10);
    // Depends on the set queued just before it on the same chain. All 15 values are compared, the
    // zeros too.
    step("A122", read, kMatrixBytes + 4, [this](const Bytes& out) {
        bool identity = get<uint32_t>(out, kMatrixBytes) == kDone;
        for (size_t i = 0; i < 15; ++i) {
            const bool diagonal = i == 3 || i == 7 || i == 11;
            identity &= get<int64_t>(out, 8 * i) == (diagonal ? int64_t(1) << 32 : 0);
        }
        expect("pipe rpc: \"A122\" reads location 10's identity back", identity,
               host_format("category %u", get<uint32_t>(out, kMatrixBytes)));
    });
    Bytes absent = read;
    absent[120] = 1;
    step("A122", absent, kMatrixBytes + 4, [this](const Bytes& out) {
        expect("pipe rpc: \"A122\" with its matrix absent writes none of it and answers done",
               all_unwritten(out, 0, kMatrixBytes) && get<uint32_t>(out, kMatrixBytes) == kDone,
               host_format("category %u", get<uint32_t>(out, kMatrixBytes)));
    });
    // Steps take their input by value, so changing `read` here leaves the reads already queued as
    // they were.
    put<uint32_t>(read, 0, 11);
    category("A122", read, kMatrixBytes + 4, kMatrixBytes, {kBadArgument}, "for location 11");
    put<uint32_t>(set, 0, 3);
    category("A123", set, 4, 0, {kBadArgument}, "for location 3");
    set.pop_back();
    category("A123", set, 4, 0, {kBadArgument}, "one byte short");
    // Gain 1.0 is 0x10000 in 16.16.
    category("A112", words({0x10000}), 4, 0, {kDone, kUnsupported}, "with gain 1.0");
}

// Block requests: the must-be-zero word, the argument length, a record
// too short, and the pipe's brightness report (type 38, 48 bytes, version 1).
void GlazonPipeRpcHost::blocks() {
    category("A119", block_request(38, 1, 0, false), 4, 0, {kBadArgument}, "with its must-be-zero word 1");
    // Type 38 with this word 0 is answered as done further down, so the word alone accounts for
    // the bad argument.
    category("A120", block_request(38, 1, 0, true), kDataBytes + 4, kDataBytes, {kBadArgument},
             "with its must-be-zero word 1");
    category("A121", block_request(38, 7, 0, false), 4, 0, {kBadArgument}, "with its must-be-zero word 7");
    // 68 is one 4-byte word more than the 64-byte argument area holds.
    category("A120", block_request(38, 0, 68, true), kDataBytes + 4, kDataBytes, {kBadArgument},
             "with an argument length of 68");
    // Eight arguments, the most a request carries, to a type that takes none.
    category("A120", block_request(38, 0, 32, true), kDataBytes + 4, kDataBytes, {kBadArgument},
             "of type 38 with eight arguments");
    // The length counts bytes at four per argument: 32 is eight, 36 is nine. Nine would still fit
    // the 64-byte area, so this tests the limit on the count and not the area's size.
    category("A120", block_request(38, 0, 36, true), kDataBytes + 4, kDataBytes, {kBadArgument}, "with nine arguments");
    Bytes short_get = block_request(38, 0, 0, true);
    short_get.pop_back();
    category("A120", short_get, kDataBytes + 4, kDataBytes, {kBadArgument}, "one byte short");
    Bytes long_set = block_request(0, 0, 0, false);
    long_set.push_back(0);
    category("A119", long_set, 4, 0, {kBadArgument}, "one byte long");
    // The well-formed request among the type 38 ones: no arguments and a zero word. The record
    // fills bytes 0-47, and the check demands zeros from 48 up to the category at 4096.
    step("A120", block_request(38, 0, 0, true), kDataBytes + 4, [this](const Bytes& out) {
        const uint32_t c = get<uint32_t>(out, kDataBytes);
        bool tail = true;
        for (size_t i = 48; i < kDataBytes; ++i) tail &= out[i] == 0;
        expect("pipe rpc: \"A120\" of type 38 answers the brightness report (version 1, zeros after its 48 bytes)",
               c == kDone && get<uint32_t>(out, 0) == 1 && tail,
               host_format("category %u, version %u", c, get<uint32_t>(out, 0)));
    });
    category("A121", block_request(7, 0, 0, false), 4, 0, {kUnsupported}, "of the CA record (no buffered get)");
    category("A120", block_request(0x7FFF, 0, 0, true), kDataBytes + 4, kDataBytes, {kUnsupported},
             "of a type nobody serves");
}

}  // namespace sim
