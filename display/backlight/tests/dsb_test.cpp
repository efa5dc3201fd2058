// The DSB companion chip: the host's commands on the service's client, the
// test register image, and the chip itself through its SPI controller
// (boot, chip id, power states, frames).
#include "display/backlight/dsb/dsb_service.h"
#include "display/backlight/dsb/transport_dwspi.h"
#include "display/backlight/tests/backlight_fixture.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/startup/boot_args.h"
#include "sim/devices/glazon_dwspi.h"

namespace {

using namespace backlight_test;
using Client = LyxDSBServiceClient;

// The status the tests below expect for a refused or failed command.
constexpr uint32_t kFail = 0xe00002bc;

// make() sets both pointers anew for each test, and send() uses g_client, so make() has to run
// before the first send().
LyxDSBService* g_dsb;
LyxDSBServiceClient* g_client;

struct Reply {
    uint32_t status;
    std::vector<uint8_t> bytes;
};

// Runs one host command through the client with a fresh fake interface. The result is read as soon
// as handleCommand returns and copied out before the interface is released, so a Reply stays valid
// after run_long ends.
Reply send(uint32_t type, const std::vector<uint8_t>& payload, uint32_t responseSize = 0) {
    auto* interface = new endpoint_test::FakeInterface();
    interface->init(nullptr);
    QumbEndpointCommand command{};
    command.responseSize = responseSize;
    // The iovec points straight into the caller's vector, which has to live until handleCommand
    // returns. An empty payload is passed as zero vectors, not as one vector of length 0.
    Qumb_iovec v = {const_cast<uint8_t*>(payload.data()), payload.size()};
    g_client->handleCommand(interface, &command, type, 0, &v, payload.empty() ? 0 : 1);
    Reply r{interface->last_status, interface->reply};
    interface->release();
    return r;
}

// Appends the value's bytes in memory order with no padding. The memcpy matters because fields can
// land at unaligned offsets.
template <class T>
void put(std::vector<uint8_t>& v, T value) {
    size_t at = v.size();
    v.resize(at + sizeof value);
    memcpy(&v[at], &value, sizeof value);
}

// Read and write payloads: address, 2 bytes, data_length, payload_length, data.
std::vector<uint8_t> access(uint16_t address, uint32_t length, const std::vector<uint8_t>& data = {}) {
    // The stated length and the data are independent, so a test can state more than it carries.
    // The last header field counts the 12 header bytes too: three data bytes give 15.
    std::vector<uint8_t> p;
    put<uint16_t>(p, address);
    put<uint16_t>(p, 0);
    put<uint32_t>(p, length);
    put<uint32_t>(p, uint32_t(12 + data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Builds the packed entries of a sequence command and counts them. Each call returns the builder,
// so entries run in the order they are chained.
struct Seq {
    std::vector<uint8_t> entries;
    uint32_t count = 0;
    Seq& read(uint16_t a, uint16_t n) { return add({0, 0}, a, n); }
    Seq& write(uint16_t a, const std::vector<uint8_t>& d) {
        add({1, 0}, a, uint16_t(d.size()));
        entries.insert(entries.end(), d.begin(), d.end());
        return *this;
    }
    // A delay entry is 4 bytes, type and time; a wait entry is 6, with mask and value after the
    // address.
    Seq& delay(uint16_t us) {
        entries.insert(entries.end(), {2, 0});
        put<uint16_t>(entries, us);
        ++count;
        return *this;
    }
    Seq& wait(uint16_t a, uint8_t mask, uint8_t value) {
        entries.insert(entries.end(), {3, 0});
        put<uint16_t>(entries, a);
        entries.insert(entries.end(), {mask, value});
        ++count;
        return *this;
    }
    // Appends bytes unchecked, for malformed entries. The caller says how many entries they count
    // as.
    Seq& raw(std::vector<uint8_t> bytes, uint32_t counted = 1) {
        entries.insert(entries.end(), bytes.begin(), bytes.end());
        count += counted;
        return *this;
    }
    // Puts the 24-byte header before the entries: 12 zero bytes, the entry count, two 16-bit
    // fields and the total of bytes to be read. A stated_count other than ~0u replaces the real
    // count, so a test can claim entries that are not there.
    std::vector<uint8_t> payload(uint32_t read_length, uint32_t stated_count = ~0u) const {
        std::vector<uint8_t> p(12, 0);
        put<uint32_t>(p, stated_count == ~0u ? count : stated_count);
        put<uint16_t>(p, 100);
        put<uint16_t>(p, 0);
        put<uint32_t>(p, read_length);
        p.insert(p.end(), entries.begin(), entries.end());
        return p;
    }

private:
    // The 6-byte head that read and write entries share: type, a zero byte, address and length. A
    // write's data follows it directly.
    Seq& add(std::initializer_list<uint8_t> head, uint16_t a, uint16_t n) {
        entries.insert(entries.end(), head);
        put<uint16_t>(entries, a);
        put<uint16_t>(entries, n);
        ++count;
        return *this;
    }
};

// Puts a simulated chip behind a simulated SPI controller at the address the firmware uses. Tests
// can preset chip registers before the firmware runs and inspect its writes afterwards.
class Dsb : public BacklightTest {
protected:
    void SetUp() override {
        BacklightTest::SetUp();
        // The base SetUp has to come first, since the clock and the bus belong to the harness. The
        // chip is made before the controller, which is constructed on a reference to it.
        chip_ = std::make_unique<sim::GlazonKelvra>(h.soc().clock());
        spi_ = std::make_unique<sim::GlazonDwSpi>(*chip_);
        h.soc().bus().map(kLyxDsbSpiBase, sim::GlazonDwSpi::kWindowBytes, spi_.get());
    }
    void TearDown() override {
        // The bus was given a raw pointer, so the window is unmapped while the controller still
        // exists and before the base takes the harness down.
        h.soc().bus().unmap(spi_.get());
        BacklightTest::TearDown();
    }
    // On the core: the service (published with "lyxdsb=1") and its client.
    void make(bool backlight = false) {
        // The boot argument is set before the tree and the service are built; sizeof includes the
        // terminating NUL.
        const char args[] = "lyxdsb=1";
        boot_args_set(args, sizeof args);
        build("DispTargetK45", backlight);
        g_dsb = new LyxDSBService(named("lyxdsb"));
        ASSERT_TRUE(g_tree.expert->attachClient(g_dsb, nullptr));
        g_client = new LyxDSBServiceClient(named("lyxdsb-opux"));
        g_client->init(nullptr);
        ASSERT_TRUE(g_client->attach(g_dsb));
    }
    // Members are destroyed in reverse order, so the controller goes before the chip it refers to.
    std::unique_ptr<sim::GlazonKelvra> chip_;
    std::unique_ptr<sim::GlazonDwSpi> spi_;
};

// The one-byte answer is the open state, 0 or 1. A room of exactly 500 is refused and 501 is
// enough, and kStatus reports the opening made by kTestOpen.
TEST_F(Dsb, StatusNeedsAReplyBufferAbove500Bytes) {
    Reply closed_500, open_500, open_501, closed_501;
    run_long([&] {
        make();
        closed_501 = send(Client::kStatus, {}, 501);
        send(Client::kTestOpen, {});
        open_500 = send(Client::kTestStatus, {}, 500);
        open_501 = send(Client::kStatus, {}, 501);
    });
    EXPECT_EQ(closed_501.status, 0u);
    EXPECT_EQ(closed_501.bytes, std::vector<uint8_t>{0});
    EXPECT_EQ(open_500.status, kFail);
    EXPECT_TRUE(open_500.bytes.empty());
    EXPECT_EQ(open_501.status, 0u);
    EXPECT_EQ(open_501.bytes, std::vector<uint8_t>{1});
}

// 0xFFF0 + 16 is 0x10000, the exact end of the image, while 17 bytes go one past it. A 16-byte
// read needs 516 bytes of room, so 515 is one short; the 17-byte read gets 600, so room cannot be
// why it fails.
TEST_F(Dsb, TestImageAccessesStayInside64KiB) {
    struct Case {
        uint32_t type;
        uint16_t address;
        uint32_t length;
        uint32_t reply;
        uint32_t status;
    };
    const Case cases[] = {
        {Client::kTestWrite, 0xFFF0, 16, 0, 0},      {Client::kTestWrite, 0xFFF0, 17, 0, kFail},
        {Client::kTestRead, 0xFFF0, 16, 516, 0},     {Client::kTestRead, 0xFFF0, 16, 515, kFail},
        {Client::kTestRead, 0xFFF0, 17, 600, kFail},
    };
    std::vector<Reply> replies;
    run_long([&] {
        make();
        send(Client::kTestOpen, {});
        // The order of the cases matters: the first write puts the 0x5A bytes in the image that
        // the third case reads back.
        for (const Case& c : cases) {
            std::vector<uint8_t> data;
            if (c.type == Client::kTestWrite) data.assign(c.length, 0x5A);
            replies.push_back(send(c.type, access(c.address, c.length, data), c.reply));
        }
    });
    for (size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replies[i].status, cases[i].status);
        size_t expected = cases[i].type == Client::kTestRead && cases[i].status == 0 ? cases[i].length : 0;
        EXPECT_EQ(replies[i].bytes.size(), expected);
    }
    EXPECT_EQ(replies[2].bytes, std::vector<uint8_t>(16, 0x5A));
    EXPECT_FALSE(qumb_test::lines_with("Out of Range addr(0xfff0), numBytes(0x11)").empty());
}

// Covers the chip commands and their test twins before any opening, then a read after open and
// close, which shows that closing takes the access away again.
TEST_F(Dsb, WithoutTheOpenCommandEveryAccessFails) {
    std::vector<Reply> replies;
    run_long([&] {
        make();
        for (uint32_t type : {Client::kRead, Client::kTestRead}) replies.push_back(send(type, access(0, 1), 600));
        for (uint32_t type : {Client::kWrite, Client::kTestWrite}) replies.push_back(send(type, access(0, 1, {7})));
        for (uint32_t type : {Client::kSequence, Client::kTestSequence})
            replies.push_back(send(type, Seq().read(0, 1).payload(1), 600));
        send(Client::kTestOpen, {});
        send(Client::kTestClose, {});
        replies.push_back(send(Client::kTestRead, access(0, 1), 600));
    });
    for (const Reply& r : replies) EXPECT_EQ(r.status, kFail);
    // The refusals come before the SPI transport is used, so the chip has seen no traffic at all.
    EXPECT_EQ(chip_->transactions(), 0u);
}

TEST_F(Dsb, TestSequenceWaitStoresTheValueAndAReadReturnsIt) {
    Reply r;
    run_long([&] {
        make();
        send(Client::kTestOpen, {});
        Seq s;
        // The wait on the image leaves 0x0A at 0x300, and the next read returns it. The two reads
        // join in entry order, 1 + 3 = 4 bytes, so a reply room of 504 is exactly enough.
        s.write(0x200, {1, 2, 3}).delay(5).wait(0x300, 0x0F, 0x0A).read(0x300, 1).read(0x200, 3);
        r = send(Client::kTestSequence, s.payload(4), 504);
    });
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x0A, 1, 2, 3}));
}

