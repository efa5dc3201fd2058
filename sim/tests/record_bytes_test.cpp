// The host's readers hold every record to its layout: a byte that is no
// field's (a reserved word, padding, what follows a string's NUL, flag bits
// the format leaves clear) is reported, and a record whose bytes are all
// its fields is not. Records are built here byte by byte from the layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/host/crashlog_reader.h"
#include "sim/host/ioreport_reader.h"
#include "sim/host/ktr_peer.h"
#include "sim/host/syslog_reader.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void put_text(std::vector<uint8_t>& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, strlen(text)); }

// One syslog entry of an 80-byte text: level 3, tag and text NUL-padded.
std::vector<uint8_t> syslog_entry() {
    std::vector<uint8_t> e(32 + 80, 0);
    put32(e, 0, 3);
    put_text(e, 8, "log.cpp:12");
    put_text(e, 32, "short");
    return e;
}

struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;  // null: as laid
    const char* reported;                              // what the report names; null: nothing
};

std::string syslog_report(const std::vector<uint8_t>& e) {
    std::vector<sim::SyslogEntry> out;
    std::string error;
    EXPECT_TRUE(sim::decode_syslog_ring(e.data(), e.size(), 80, &out, &error)) << error;
    return out.size() == 1 ? out[0].unaccounted : "no entry";
}

TEST(RecordBytes, SyslogEntry) {
    const Case cases[] = {
        {"as laid", nullptr, nullptr},
        {"word 4", [](auto& e) { e[5] = 1; }, "word 4"},
        {"after the tag's NUL", [](auto& e) { e[8 + 20] = 'x'; }, "after the tag's NUL"},
        {"tag without NUL", [](auto& e) { std::memset(e.data() + 8, 'a', 24); }, "tag is not NUL-terminated"},
        // An earlier, longer entry's tail left in the slot.
        {"after the message's NUL", [](auto& e) { put_text(e, 32 + 6, "older text"); }, "after the message's NUL"},
        {"message without NUL", [](auto& e) { std::memset(e.data() + 32, 'a', 80); }, "message is not NUL-terminated"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> e = syslog_entry();
        if (c.spoil) c.spoil(e);
        const std::string report = syslog_report(e);
        if (!c.reported) EXPECT_EQ(report, "") << c.name;
        else EXPECT_NE(report.find(c.reported), std::string::npos) << c.name << ": " << report;
    }
}

// A complete crash log: header, 'Cstr' "boom", 'Ctim', 'Csta', 'Cmbx' with
// one history entry, footer.
std::vector<uint8_t> crash_log() {
    std::vector<uint8_t> b(32 + 32 + 32 + 48 + 80 + 32, 0);
    size_t at = 32;
    auto section = [&](const char* tag, uint32_t flags, uint32_t data) {
        put32(b, at, sim::crashlog_tag(tag));
        put32(b, at + 8, flags);
        put32(b, at + 12, 16 + data);
        at += 16;
    };
    section("Cstr", 0x101, 16);
    put32(b, at, 1);
    put_text(b, at + 4, "boom");
    at += 16;
    section("Ctim", 0x100, 16);
    put64(b, at, 12345);
    at += 16;
    section("Csta", 0x100, 32);
    put64(b, at, 3);
    put64(b, at + 8, 4);
    b[at + 16] = 50;
    at += 32;
    section("Cmbx", 0x300, 64);  // 28 + 24, padded
    put32(b, at, 0x11);
    put32(b, at + 24, 0);
    put64(b, at + 28, 2);
    put64(b, at + 36, 0xabc);
    put64(b, at + 44, 0x1001);
    at += 64;
    put32(b, 0, 0x434C4845);
    put32(b, 4, 0x301);
    put32(b, 8, static_cast<uint32_t>(at + 32));
    put32(b, 12, 32);
    std::memcpy(b.data() + at, b.data(), 32);
    return b;
}

std::string crash_report(const std::vector<uint8_t>& b) {
    sim::Crashlog log;
    std::string error;
    EXPECT_TRUE(sim::read_crashlog(b, &log, &error)) << error;
    std::string all;
    for (const std::string& line : log.unaccounted) all += line + "\n";
    return all;
}

TEST(RecordBytes, CrashLog) {
    constexpr size_t kCstr = 32, kCtim = 64, kCsta = 96, kCmbx = 144;
    const Case cases[] = {
        {"as laid", nullptr, nullptr},
        {"a section's word 4", [](auto& b) { put32(b, kCtim + 4, 0xEFEFEFEF); }, "Ctim at 0x40: word 4"},
        {"after the message's NUL", [](auto& b) { b[kCstr + 16 + 12] = 'z'; }, "Cstr at 0x20: byte 12"},
        {"the time's padding", [](auto& b) { b[kCtim + 16 + 9] = 1; }, "Ctim at 0x40: byte 9"},
        {"the power record's padding", [](auto& b) { b[kCsta + 16 + 17] = 1; }, "Csta at 0x60: byte 17"},
        {"the mailbox's word 20", [](auto& b) { put32(b, kCmbx + 16 + 20, 7); }, "Cmbx: word 20"},
        {"the mailbox's padding", [](auto& b) { b[kCmbx + 16 + 52 + 3] = 1; }, "Cmbx at 0x90: byte 55"},
        {"a header flag bit", [](auto& b) { b[13] = 0x04; }, "header: flag bits 0x400"},
        {"a second reason without a second crash", [](auto& b) { put32(b, 24, 34); }, "second crash"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = crash_log();
        if (c.spoil) c.spoil(b);
        const std::string report = crash_report(b);
        if (!c.reported) EXPECT_EQ(report, "") << c.name;
        else EXPECT_NE(report.find(c.reported), std::string::npos) << c.name << ": " << report;
    }
}

// A report buffer of one kind-3 group of two channels named "rx" and "tx",
// then zero to 256 bytes.
std::vector<uint8_t> report_buffer() {
    std::vector<uint8_t> b(256, 0);
    put32(b, 0, sim::kIoReportMagic);
    put32(b, 4, 1);
    put64(b, 8, 99);
    const size_t r = 16;
    put64(b, r, 0x42);
    put32(b, r + 8, 3);
    put_text(b, r + 16, "link");
    put32(b, r + 72, 2);
    put64(b, r + 80, 5);
    put64(b, r + 88, 0x7278000000000000ull);  // "rx"
    put64(b, r + 96, 6);
    put64(b, r + 104, 0x7478000000000000ull);  // "tx"
    return b;
}

std::string report_report(const std::vector<uint8_t>& b) {
    sim::IoReport report;
    EXPECT_EQ(sim::decode_ioreport(b, &report), sim::IoReportStatus::kOk);
    std::string all;
    for (const std::string& line : report.unaccounted) all += line + "\n";
    return all;
}

TEST(RecordBytes, ReportGroup) {
    const Case cases[] = {
        {"as laid", nullptr, nullptr},
        {"after the first name's NUL", [](auto& b) { b[16 + 16 + 9] = 'q'; }, "first name is not NUL-padded"},
        {"a second name of 16 characters", [](auto& b) { std::memset(b.data() + 16 + 32, 'n', 16); },
         "second name is not NUL-padded"},
        {"a flag bit other than bit 0", [](auto& b) { b[16 + 76] = 2; }, "flags set bits other than bit 0"},
        {"a name code's byte after its end", [](auto& b) { b[16 + 104] = 1; }, "channel 1's name code"},
        {"a byte after the last record", [](auto& b) { b[200] = 1; }, "byte 200, after the last record"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = report_buffer();
        if (c.spoil) c.spoil(b);
        const std::string report = report_report(b);
        if (!c.reported) EXPECT_EQ(report, "") << c.name;
        else EXPECT_NE(report.find(c.reported), std::string::npos) << c.name << ": " << report;
    }
}

// A ring of four slots: one record, an untouched slot, a slot written but
// for its timestamp (a record torn, or still being written), one more.
TEST(RecordBytes, KtrSlots) {
    std::vector<uint8_t> ring(4 * sim::kKtrRecordBytes, 0);
    put64(ring, 0, 10);
    put32(ring, 8, 0x31000001);
    put32(ring, 2 * 32 + 8, 0x31000002);
    put64(ring, 3 * 32, 30);
    std::vector<sim::KtrRecord> records;
    std::string error;
    ASSERT_TRUE(sim::decode_ktr_ring(ring.data(), ring.size(), &records, &error)) << error;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].slot, 2u);
    EXPECT_NE(records[0].unaccounted.find("no timestamp, yet"), std::string::npos);
    EXPECT_EQ(records[1].unaccounted, "");
    EXPECT_EQ(records[2].unaccounted, "");
    // Between the indices a slot without a timestamp is never a record.
    ASSERT_TRUE(sim::decode_ktr_ring(ring.data(), ring.size(), &records, &error, 0, 2)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].unaccounted, "");
    EXPECT_NE(records[1].unaccounted, "");
}

