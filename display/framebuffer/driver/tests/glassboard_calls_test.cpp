// The framebuffer driver's remaining host calls through the link peer: the
// ones the base driver answers by itself (in/out values back, the status
// where the record has one, nothing else written), the display queries
// and switches, the cancels and surface checks of the host's client, and
// the default framebuffer.
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/framebuffer/props/runtime_property.h"

namespace {

using driver_test::Client;
using driver_test::Driver;
using driver_test::through;
using Bytes = Client::Bytes;

constexpr uint8_t kUnwritten = 0xEE;
constexpr uint32_t kUnsupportedCategory = 2, kBadCategory = 4;
constexpr uint32_t kNone = ~0u;

uint32_t selector(const char (&s)[5]) { return GLB::fourcc(s); }

uint32_t word(const Bytes& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// The host's records, from its own table: sizes, where the status goes
// (kNone: no status), and the in/out bytes that come back (from, count).
struct Record {
    char name[5];
    uint32_t in, out, statusAt, copyFrom, copyBytes, category;
};
const Record kFixed[] = {
    {"A400", 0, 0, kNone, 0, 0, 0},
    {"A404", 0, 0, kNone, 0, 0, 0},
    {"A405", 12, 4, 0, 0, 0, kUnsupportedCategory},
    {"A410", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A412", 8, 4, 0, 0, 0, kUnsupportedCategory},
    {"A415", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A416", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A417", 8, 4, 0, 0, 0, kUnsupportedCategory},
    {"A418", 4, 0, kNone, 0, 0, 0},
    {"A419", 3085, 3088, 3084, 0, 3084, kUnsupportedCategory},
    {"A420", 3085, 3088, 3084, 0, 3084, kUnsupportedCategory},
    {"A421", 77, 76, 72, 4, 72, kUnsupportedCategory},
    {"A422", 77, 4, 0, 0, 0, kUnsupportedCategory},
    {"A423", 5, 8, 4, 0, 4, kUnsupportedCategory},
    {"A424", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A425", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A427", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A432", 157, 160, 156, 0, 156, 0},
    {"A433", 12, 4, 0, 0, 0, kUnsupportedCategory},
    {"A434", 15, 16, 12, 0, 12, kUnsupportedCategory},
    {"A435", 22, 4, 0, 0, 0, kUnsupportedCategory},
    {"A436", 8, 4, 0, 0, 0, kUnsupportedCategory},
    {"A437", 6, 5, 1, 4, 1, kUnsupportedCategory},
    {"A438", 21, 20, 16, 4, 16, kUnsupportedCategory},
    {"A439", 9, 8, 4, 4, 4, kUnsupportedCategory},
    {"A440", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A441", 5, 8, 4, 0, 4, kUnsupportedCategory},
    {"A442", 4188, 4, 0, 0, 0, kUnsupportedCategory},
    {"A443", 92, 4100, 4096, 0, 0, kUnsupportedCategory},
    {"A444", 4188, 4, 0, 0, 0, kUnsupportedCategory},
    {"A445", 129, 124, 120, 0, 120, kUnsupportedCategory},
    {"A452", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A453", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A454", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A455", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A456", 4, 4, 0, 0, 0, kUnsupportedCategory},
    {"A457", 1, 4, 0, 0, 0, kUnsupportedCategory},
    {"A458", 21, 24, 20, 0, 20, kUnsupportedCategory},
    {"A459", 5, 8, 4, 0, 4, kUnsupportedCategory},
    {"A460", 17, 20, 16, 0, 16, kUnsupportedCategory},
    {"A461", 0, 0, kNone, 0, 0, 0},
    {"A468", 8, 0, kNone, 0, 0, 0},
    {"A469", 8, 4, 0, 0, 0, kUnsupportedCategory},
};

// What is wrong with an answer, "" when nothing.
std::string judge(const Record& r, const Bytes& in, const Bytes& out, bool shortInput) {
    if (out.size() != r.out) return "length " + std::to_string(out.size());
    for (uint32_t i = 0; i < r.out; ++i) {
        bool status = r.statusAt != kNone && i >= r.statusAt && i < r.statusAt + 4;
        bool copied = !shortInput && i < r.copyBytes;
        if (status) continue;
        uint8_t want = copied ? in[r.copyFrom + i] : shortInput ? 0 : kUnwritten;
        if (out[i] != want) return "byte " + std::to_string(i);
    }
    if (r.statusAt == kNone) return "";
    uint32_t want = shortInput ? kBadCategory : r.category;
    return word(out, r.statusAt) == want ? "" : "category " + std::to_string(word(out, r.statusAt));
}

TEST_F(Driver, CallsTheBaseAnswersByItself) {
    std::vector<std::string> wrong;
    run_driver([&](GLB::Glassboard&) {
        for (const Record& r : kFixed) {
            Bytes in(r.in);
            for (uint32_t i = 0; i < r.in; ++i) in[i] = uint8_t(i * 7 + 1);
            std::string why = judge(r, in, through({selector(r.name), in, r.out}), false);
            if (!why.empty()) wrong.push_back(std::string(r.name) + ": " + why);
            if (r.statusAt == kNone || r.in == 0) continue;
            Bytes cut(in.begin(), in.end() - 1);
            why = judge(r, cut, through({selector(r.name), cut, r.out}), true);
            if (!why.empty()) wrong.push_back(std::string(r.name) + " short: " + why);
        }
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
}

// "A414": the display's size over the host's scale factor ("D575"), two
// floats, width in the low half; a host that fails answers unsupported
// (2), a factor of 0 "not found" (14); both leave the value as sent. An
// absent output still asks the host and answers its status.
TEST_F(Driver, TheAverageScanoutSizeIsTheDisplayOverTheHostsFactor) {
    struct Case {
        uint32_t scale, hostCategory;
        uint8_t absent;
        float width, height;  // 0: the value sent comes back
        uint32_t category;
    };
    const Case cases[] = {{2, 0, 0, 1280.0f, 800.0f, 0},
                          {3, 0, 0, 2560.0f / 3, 1600.0f / 3, 0},
                          {0, 0, 0, 0, 0, 14},
                          {2, 4, 0, 0, 0, kUnsupportedCategory},
                          {2, 0, 1, 0, 0, 0}};
    std::vector<std::string> wrong;
    run_driver([&](GLB::Glassboard& g) {
        g.swaps().setDisplay({2560, 1600}, true);
        for (const Case& c : cases) {
            answers_->scale = c.scale, answers_->scale_category = c.hostCategory;
            Bytes in(9, 0);
            const uint64_t sent = 0x1122334455667788ull;
            memcpy(in.data(), &sent, 8);
            in[8] = c.absent;
            const Bytes out = through({selector("A414"), in, 12});
            if (out.size() != 12) {
                wrong.push_back("length " + std::to_string(out.size()));
                continue;
            }
            float size[2];
            memcpy(size, out.data(), 8);
            uint64_t value;
            memcpy(&value, out.data(), 8);
            const bool valueOk = c.width ? size[0] == c.width && size[1] == c.height : value == sent;
            if (!valueOk || word(out, 8) != c.category)
                wrong.push_back("scale " + std::to_string(c.scale) + " host " + std::to_string(c.hostCategory) +
                                " absent " + std::to_string(c.absent) + ": " + std::to_string(size[0]) + " x " +
                                std::to_string(size[1]) + ", category " + std::to_string(word(out, 8)));
        }
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
}

// Every call the driver serves whose answer has a record, with the record's
// sizes (the base's own answers are in kFixed above).
struct Sized {
    char name[5];
    uint32_t in, out;
};
const Sized kServed[] = {
    {"A401", 0, 1},   {"A406", 0, 4},   {"A407", 22, 24}, {"A408", 2218, 5}, {"A409", 8, 4},   {"A411", 0, 1},
    {"A413", 5, 8},   {"A426", 5, 8},   {"A428", 4, 4},   {"A429", 4, 4},    {"A430", 8, 4},   {"A431", 6, 5},
    {"A446", 40, 4},  {"A447", 0, 4},   {"A448", 0, 4},   {"A449", 2, 8},    {"A450", 0, 1},   {"A462", 1, 4},
    {"A463", 8, 1},   {"A465", 20, 1},  {"A466", 13, 4},  {"A467", 0, 1},    {"A471", 17, 20}, {"A472", 8, 4},
    {"A473", 533, 1}, {"A474", 517, 1}, {"A475", 10, 8},  {"A476", 0, 1},    {"A479", 2, 8},
};

// A reply area shorter than its record (one byte short, or none at all)
// never stops the firmware: what there is comes back zeroed, the operation
// never runs, the host's reply carries the link's copy-failed status, and
// each refusal is logged with its selector.
TEST_F(Driver, RepliesTooShortAreRefusedWithZeros) {
    std::vector<Sized> calls(std::begin(kServed), std::end(kServed));
    for (const Record& r : kFixed)
        if (r.out) calls.push_back({{r.name[0], r.name[1], r.name[2], r.name[3], 0}, r.in, r.out});
    std::vector<std::string> wrong;
    bool goesOn = false;
    run_driver([&](GLB::Glassboard&) {
        for (const Sized& c : calls)
            for (uint32_t room : {c.out - 1, 0u}) {
                Bytes in(c.in, 0x01);  // every absent byte set: nothing may be written through a pointer
                Bytes out = through({selector(c.name), in, room}, kLinkCopyFailed);
                if (out != Bytes(room, 0)) wrong.push_back(std::string(c.name) + " in " + std::to_string(room));
            }
        started();  // the link and the driver go on
        goesOn = true;
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
    EXPECT_TRUE(goesOn);
    for (const Sized& c : calls)
        EXPECT_EQ(qumb_test::lines_with(std::string("GLB ") + c.name + ": refused: reply of").size(), 2u) << c.name;
    for (const Sized& c : calls)
        EXPECT_EQ(qumb_test::lines_with(std::string("'") + c.name + "' refused: reply area of").size(), 2u) << c.name;
}

// "A446": each parameter's count and limit; the base driver serves the EDR
// scale's bookkeeping and leaves the rest to the pipeline (unsupported).
TEST_F(Driver, ParametersTakeTheirCountsAndLimits) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<uint64_t> values;
        uint32_t count, category;
    };
    const Case cases[] = {
        {"4 at 101", 4, {101}, 1, kBadCategory},
        {"4 at 100", 4, {100}, 1, kUnsupportedCategory},
        {"1 with two values", 1, {1, 2}, 2, kBadCategory},
        {"1 at -1 nits", 1, {0xFFFF0000}, 1, kBadCategory},
        {"1 at -1 nits sign-extended", 1, {0xFFFFFFFFFFFF0000}, 1, kBadCategory},
        {"1 past 32 bits", 1, {0x100000000}, 1, kBadCategory},
        {"1 at 500 nits", 1, {500 << 16}, 1, kUnsupportedCategory},
        {"0 with its four", 0, {1, 2, 3, 4}, 4, kUnsupportedCategory},
        {"a count past the record's four", 100, {1, 2, 3, 4}, 5, kBadCategory},
        {"8", 8, {}, 0, kBadCategory},
        {"2, never served", 2, {1}, 1, kUnsupportedCategory},
        {"6 at 1.5", 6, {0x18000}, 1, 0},
    };
    std::vector<uint32_t> got;
    double scale = 0;
    run_driver([&](GLB::Glassboard& driver) {
        for (const Case& c : cases) {
            Bytes in(40, 0);
            memcpy(in.data(), &c.id, 4);
            if (!c.values.empty()) memcpy(in.data() + 4, c.values.data(), 8 * std::min<size_t>(c.values.size(), 4));
            memcpy(in.data() + 36, &c.count, 4);
            Bytes out = through({selector("A446"), in, 4});
            got.push_back(out.size() == 4 ? word(out, 0) : ~0u);
        }
        scale = driver.edr_scale();
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].category) << cases[i].what;
    EXPECT_DOUBLE_EQ(scale, 1.5);
}

// Calls the driver cannot serve yet answer their failure byte and log it.
TEST_F(Driver, DisplayQueriesAndSwitches) {
    Bytes width, height, both, neither, widthOnly, known, fixed, keep, shared, mode, countAfter;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({2732, 2048}, true);
        width = through({selector("A447"), {}, 4});
        height = through({selector("A448"), {}, 4});
        both = through({selector("A449"), {0, 0}, 8});
        neither = through({selector("A449"), {1, 1}, 8});
        widthOnly = through({selector("A449"), {0, 1}, 8});
        known = through({selector("A450"), {}, 1});
        fixed = through({selector("A411"), {}, 1});
        keep = through({selector("A476"), {}, 1});
        shared = through({selector("A413"), {9, 9, 9, 9, 0}, 8});
        mode = through({selector("A426"), {9, 9, 9, 9, 0}, 8});
        Client::Swap swap;
        swap.id = started();
        submitted(swap);
        driver.swaps().begin();
        driver.swaps().complete(true);
        through({selector("A477"), {}, 0});
        countAfter = through(client_.completed());
        through({selector("A478"), {1}, 0});
        EXPECT_TRUE(driver.host_tick_enabled());
    });
    EXPECT_EQ(width, Bytes({0xAC, 0x0A, 0, 0}));
    EXPECT_EQ(height, Bytes({0x00, 0x08, 0, 0}));
    EXPECT_EQ(both, Bytes({0xAC, 0x0A, 0, 0, 0x00, 0x08, 0, 0}));
    EXPECT_EQ(neither, Bytes(8, kUnwritten));
    EXPECT_EQ(widthOnly, Bytes({0xAC, 0x0A, 0, 0, kUnwritten, kUnwritten, kUnwritten, kUnwritten}));
    EXPECT_EQ(known, Bytes{0});
    EXPECT_EQ(fixed, Bytes{0});
    EXPECT_EQ(keep, Bytes{0});
    EXPECT_EQ(shared, Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mode, Bytes({6, 0, 0, 0, kUnsupportedCategory, 0, 0, 0}));
    EXPECT_EQ(countAfter, Bytes({0, 0, 0, 0, kUnwritten, kUnwritten, kUnwritten, kUnwritten}));
}

TEST_F(Driver, TheClientCancelsSwapsAndAsksAboutSurfaces) {
    std::vector<uint32_t> statuses, shortStatuses;
    std::vector<std::pair<bool, uint32_t>> free;
    unsigned pendingLeft = 9, queuedLeft = 9;
    bool queuedMarked = false;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        uint32_t pending = started(), other = started();
        Client::Swap swap;
        swap.id = started();
        swap.layers[0].surface = true;
        swap.layers[0].surface_id = 5;
        submitted(swap);  // queued, surface 5 on layer 0
        auto status = [&](const Client::Request& r) { statuses.push_back(client_.status(r, through(r))); };
        status(client_.cancel_pending(pending));  // pending: retired
        status(client_.cancel_pending(swap.id));  // queued: not pending
        status(client_.cancel(swap.id));          // queued: marked
        queuedMarked = driver.swaps().queued().head()->body.cancel_requested;
        status(client_.cancel(99));
        for (uint32_t id : {5u, 6u}) {
            Client::Request r = client_.surface_free(id);
            free.push_back(client_.freed(r, through(r)));
        }
        Client::Request absent = client_.surface_free(5);
        absent.input[4] = 0;  // the host's own value comes back untouched
        absent.input[5] = 1;
        free.push_back(client_.freed(absent, through(absent)));
        for (Client::Request r : {client_.cancel_pending(other), client_.cancel(other), client_.cancel_from(0)}) {
            r.input.pop_back();  // a byte short: refused before anything is read
            shortStatuses.push_back(client_.status(r, through(r)));
        }
        Client::Request shortFree = client_.surface_free(5);
        shortFree.input.pop_back();
        shortStatuses.push_back(client_.freed(shortFree, through(shortFree)).second);
        status(client_.cancel_from(0));  // the marked one and `other`
        pendingLeft = driver.swaps().pending().count();
        queuedLeft = driver.swaps().queued().count();
        (void)other;
    });
    uint32_t bad = GLB::statusCategory(0x80000001);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, bad, 0, bad, 0}));
    EXPECT_TRUE(queuedMarked);
    EXPECT_EQ(shortStatuses, std::vector<uint32_t>(4, kBadCategory));
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[0], std::make_pair(false, 0u)) << "surface 5 is queued";
    EXPECT_EQ(free[1], std::make_pair(true, 0u));
    EXPECT_EQ(free[2], std::make_pair(false, bad)) << "nowhere to answer";
    EXPECT_EQ(pendingLeft, 0u);
    EXPECT_EQ(queuedLeft, 0u);
}

TEST_F(Driver, ClientSwapsAndTheDefaultFramebuffer) {
    Bytes cancelled, shortCancel, set, replaced, refused;
    unsigned left = 9;
    uint32_t defaultId = 0, sourceWidth = 0;
    run_driver([&](GLB::Glassboard& driver) {
        started();  // handle 0x1234
        Client::Request other = client_.start(0x9999);
        through(other);
        Bytes record(17, 0);
        uint64_t handle = 0x1234;
        memcpy(record.data(), &handle, 8);
        cancelled = through({selector("A471"), record, 20});
        Bytes cut(record.begin(), record.end() - 1);
        shortCancel = through({selector("A471"), cut, 20});
        left = driver.swaps().pending().count();
        Bytes surface(533, 0);
        uint32_t id = 41, width = 640;
        memcpy(surface.data() + 53, &id, 4);
        memcpy(surface.data() + 516, &width, 4);
        set = through({selector("A473"), surface, 1});
        sourceWidth = uint32_t(driver.default_swap().src[0].width);
        id = 42;
        memcpy(surface.data() + 53, &id, 4);
        Bytes replace(surface.begin(), surface.begin() + 517);
        replace[516] = 0;  // present
        replaced = through({selector("A474"), replace, 1});
        defaultId = driver.default_surface() ? driver.default_surface()->id() : 0;
        replace[516] = 1;
        refused = through({selector("A474"), replace, 1});
    });
    ASSERT_EQ(cancelled.size(), 20u);
    EXPECT_EQ(Bytes(cancelled.begin(), cancelled.begin() + 8), Bytes({0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(word(cancelled, 16), 0u);
    EXPECT_EQ(left, 1u) << "the other client's swap stays";
    ASSERT_EQ(shortCancel.size(), 20u);
    EXPECT_EQ(word(shortCancel, 16), kBadCategory);
    EXPECT_EQ(set, Bytes{1});
    EXPECT_EQ(sourceWidth, 640u);
    EXPECT_EQ(replaced, Bytes{1});
    EXPECT_EQ(defaultId, 42u);
    EXPECT_EQ(refused, Bytes{0});
}

// A flush ends every swap on its way unshown and tells the host after each.
TEST_F(Driver, AFlushTellsTheHost) {
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.id = started();
        swap.layers[0].surface = true;
        submitted(swap);
        driver.inGate([&] {
            driver.swaps().flush();
            return 0u;
        });
    });
    EXPECT_EQ(answers_->calls(), (std::vector<std::string>{"D585", "D585"}));
}

}  // namespace

namespace {

// The driver's own calls into the host, as the host decodes them, and the
// answers the driver takes back; with the link unable to carry calls each
// answers 0x8000000B and nothing is sent.
TEST_F(Driver, TheDriverCallsTheHost) {
    answers_->client_handle = 0x77;
    answers_->client_extra = 9;
    answers_->client_extra_byte = 3;
    answers_->client_has_extra = 1;
    answers_->pair_category = 4;
    answers_->power_answer = 12;
    answers_->scale = 150;
    answers_->query_answer = 42;
    GLB::ClientRecord record = {0x1234, 5, 6, 1}, plain = {0x55, 0, 0, 0};
    uint32_t pair = 0, power = 0, scaleStatus = 9, scale = 0, query = 0, exchangedB = 9, refused = 0;
    size_t sentWhileRefused = 9;
    run_driver([&](GLB::Glassboard& driver) {
        EXPECT_EQ(driver.client_exchange_a(&record), 0u);
        answers_->client_has_extra = 0;
        exchangedB = driver.client_exchange_b(&plain);
        pair = driver.host_query_pair(7, 8);
        power = driver.notify_display_power(1);
        scaleStatus = driver.host_scale_factor(&scale);
        driver.host_event_a(0xABCDEF0123ull);
        driver.host_event_b(1, 2);
        query = driver.host_query(11);
        driver.host_signal_a();
        driver.detach();
        size_t before = answers_->calls().size();
        link_allow_calls(false);
        refused = driver.host_query(1);
        sentWhileRefused = answers_->calls().size() - before;
        link_allow_calls(true);
    });
    EXPECT_EQ(answers_->log(), (std::vector<std::string>{
                                   "D571 client 0x1234 extra 5/6 has-extra 1 absent 0",
                                   "D572 client 0x55 extra 0/0 has-extra 0 absent 0",
                                   "D573 pair 7 8",
                                   "D574 display power 1",
                                   "D575 scale factor, absent 0",
                                   "D576 event 0xabcdef0123",
                                   "D577 event 1 2",
                                   "D578 query 11",
                                   "D579 signal",
                                   "D580 detached",
                               }));
    EXPECT_EQ(record.handle, 0x77u);
    EXPECT_EQ(record.extraValue, 9u);
    EXPECT_EQ(record.extraByte, 3u);
    EXPECT_EQ(plain.handle, 0x77u);
    EXPECT_EQ(plain.extraValue, 0u) << "the host's extra fields count only with its has-extra";
    EXPECT_EQ(exchangedB, 0u);
    EXPECT_EQ(pair, GLB::statusFromCategory(4));
    EXPECT_EQ(power, 12u);
    EXPECT_EQ(scale, 150u);
    EXPECT_EQ(scaleStatus, 0u);
    EXPECT_EQ(query, 42u);
    EXPECT_EQ(refused, 0x8000000Bu);
    EXPECT_EQ(sentWhileRefused, 0u);
}

}  // namespace