TEST_F(Dsb, SequenceFailures) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        uint32_t reply;
        const char* line;  // a trace the failure leaves, or null
    };
    // Each payload breaks one rule. The room of 503 is one short of 500 + 4. The raw write entry
    // states 0x40 data bytes but carries two. The last payload is 23 bytes, one less than the
    // header.
    std::vector<Case> cases = {
        {"fewer bytes read than stated", Seq().read(0, 2).payload(3), 600, "not matching"},
        {"a read past read_length", Seq().read(0, 4).payload(3), 600, "Buffer Overflow"},
        {"an unknown entry type", Seq().raw({9, 0, 0, 0}).read(0, 1).payload(1), 600, "Unknown Command"},
        {"the reply room for read_length", Seq().read(0, 4).payload(4), 503, "too small"},
        {"num_cmds beyond the payload", Seq().read(0, 1).payload(1, 2), 600, "runs past the payload"},
        {"a write longer than its entry", Seq().raw({1, 0, 0, 0, 0x40, 0, 1, 2}).payload(0), 0,
         "runs past the payload"},
        {"a header cut short", std::vector<uint8_t>(23, 0), 600, nullptr},
    };
    std::vector<Reply> replies;
    std::vector<uint8_t> image_after;
    run_long([&] {
        make();
        send(Client::kTestOpen, {});
        // The replies keep the order of the cases, so index i pairs them; the reply added after
        // this loop is checked through back().
        for (const Case& c : cases) replies.push_back(send(Client::kTestSequence, c.payload, c.reply));
        // An entry past the payload stops the sequence before its first
        // entry runs: the write ahead of it leaves the image alone.
        Reply r = send(Client::kTestSequence, Seq().write(0x400, {9}).read(0, 1).payload(1, 3), 600);
        replies.push_back(r);
        // The image is copied while the firmware is still running. One byte at 0x400 is enough, as
        // the write would have put 9 there.
        image_after.assign(lyx_dsb_test_image() + 0x400, lyx_dsb_test_image() + 0x401);
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(replies[i].status, kFail);
        if (cases[i].line) {
            EXPECT_FALSE(qumb_test::lines_with(cases[i].line).empty());
        }
    }
    EXPECT_EQ(replies.back().status, kFail);
    EXPECT_EQ(image_after, std::vector<uint8_t>{0});
}