class KtrLink : public sim::HostLink {
public:
    void send(uint32_t, uint64_t payload) override { sent.push_back(payload); }
    bool allocate(uint64_t, uint64_t*) override { return false; }
    sim::Dram& dram() override { return dram_; }
    void say(const std::string&) override {}
    uint64_t now_us() const override { return 0; }
    std::vector<uint64_t> sent;

private:
    sim::Dram dram_{1 << 20};
};

// The host model reads an announced slot only once its timestamp, written
// last, is there: a slot still being filled is left for the next notice.
TEST(RecordBytes, TheKtrHostStopsAtASlotNotYetWritten) {
    KtrLink link;
    sim::KtrPeer peer(link);
    constexpr uint64_t kRing = 0x10000;
    peer.on_message(1ull << 52 | 1ull << 44 | kRing);  // the ring: one 4 KiB unit
    peer.on_message(8ull << 52 | 4);                   // four slots
    std::vector<uint8_t> slots(2 * sim::kKtrRecordBytes, 0);
    put64(slots, 0, 10);
    put32(slots, 8, 0x31000001);
    put32(slots, 32 + 8, 0x31000002);  // claimed and filled, no timestamp yet
    link.dram().write(kRing, slots.data(), slots.size());
    link.sent.clear();
    peer.on_message(5ull << 52 | 0ull << 24 | 2);  // slots 0..1
    EXPECT_EQ(peer.records().size(), 1u);
    EXPECT_EQ(link.sent, std::vector<uint64_t>{3ull << 52 | 1});  // consumed up to 1
    put64(slots, 32, 20);
    link.dram().write(kRing, slots.data(), slots.size());
    peer.on_message(5ull << 52 | 1ull << 24 | 2);
    ASSERT_EQ(peer.records().size(), 2u);
    EXPECT_EQ(peer.records()[1].code, 0x31000002u);
    EXPECT_EQ(link.sent.back(), 3ull << 52 | 2);
}

}  // namespace
