/*
 * Plays a fixed list of calls into the firmware's display pipe over the host link and checks the
 * answers, and also answers a few calls the pipe makes to the host. The constructor installs the
 * handlers for those incoming calls. run() queues two chains of steps, plain entries in one and
 * data-block writes and reads in the other, and starts both. Within a chain the next call leaves
 * once the previous one is answered, while the two chains interleave. The completion callback runs
 * when both have ended. A step carries its request, reply length and check, and the CA record
 * saved from one read feeds a later write.
 */
#include "sim/host/glazon_pipe_host.h"

#include <algorithm>
#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

// Has no bounds check: the caller sizes the buffer to at least `at + sizeof v` first. The explicit
// template argument at the call fixes how many bytes are written, and memcpy allows offsets that
// are not aligned.
template <class T>
void put(GlazonPipeHost::Bytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
// A value that would run past the end reads as 0 instead of touching memory outside the buffer.
template <class T>
T get(const GlazonPipeHost::Bytes& b, size_t at) {
    T v{};
    if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
// The argument's type decides the request's length: 1.0f gives 4 bytes, 7.5 is a double and gives
// 8, uint32_t(0) gives 4.
template <class T>
GlazonPipeHost::Bytes bytes_of(T v) {
    GlazonPipeHost::Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// For the messages: {2, 5} becomes "2 or 5", and an empty list becomes an empty string.
std::string list(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t x : v) s += (s.empty() ? "" : " or ") + std::to_string(x);
    return s;
}

}  // namespace

// The types blocks() sweeps with an empty record. Types 27, 49 and 50 and those of
// pipe_own_blocks() are not in it, although they have steps of their own.
const std::vector<int32_t> GlazonPipeHost::kListedTypes = {5,  7,  21, 22, 23, 25, 26, 29, 30, 42, 43, 44, 45,
                                                           46, 47, 48, 51, 52, 53, 54, 56, 57, 58, 59, 60, 61};

// The handlers keep `this`, so the object must stay in place for as long as the link can call
// them. `panel` and `powered` change no request; they select which answer categories count as
// right.
GlazonPipeHost::GlazonPipeHost(GlazonLinkPeer& link, Check check, bool panel, bool powered)
    : link_(link), check_(std::move(check)), panel_(panel), powered_(powered) {
    for (const char* name : {"D004", "D005"})
        link_.handle(glazon_selector(name), [this, name](const Bytes& in, uint32_t out) {
            // The record is one byte, an unaligned 32-bit word at 1-4 and three zero bytes, 1 + 4
            // + 3 = 8.
            const bool ok = in.size() == 8 && out == 0 && in[5] == 0 && in[6] == 0 && in[7] == 0;
            expect(std::string("pipe: \"") + name + "\" carries its 8-byte record with zeros at 5-7 and wants no reply",
                   ok, host_format("%zu bytes in, %u out", in.size(), out));
            // A notice is kept even when the check above failed, as long as the five bytes that
            // carry its two values are there.
            if (in.size() >= 5) notices_.push_back({glazon_selector(name), in[0], get<uint32_t>(in, 1)});
            return GlazonLinkPeer::Answer{};
        });
    const std::pair<const char*, uint32_t> words[] = {
        {"D101", kDefaultStride}, {"D000", kNoticeAnswers[0]}, {"D001", kNoticeAnswers[1]}};
    // Name and word are captured by value because the array ends with the constructor; the name
    // pointers stay valid since they point to string literals.
    for (auto [name, word] : words)
        link_.handle(glazon_selector(name), [this, name, word](const Bytes& in, uint32_t out) {
            expect(std::string("pipe: \"") + name + "\" carries nothing and wants four bytes", in.empty() && out == 4,
                   host_format("%zu bytes in, %u out", in.size(), out));
            // The word is returned whether or not the check held, so a malformed request is
            // reported and still gets its answer.
            GlazonLinkPeer::Answer a;
            a.output = bytes_of(word);
            return a;
        });
}

// Lays out the request of a block call: type at 8, declared size at 12, up to eight 64-bit
// arguments at 16-79, their count at 80, the data from 84. Bytes 0-7 stay zero. The declared size
// is independent of `data`, which lets a step claim 2879 bytes while sending a 2880-byte record.
GlazonPipeHost::Bytes GlazonPipeHost::block_request(int32_t type, uint32_t size, const std::vector<uint64_t>& args,
                                                    const Bytes& data) {
    Bytes r(kSetBytes, 0);
    put<int32_t>(r, 8, type);
    put<uint32_t>(r, 12, size);
    for (size_t i = 0; i < args.size() && i < 8; ++i) put<uint64_t>(r, 16 + 8 * i, args[i]);
    // The count is not clipped to eight: nine arguments store eight words and the count 9, which
    // the nine-argument step relies on.
    put<uint32_t>(r, 80, uint32_t(args.size()));
    std::copy_n(data.begin(), std::min<size_t>(data.size(), kDataBytes), r.begin() + 84);
    return r;
}

// The same header as a write without data, resized to the length of the read call's request.
GlazonPipeHost::Bytes GlazonPipeHost::get_request(int32_t type, uint32_t size, const std::vector<uint64_t>& args) {
    Bytes r = block_request(type, size, args, {});
    r.resize(kGetBytes);
    return r;
}

// Must not be called again while a run is in progress: the pending answers refer to the chains by
// reference, and the loop below resets them.
void GlazonPipeHost::run(std::function<void()> done) {
    done_ = std::move(done);
    for (Chain& c : chains_) c = Chain{};
    // step(), set_block() and get_block() append to whichever chain steps_ points at, so it has to
    // be set before the steps are queued.
    steps_ = &chains_[0].steps;
    entries();
    steps_ = &chains_[1].steps;
    blocks();
    // Set before the first call is sent, because next() counts it down as a chain ends. Both
    // chains are complete by then too: an append during the run could move the steps that next()
    // refers to.
    running_ = 2;
    for (Chain& c : chains_) next(c);
}

// Sends the chain's current step, or retires the chain when none is left. The last chain to end
// calls done_.
void GlazonPipeHost::next(Chain& chain) {
    if (chain.at == chain.steps.size()) {
        if (--running_ == 0 && done_) done_();
        return;
    }
    Step& s = chain.steps[chain.at];
    // The callback finds its step again through chain.at, which still names the step just
    // answered; it moves on after the check has run.
    const bool sent = link_.call(s.selector, s.input, s.output_size, [this, &chain](uint32_t status, const Bytes& out) {
        Step& done = chain.steps[chain.at];
        // The selector holds its first character in the top byte: 0x41303031 unpacks to "A001".
        // Starting from a std::string makes the additions append characters instead of summing
        // integers.
        const std::string name = std::string(1, char(done.selector >> 24)) + char(done.selector >> 16) +
                                 char(done.selector >> 8) + char(done.selector);
        expect("pipe: \"" + name + "\" is answered with its reply of " + std::to_string(done.output_size) + " bytes",
               status == 0 && out.size() == done.output_size,
               host_format("status 0x%x, %zu bytes", status, out.size()));
        // Checks see complete answers only, which is why they can index out[0] or out[4] without
        // testing the size. After a failed answer the chain still goes on to its next step.
        if (status == 0 && out.size() == done.output_size && done.check) done.check(out);
        ++chain.at;
        next(chain);
    });
    // Nothing will call back for a call that was not sent, so the chain stays at this step and
    // done_ does not run.
    if (!sent) expect("pipe: a host stream is free for the call", false, "none free");
}

// `output_size` is the exact reply length next() insists on, and a null `check` leaves the status
// and that length as the whole test.
void GlazonPipeHost::step(const char* selector, Bytes input, uint32_t output_size,
                          std::function<void(const Bytes&)> check) {
    steps_->push_back({glazon_selector(selector), std::move(input), output_size, std::move(check)});
}

// Each entry with its request; the answers the entries' own definitions
// fix are checked, the others for their form (a byte 0 or 1, a category
// the link knows).
void GlazonPipeHost::entries() {
    // A negative `want` accepts 0 or 1, for answers that depend on the pipe's state; otherwise the
    // byte must match. The returned check runs after entries() has returned, so it holds copies,
    // and `name` must be a literal.
    auto byte_is = [this](const char* name, int want) {
        return [this, name, want](const Bytes& out) {
            const bool ok = want < 0 ? out[0] <= 1 : out[0] == want;
            expect(std::string("pipe: \"") + name + "\" answers " +
                       (want < 0 ? "a boolean byte" : "its byte " + std::to_string(want)),
                   ok, host_format("byte %u", out[0]));
        };
    };
    // Works like byte_is for a 32-bit category: with -1, 18 passes and 19 fails.
    auto category_is = [this](const char* name, int want) {
        return [this, name, want](const Bytes& out) {
            const uint32_t c = get<uint32_t>(out, 0);
            const bool ok = want < 0 ? c <= 18 : c == uint32_t(want);
            expect(std::string("pipe: \"") + name + "\" answers " +
                       (want < 0 ? "a status category" : "category " + std::to_string(want)),
                   ok, host_format("category %u", c));
        };
    };
    step("A000", {}, 1, byte_is("A000", -1));
    step("A001", {}, 1, byte_is("A001", 1));
    step("A002", {}, 1, byte_is("A002", 0));
    step("A003", {}, 0, nullptr);
    step("A004", bytes_of(1.0f), 0, nullptr);
    // A contrast, then the default curve again: the frames after it show
    // the colour manager's default curves, as the frame dump's check rebuilds.
    step("A005", bytes_of(0.5f), 0, nullptr);
    step("A005", bytes_of(0.0f), 0, nullptr);
    for (const char* s : {"A006", "A007", "A008", "A009"}) step(s, bytes_of(uint32_t(0)), 0, nullptr);
    // Braces make this a single zero byte; the parentheses in Bytes(8, 0) further down make eight
    // of them.
    step("A010", {0}, 0, nullptr);
    step("A011", {0}, 0, nullptr);
    step("A012", bytes_of(7.5), 0, nullptr);
    // "A040" further down reads this value back, so no step between the two may set it again.
    step("A013", bytes_of(0.25), 0, nullptr);
    step("A014", bytes_of(uint32_t(0)), 0, nullptr);
    step("A015", {}, 1, byte_is("A015", -1));
    step("A016", {}, 4, category_is("A016", -1));
    step("A017", bytes_of(uint32_t(30)), 0, nullptr);
    step("A018", {}, 0, nullptr);
    step("A019", {}, 4, category_is("A019", -1));
    step("A020", {}, 4, category_is("A020", -1));
    // Two floats and two trailing zero bytes. The 9-byte request near the end of this method is
    // one short of this length.
    Bytes notify(10, 0);
    put<float>(notify, 0, 1.5f);
    put<float>(notify, 4, 2.5f);
    step("A021", notify, 4, category_is("A021", 0));
    step("A022", {}, 4, category_is("A022", -1));
    step("A023", Bytes(8, 0), 4, category_is("A023", 0));
    step("A024", {}, 1, byte_is("A024", 0));
    step("A025", {}, 4, category_is("A025", kUnsupported));
    step("A026", {}, 0, nullptr);
    Bytes limits(10, 0);
    put<uint32_t>(limits, 0, 100);
    put<uint32_t>(limits, 4, 200);
    limits[9] = 1;  // b skipped
    // Byte 8 stays 0, so the first value is the one not skipped, and its answer is the first of
    // the reply's two words. The second word is left unchecked.
    step("A027", limits, 8, [this](const Bytes& out) {
        expect("pipe: \"A027\" answers a width limit for the value not skipped", get<uint32_t>(out, 0) != 0,
               host_format("%u", get<uint32_t>(out, 0)));
    });
    step("A028", {}, 1, byte_is("A028", -1));
    step("A029", {}, 0, nullptr);
    step("A030", {}, 1, byte_is("A030", -1));
    step("A031", {}, 1, byte_is("A031", -1));
    step("A032", {}, 0, nullptr);
    Bytes kind6(8, 0);
    put<uint32_t>(kind6, 0, 6);
    step("A033", kind6, 4, [this](const Bytes& out) {
        expect("pipe: \"A033\" answers 0 for kind 6", get<uint32_t>(out, 0) == 0,
               host_format("%u", get<uint32_t>(out, 0)));
    });
    step("A034", Bytes(44, 0), 0, nullptr);
    step("A035", {}, 1, byte_is("A035", 0));
    step("A036", {}, 1, byte_is("A036", -1));
    step("A037", Bytes(41, 0), 41, nullptr);
    Bytes count(5, 0);
    // 7 is a marker: reading 3 shows that the firmware replaced the count, and with the skip byte
    // set the 7 has to come back untouched.
    put<uint32_t>(count, 0, 7);
    step("A038", count, 5, [this](const Bytes& out) {
        expect("pipe: \"A038\" answers generic pipe 0's three capture records",
               get<uint32_t>(out, 0) == 3 && out[4] == 0, host_format("%u, skip %u", get<uint32_t>(out, 0), out[4]));
    });
    // Changing the buffer does not affect the step queued above, which has its own copy. The block
    // steps reuse their records in the same way.
    count[4] = 1;
    step("A038", count, 5, [this](const Bytes& out) {
        expect("pipe: \"A038\" leaves a skipped count as sent", get<uint32_t>(out, 0) == 7 && out[4] == 1,
               host_format("%u, skip %u", get<uint32_t>(out, 0), out[4]));
    });
    step("A039", {}, 8, nullptr);
    // 0.25 from "A013" gives (1 - 0.25) * 100 = 75.
    step("A040", {}, 4, [this](const Bytes& out) {
        expect("pipe: \"A040\" answers the stage value \"A013\" set (1 - 0.25, in percent)",
               get<uint32_t>(out, 0) == 75, host_format("%u", get<uint32_t>(out, 0)));
    });
    step("A041", {}, 1, byte_is("A041", -1));
    step("A042", {}, 1, byte_is("A042", -1));
    step("A043", {}, 1, byte_is("A043", -1));
    step("A044", {}, 0, nullptr);
    // Requests shorter than their records run nothing.
    step("A021", Bytes(9, 0), 4, category_is("A021 with 9 of its 10 bytes", kBadArgument));
    // The 0xFF bytes tell a real zero answer from a reply that merely echoes the request.
    step("A033", Bytes(4, 0xFF), 4, [this](const Bytes& out) {
        expect("pipe: \"A033\" with half its request answers 0", get<uint32_t>(out, 0) == 0,
               host_format("%u", get<uint32_t>(out, 0)));
    });
}

// Queues a block write whose four-byte reply is its category. `expected` lists the categories that
// pass. A nonzero `selector` sends the same request to another entry than "A442".
void GlazonPipeHost::set_block(const std::string& what, int32_t type, uint32_t size, std::vector<uint64_t> args,
                               Bytes data, std::vector<uint32_t> expected, uint32_t selector) {
    steps_->push_back({selector ? selector : glazon_selector("A442"), block_request(type, size, args, data), 4,
                       [this, what, expected](const Bytes& out) {
                           const uint32_t c = get<uint32_t>(out, 0);
                           bool ok = false;
                           for (uint32_t e : expected) ok |= c == e;
                           expect("pipe blocks: " + what + " answers category " + list(expected), ok,
                                  host_format("category %u", c));
                       }});
}

// Queues a block read. The reply is the whole data area followed by the category, so the category
// sits at kDataBytes whatever the record's size.
void GlazonPipeHost::get_block(const std::string& what, int32_t type, uint32_t size, std::vector<uint64_t> args,
                               std::vector<uint32_t> expected, std::function<void(const Bytes& data)> fields) {
    steps_->push_back({glazon_selector("A443"), get_request(type, size, args), kDataBytes + 4,
                       [this, what, expected, fields](const Bytes& out) {
                           const uint32_t c = get<uint32_t>(out, kDataBytes);
                           bool ok = false;
                           for (uint32_t e : expected) ok |= c == e;
                           expect("pipe blocks: " + what + " answers category " + list(expected), ok,
                                  host_format("category %u", c));
                           // `fields` is skipped for an accepted refusal: with {kNotReady, kDone}
                           // expected, kNotReady passes and there is no record to look at.
                           if (ok && c == kDone && fields) fields(Bytes(out.begin(), out.begin() + kDataBytes));
                       }});
}

void GlazonPipeHost::blocks() {
    get_block("a CA read", 7, 2880, {}, {kDone}, [this](const Bytes& d) {
        // Kept whole so that the write-back returns the firmware's own values in the fields it
        // does not change.
        ca_ = Bytes(d.begin(), d.begin() + 2880);
        const bool ok = get<uint32_t>(d, 0) == 1 && get<uint32_t>(d, 64) == 600 && get<uint64_t>(d, 2776) == 0;
        expect("pipe blocks: the CA record is version 1 with its 600-word table and zeros at 2776", ok,
               host_format("version %u, table %u", get<uint32_t>(d, 0), get<uint32_t>(d, 64)));
    });
    // The record the host sends back: its first triple changed.
    steps_->push_back({glazon_selector("A442"), {}, 4, [this](const Bytes& out) {
                           expect("pipe blocks: a CA record written back is taken", get<uint32_t>(out, 0) == kDone,
                                  host_format("category %u", get<uint32_t>(out, 0)));
                       }});
    // This refers to the chain's vector, not to an element, so it survives the appends below; the
    // elements are reached by index because an append can move them. Here the first read is step 0
    // and the write-back step 1.
    std::vector<Step>& steps = *steps_;
    const size_t write_back = steps.size() - 1;
    get_block("the CA record read again", 7, 2880, {}, {kDone}, [this](const Bytes& d) {
        expect("pipe blocks: the CA record reads back what was written", get<int32_t>(d, 4) == 5,
               host_format("first word %d", get<int32_t>(d, 4)));
    });
    // The write-back's request is built once the first read answered.
    steps[write_back - 1].check = [this, &steps, write_back, first = steps[write_back - 1].check](const Bytes& out) {
        // The original check has to run first, since it fills ca_. The request is then stored in
        // the following step before next() advances to it. If the read was refused and ca_ is
        // empty, a zeroed record of the right size goes out instead.
        first(out);
        Bytes r = ca_.empty() ? Bytes(2880, 0) : ca_;
        put<int32_t>(r, 4, 5);
        steps[write_back].input = block_request(7, 2880, {}, r);
    };
    // Version and table length are valid here, so in the three steps that follow the size or the
    // argument is the one thing wrong.
    Bytes ca(2880, 0);
    put<uint32_t>(ca, 0, 1);
    put<uint32_t>(ca, 64, 600);
    set_block("a CA record one byte short", 7, 2879, {}, ca, {kBadArgument});
    set_block("a CA record one byte long", 7, 2881, {}, ca, {kBadArgument});
    set_block("a CA record with an argument", 7, 2880, {1}, ca, {kBadArgument});
    Bytes v2 = ca;
    put<uint32_t>(v2, 0, 2);
    set_block("a CA record of version 2", 7, 2880, {}, v2, {kUnsupported});
    // Queued as a write because this entry too takes the full request and is expected to answer
    // with just a category.
    set_block("a buffered get of the CA record", 7, 2880, {}, ca, {kUnsupported}, glazon_selector("A444"));

    Bytes tap(52, 0);
    put<uint32_t>(tap, 0, 1);
    set_block("a tap configuration of kind 1", 29, 52, {}, tap, {kDone});
    put<uint32_t>(tap, 0, 3);
    set_block("a tap configuration of kind 3", 29, 52, {}, tap, {kBadArgument});
    set_block("a tap configuration one byte long", 29, 53, {}, tap, {kBadArgument});
    // Both categories pass, because the answer depends on whether a frame has been captured by
    // then.
    get_block("a tap read-out before a frame captured it", 30, 152, {}, {kNotReady, kDone});
    // The colour manager's table record: version 1, 0, the tables' header,
    // the selector 100.0 in 16.16; it takes no write.
    get_block("the colour manager's table record", 27, 24, {}, {kDone}, [this](const Bytes& d) {
        // In 16.16 fixed point 100.0 is 100 * 65536 = 6553600, or 0x640000.
        expect("pipe blocks: the table record is version 1, word 0 and selector 100.0",
               get<uint32_t>(d, 0) == 1 && get<uint32_t>(d, 4) == 0 && get<uint32_t>(d, 16) == 100u << 16,
               host_format("version %u, %u, selector 0x%x", get<uint32_t>(d, 0), get<uint32_t>(d, 4),
                           get<uint32_t>(d, 16)));
    });
    Bytes table(24, 0);
    put<uint32_t>(table, 0, 1);
    set_block("a write of the table record", 27, 24, {}, table, {kUnsupported});

    // The answers below also fix an order of refusal. Without a panel a well-formed request is
    // refused with kRefused, yet a wrong size or too many arguments still gives kBadArgument. Too
    // few lume arguments, or a bcon count that disagrees with its payload, give kBadArgument only
    // when the panel is there.
    const uint32_t panel = panel_ ? kDone : kRefused;
    get_block("a bcon read of two registers", 44, 2056, {2, 0x10}, {panel}, [this](const Bytes& d) {
        expect("pipe blocks: the bcon read is version 1 with at most its two registers",
               get<uint32_t>(d, 0) == 1 && get<uint32_t>(d, 4) <= 2, host_format("count %u", get<uint32_t>(d, 4)));
    });
    get_block("a bcon read with four arguments", 44, 2056, {1, 2, 3, 4}, {kBadArgument});
    get_block("a bcon read one byte short", 44, 2055, {2, 0x10}, {kBadArgument});
    Bytes bcon(2056, 0);
    put<uint32_t>(bcon, 0, 1);
    put<uint32_t>(bcon, 4, 2);
    // The first argument says 3 registers while the payload's count at offset 4 says 2.
    set_block("a bcon write whose count differs from its payload's", 44, 2056, {3, 0x10}, bcon,
              {panel_ ? kBadArgument : kRefused});
    // The argument order differs from bcon's: here the address comes first and the length second,
    // where bcon has the count first.
    get_block("a lume read of three bytes", 48, 12, {0x100, 3}, {panel}, [this](const Bytes& d) {
        expect("pipe blocks: the lume read is version 1 at its address",
               get<uint32_t>(d, 0) == 1 && get<uint16_t>(d, 4) == 0x100,
               host_format("version %u, address 0x%x", get<uint32_t>(d, 0), get<uint16_t>(d, 4)));
    });
    get_block("a lume read with one argument", 48, 12, {0x100}, {panel_ ? kBadArgument : kRefused});
    get_block("a lume read with three arguments", 48, 12, {0x100, 3, 1}, {kBadArgument});
    get_block("a request with nine arguments", 44, 2056, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {kBadArgument});
    get_block("a record beyond the data area", 7, 4097, {}, {kBadArgument});
    // Block calls shorter than the request record are refused whole.
    steps_->push_back({glazon_selector("A442"), Bytes(100, 0), 4, [this](const Bytes& out) {
                           expect("pipe blocks: \"A442\" of 100 bytes answers category 4",
                                  get<uint32_t>(out, 0) == kBadArgument,
                                  host_format("category %u", get<uint32_t>(out, 0)));
                       }});
    // Even this refusal must come in a full-length reply, with the category behind the data area.
    steps_->push_back({glazon_selector("A443"), Bytes(91, 0), kDataBytes + 4, [this](const Bytes& out) {
                           expect("pipe blocks: \"A443\" of 91 bytes answers category 4",
                                  get<uint32_t>(out, kDataBytes) == kBadArgument,
                                  host_format("category %u", get<uint32_t>(out, kDataBytes)));
                       }});
    // The compensation blocks' records in their exact sizes, version 1: an
    // answer of the link's categories (the block may not be built), and one
    // byte short never taken.
    struct Sized {
        int32_t type;
        // `args` is a number of arguments, sent as zeros: type 25 is read with four of them.
        uint32_t size, args;
        // True sends the row as an "A443" read, false as an "A442" write.
        bool get;
    };
    const Sized sized[] = {{5, 1484, 0, true},  {21, 40, 0, true},  {22, 1456, 0, true}, {23, 32, 0, false},
                           {25, 3476, 4, true}, {42, 16, 0, true},  {43, 20, 0, false},  {45, 288, 0, false},
                           {46, 372, 0, true},  {47, 24, 0, false}, {51, 56, 0, false},  {52, 68, 3, true},
                           {53, 76, 0, true},   {54, 120, 0, true}, {56, 24, 0, false},  {61, 20, 0, false}};
    for (const Sized& z : sized) {
        Bytes record(z.size, 0);
        put<uint32_t>(record, 0, 1);
        const std::vector<uint64_t> args(z.args, 0);
        const std::string name = "type " + std::to_string(z.type) + " in its " + std::to_string(z.size) + " bytes";
        auto known = [this, name](uint32_t c) {
            expect("pipe blocks: " + name + " answers a category of the link", c <= 18, host_format("category %u", c));
        };
        if (z.get) {
            // Queued directly because get_block() compares with a list of categories, while here
            // the range 0-18 passes.
            steps_->push_back({glazon_selector("A443"), get_request(z.type, z.size, args), kDataBytes + 4,
                               [known](const Bytes& out) { known(get<uint32_t>(out, kDataBytes)); }});
            // kUnsupported passes as well, for a block that is not built; kDone would mean that
            // the wrong size was taken.
            get_block("type " + std::to_string(z.type) + " one byte short", z.type, z.size - 1, args,
                      {kBadArgument, kUnsupported});
        } else {
            steps_->push_back({glazon_selector("A442"), block_request(z.type, z.size, args, record), 4,
                               [known](const Bytes& out) { known(get<uint32_t>(out, 0)); }});
            set_block("type " + std::to_string(z.type) + " one byte short", z.type, z.size - 1, args, record,
                      {kBadArgument, kUnsupported});
        }
    }
    pipe_own_blocks();
    // Every listed type refuses an empty record: none of them is 0 bytes.
    for (int32_t type : kListedTypes)
        get_block("type " + std::to_string(type) + " with an empty record", type, 0, {}, {kBadArgument, kUnsupported});
}

// The pipe's own types, there from its first power-on: the brightness
// report (48 bytes: u32 1, the overdrive value, the EDR scale, then per
// layer {u8 valid, 3 zero bytes, u32 ratio, u32 surface id}), the
// always-on records (20 and 32 bytes, zeroed where the panel refreshes
// itself, 188 never served), the 2D temperature record (1788, version 1)
// and the brightness table (348). Temperature tables of another version,
// with two arguments or one byte long are refused and change nothing.
// Before the first power-on every one of them is unsupported.
void GlazonPipeHost::pipe_own_blocks() {
    // Before the first power-on the expected answer becomes kUnsupported, for malformed requests
    // too, so the type's availability is expected to be tested ahead of its size and arguments.
    auto served = [this](std::vector<uint32_t> answers) {
        return powered_ ? answers : std::vector<uint32_t>{kUnsupported};
    };
    get_block("the brightness report", 38, 48, {}, served({kDone}), [this](const Bytes& d) {
        bool layers = true;
        for (size_t layer = 0; layer < 3; ++layer) {
            // Layers start at 12, 24 and 36, and the last one ends at 48, the record's size.
            const size_t at = 12 + 12 * layer;
            const uint8_t valid = d[at];
            layers &= valid <= 1 && d[at + 1] == 0 && d[at + 2] == 0 && d[at + 3] == 0;
            // A layer marked invalid must have a zero ratio and surface id; those of a valid layer
            // are not constrained.
            if (!valid) layers &= get<uint32_t>(d, at + 4) == 0 && get<uint32_t>(d, at + 8) == 0;
        }
        expect("pipe blocks: the brightness report is version 1 with three well-formed layers",
               get<uint32_t>(d, 0) == 1 && layers, host_format("version %u", get<uint32_t>(d, 0)));
        // The reply always has the whole data area, so bytes left over from something else would
        // show up behind the record.
        bool tail = true;
        for (size_t i = 48; i < kDataBytes; ++i) tail &= d[i] == 0;
        expect("pipe blocks: nothing follows the brightness report", tail, "");
    });
    get_block("the brightness report one byte long", 38, 49, {}, served({kBadArgument}));
    get_block("the brightness report with an argument", 38, 48, {1}, served({kBadArgument}));
    for (uint32_t size : {20u, 32u}) {
        // The sizes 20 and 32 stand for types 39 and 41; type 40 between them is the 188-byte
        // record below.
        const int32_t type = size == 20 ? 39 : 41;
        get_block("the " + std::to_string(size) + "-byte always-on record", type, size, {},
                  served({kDone, kUnsupported}), [this, size](const Bytes& d) {
                      bool zero = true;
                      for (size_t i = 0; i < size; ++i) zero &= d[i] == 0;
                      expect("pipe blocks: the " + std::to_string(size) + "-byte always-on record is cleared", zero,
                             "");
                  });
    }
    // Not wrapped in served(), since the answer is the same with and without power.
    get_block("the 188-byte always-on record", 40, 188, {}, {kUnsupported});
    get_block("the 2D temperature record", 1, 1788, {}, served({kDone}), [this](const Bytes& d) {
        expect("pipe blocks: the 2D temperature record is version 1", get<uint32_t>(d, 0) == 1,
               host_format("version %u", get<uint32_t>(d, 0)));
    });
    get_block("the 2D temperature record one byte short", 1, 1787, {}, served({kBadArgument}));
    get_block("the brightness table", 6, 348, {}, served({kDone}));
    Bytes table(384, 0);
    // A wrong version here is expected to give kBadArgument, unlike the CA record and the
    // calibration matrix, where it gives kUnsupported.
    put<uint32_t>(table, 0, 5);
    set_block("a temperature table of version 5", 0, 384, {}, table, served({kBadArgument}));
    // Back to a valid version, so that the argument count and then the size are the only faults in
    // the next two steps.
    put<uint32_t>(table, 0, 1);
    set_block("a temperature table with two arguments", 0, 384, {0, 1}, table, served({kBadArgument}));
    set_block("a temperature table one byte long", 0, 385, {}, table, served({kBadArgument}));
    colour_calibration();
}

// The colour calibration, set only: 49 a matrix (64 bytes: u32 version 1,
// 15 floats; arguments {unused, index 0-4, location 0-2}), 50 a curve (a
// 64-byte curve block, version 1 first, type at 8, its samples' address at
// 48 and length at 56; arguments {unused, slot 0-7, channel mask 0-7,
// location 0-2}). Both are taken from the pipe's boot, before its first
// power-on.
void GlazonPipeHost::colour_calibration() {
    Bytes matrix(64, 0);
    put<uint32_t>(matrix, 0, 1);
    // The ones land at offsets 16, 32 and 48, which are floats 3, 7 and 11 of the 15 and form the
    // diagonal of the 3x3 part. The other floats stay 0.
    for (size_t k = 0; k < 3; ++k) put<float>(matrix, 4 + 4 * (3 + 4 * k), 1.0f);  // identity after 3 pre-offsets
    set_block("a calibration matrix for location 1", 49, 64, {0, 0, 1}, matrix, {kDone});
    set_block("a global calibration matrix", 49, 64, {0, 2, 0}, matrix, {kDone});
    // Index 5 and, in the next step, location 3 are the first values past their ranges.
    set_block("a calibration matrix of index 5", 49, 64, {0, 5, 0}, matrix, {kBadArgument});
    set_block("a calibration matrix for location 3", 49, 64, {0, 0, 3}, matrix, {kBadArgument});
    set_block("a calibration matrix with two arguments", 49, 64, {0, 0}, matrix, {kBadArgument});
    set_block("a calibration matrix one byte short", 49, 63, {0, 0, 1}, matrix, {kBadArgument});
    get_block("a read of the calibration matrices", 49, 64, {0, 0, 1}, {kUnsupported});
    // Changed last, because the steps above need a matrix of version 1.
    put<uint32_t>(matrix, 0, 2);
    set_block("a calibration matrix of version 2", 49, 64, {0, 0, 1}, matrix, {kUnsupported});
    Bytes curve(64, 0);
    put<uint32_t>(curve, 0, 1);
    put<uint32_t>(curve, 8, 1);   // a pure power curve
    put<float>(curve, 12, 2.2f);  // its exponent
    // Slot 0, mask 7 with its three channel bits set, location 1. The samples' address and length
    // stay zero in this curve.
    set_block("a calibration curve for location 1", 50, 64, {0, 0, 7, 1}, curve, {kDone});
    set_block("a calibration curve of slot 8", 50, 64, {0, 8, 7, 1}, curve, {kBadArgument});
    set_block("a calibration curve with three arguments", 50, 64, {0, 0, 7}, curve, {kBadArgument});
}

}  // namespace sim