// The first chip access does the boot itself, with no separate command. A room of 501 is 500 plus
// the one byte read.
TEST_F(Dsb, AChipReadBootsTheChipFirst) {
    Reply r;
    bool booted = false;
    chip_->set_reg(0x1234, 0xC3);
    run_long([&] {
        make();
        send(Client::kOpen, {});
        r = send(Client::kRead, access(0x1234, 1), 501);
        booted = qumb_cast<TransportDWSPI>(g_dsb->transport())->booted();
    });
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>{0xC3});
    EXPECT_TRUE(booted);
    const auto& w = chip_->writes();
    // The four writes are the boot's alone, since the read that started it writes nothing. Their
    // order is checked entry by entry.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(std::make_pair(w[0].reg, w[0].value), std::make_pair(uint16_t(0x0002), uint8_t(0x02)));
    EXPECT_EQ(std::make_pair(w[1].reg, w[1].value), std::make_pair(uint16_t(0x0100), uint8_t(0x08)));
    EXPECT_EQ(std::make_pair(w[2].reg, w[2].value), std::make_pair(uint16_t(0x0101), uint8_t(0x0F)));
    EXPECT_EQ(std::make_pair(w[3].reg, w[3].value), std::make_pair(uint16_t(0x0002), uint8_t(0x06)));
    EXPECT_GE(w[3].time_us - w[2].time_us, 40000u);  // two 20 ms waits between
}

TEST_F(Dsb, TheBacklightsI2cTransportIsNotTheChips) {
    Reply r;
    bool i2c_published = false, own = false;
    // With the backlight built, an I2C transport is published in the same tree. The service has to
    // end up with its SPI transport, and register 0 answering 0x39 shows that the read reached the
    // chip.
    run_long([&] {
        make(true);
        i2c_published = g_tree.transport != nullptr;
        send(Client::kOpen, {});
        r = send(Client::kRead, access(0, 1), 501);
        own = qumb_cast<TransportDWSPI>(g_dsb->transport()) != nullptr;
    });
    EXPECT_TRUE(i2c_published);
    EXPECT_TRUE(own);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>{0x39});
}

struct IdCase {
    // How many id reads the simulated chip answers with zero before it gives the real id; 4 is
    // within the boot's patience and 100000 is beyond it.
    unsigned zero_reads;
    bool boots;
};
class DsbChipId : public Dsb, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DsbChipId, TheChipBootsOnceItAnswers0x39) {
    const IdCase& c = GetParam();
    chip_->answer_id_after(c.zero_reads);
    Reply first, again;
    run_long([&] {
        make();
        send(Client::kOpen, {});
        first = send(Client::kWrite, access(0x20, 1, {0x11}));
        // A different value in the second write shows that it landed as well: the register ends at
        // 0x22, not 0x11. When the boot fails, neither write arrives and it stays 0.
        again = send(Client::kWrite, access(0x20, 1, {0x22}));
    });
    EXPECT_EQ(first.status, c.boots ? 0u : kFail);
    EXPECT_EQ(chip_->reg(0x20), c.boots ? 0x22 : 0);
    EXPECT_EQ(qumb_test::lines_with("chipid read wrong").empty(), c.boots);
    if (!c.boots) {
        // A failed boot is tried again in full at the next access.
        size_t power_requests = 0;
        // Writing 0x02 to register 0x0002 is the first step of a boot, so counting these writes
        // counts the attempts: two accesses, two boots.
        for (const auto& w : chip_->writes()) power_requests += w.reg == 0x0002 && w.value == 0x02;
        EXPECT_EQ(power_requests, 2u);
        EXPECT_EQ(again.status, kFail);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, DsbChipId, ::testing::Values(IdCase{4, true}, IdCase{100000, false}));

TEST_F(Dsb, ZeroLengthAndOverlongChipAccessesFailWithoutStopping) {
    Reply zero_read, zero_write, long_write, fits;
    unsigned transactions_before = 0, transactions_after = 0;
    run_long([&] {
        make();
        send(Client::kOpen, {});
        // 997 data bytes and 3 more make 1000, the longest write that passes; 998 makes 1001. This
        // write also boots the chip, so the count taken after it leaves the boot's traffic out.
        fits = send(Client::kWrite, access(0x10, 997, std::vector<uint8_t>(997, 1)));
        transactions_before = chip_->transactions();
        zero_read = send(Client::kRead, access(0x10, 0), 600);
        zero_write = send(Client::kWrite, access(0x10, 0));
        long_write = send(Client::kWrite, access(0x10, 998, std::vector<uint8_t>(998, 1)));
        transactions_after = chip_->transactions();
    });
    EXPECT_EQ(fits.status, 0u);
    EXPECT_EQ(zero_read.status, kFail);
    EXPECT_EQ(zero_write.status, kFail);
    EXPECT_EQ(long_write.status, kFail);  // 1001 bytes never fit the fill phase
    // The three refused accesses are turned down before any SPI transaction starts.
    EXPECT_EQ(transactions_after, transactions_before);
}

TEST_F(Dsb, TheDiagnosticsReadRegisterZeroAndWriteThePatternAt0x10) {
    Reply reg0, pattern;
    run_long([&] {
        make();
        send(Client::kOpen, {});
        reg0 = send(Client::kReg0Read, {});
        pattern = send(Client::kPatternTest, {});
    });
    EXPECT_EQ(reg0.status, 0u);
    EXPECT_EQ(pattern.status, 0u);
    // Four rounds at 0x10: 8 bytes of 0xFF 0x7F, 8 zeros, 64 of the pattern, 64 zeros.
    std::vector<uint8_t> values;
    // The range 0x10 to 0x4F holds the longest round, 64 bytes, and leaves out the boot's writes
    // at 0x0002, 0x0100 and 0x0101.
    for (const auto& w : chip_->writes())
        if (w.reg >= 0x10 && w.reg < 0x50) values.push_back(w.value);
    ASSERT_EQ(values.size(), 8u + 8u + 64u + 64u);
    EXPECT_EQ(values[0], 0xFF);
    EXPECT_EQ(values[1], 0x7F);
    EXPECT_EQ(values[8], 0x00);
    // The third round starts at index 8 + 8 = 16, so 16 + 63 is the last byte of the 64-byte
    // pattern.
    EXPECT_EQ(values[16 + 63], 0x7F);
    EXPECT_EQ(values.back(), 0x00);
    // The final round of zeros leaves the registers cleared after the test.
    EXPECT_EQ(chip_->reg(0x10), 0);
}

TEST_F(Dsb, AWriteStatingMoreDataThanItCarriesIsRefused) {
    Reply r;
    run_long([&] {
        make();
        send(Client::kTestOpen, {});
        // States 8 bytes and carries 3. Address 0x10 plus 8 lies well inside the image, so the
        // range check cannot be what refuses it.
        r = send(Client::kTestWrite, access(0x10, 8, {1, 2, 3}));
    });
    EXPECT_EQ(r.status, kFail);
}

}  // namespace
