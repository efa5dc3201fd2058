// The LACS processor: the history and gain-map records (sized against the
// buffer that holds them), the iLAC check word, the panel identifier's
// fallback and the test-mode locks.
#include <cstring>
#include <vector>

#include "display/blocks/blm/lacs.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/tracing.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/ktr.h"

namespace {

using GLB::LACSProcessor;
namespace lacs = GLB::lacs;

struct Client : LACSProcessor::Client {
    uint32_t read_panel_id(uint8_t* buffer) override {
        std::memcpy(buffer, id.data(), id.size());
        return uint32_t(id.size());
    }
    void gain_map_ready(const uint16_t*) override { ++ready; }
    std::string id = "PANEL-7";
    int ready = 0;
};

// Builds a request with the version in bytes 0 to 3, the direction in byte 4 (nonzero reads out of
// the processor, zero writes into it) and the data size in bytes 8 to 11. The size is passed
// separately so that a test can state one that differs from its buffer.
std::vector<uint8_t> request(bool readOut, uint32_t dataSize) {
    std::vector<uint8_t> r(lacs::kDataRequestBytes, 0);
    const uint32_t version = 1;
    std::memcpy(r.data(), &version, 4);
    r[4] = readOut;
    std::memcpy(r.data() + 8, &dataSize, 4);
    return r;
}

// A record of `wordSize` values for `zones` zones, each value v(i), with
// its check word.
std::vector<uint8_t> record(uint32_t zones, uint16_t wordSize, const std::string& id, uint64_t (*v)(uint32_t),
                            uint8_t shiftA = 0, uint8_t shiftB = 0) {
    const uint32_t n = uint32_t(id.size());
    // 14 header bytes and a 4-byte check word make 18, and 3 more round the total up to a whole
    // word. Seven identifier bytes with six 8-byte values give 7 + 48 + 21 = 76.
    const uint32_t size = (n + wordSize * zones + 21) & ~3u;
    std::vector<uint8_t> r(size, 0);
    const uint32_t version = 1;
    const uint16_t count = uint16_t(zones);
    std::memcpy(r.data(), &version, 4);
    std::memcpy(r.data() + 4, &wordSize, 2);
    std::memcpy(r.data() + 6, &count, 2);
    std::memcpy(r.data() + 8, &n, 4);
    // Shift B sits before shift A in the record, the reverse of the parameter order.
    r[12] = shiftB, r[13] = shiftA;
    // The identifier has no terminator and the values follow it directly, so with 7 bytes they
    // start at offset 21, unaligned. That is why the fields are copied with memcpy.
    std::memcpy(r.data() + 14, id.data(), n);
    for (uint32_t i = 0; i < zones; ++i) {
        const uint64_t value = v(i);
        // Copies the low wordSize bytes on a little-endian host, so wordSize must not exceed 8.
        std::memcpy(r.data() + 14 + n + wordSize * i, &value, wordSize);
    }
    // The check covers all words but the last, padding included, so it has to be computed after
    // every other field is in place.
    const uint32_t check = LACSProcessor::check_word(r.data(), size / 4 - 1);
    std::memcpy(r.data() + size - 4, &check, 4);
    return r;
}

class Lacs : public qumb_test::QumbTest {};

TEST_F(Lacs, HistoryRecordsFitTheirBufferAndMergeOnce) {
    std::vector<uint32_t> statuses;
    uint64_t zone4 = 0;
    run([&] {
        Client client;
        LACSProcessor p(2, 3, &client);  // odd columns
        p.set_defaults();
        std::vector<uint8_t> las(2 * 128, 0);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                // Each word carries two zones, the even column in the low half and the odd one in
                // the high half. Three columns use one and a half words; the rest of the row is
                // filled with nonzero values that must not reach a zone.
                const uint32_t w = (10 * r + c) | 0xFFFFu << 16;  // the high half of word 1 is a fourth column
                std::memcpy(las.data() + 128 * r + 4 * c, &w, 4);
            }
        p.accumulate(las.data(), 128);
        zone4 = p.accumulator(4);  // row 1, column 1: the high half of its first word
        const uint32_t need = (7 + 8 * 6 + 21) & ~3u;
        // Prefilled with 0xEE, so the zero check word read below must have been written by the
        // processor.
        std::vector<uint8_t> out(need, 0xEE);
        statuses.push_back(p.rw_lah_data(request(true, need - 1).data(), out.data(), need));
        statuses.push_back(p.rw_lah_data(request(true, need).data(), out.data(), need));
        uint32_t check = 1;
        std::memcpy(&check, out.data() + need - 4, 4);
        EXPECT_EQ(check, 0u) << "records the firmware writes carry no check word";
        auto in = record(6, 8, "PANEL-7", [](uint32_t i) { return uint64_t(i + 1); });
        // A header whose panel identifier runs past the data is refused.
        auto lying = in;
        const uint32_t huge = 150;
        std::memcpy(lying.data() + 8, &huge, 4);
        statuses.push_back(
            p.rw_lah_data(request(false, uint32_t(lying.size())).data(), lying.data(), uint32_t(lying.size())));
        statuses.push_back(p.rw_lah_data(request(false, uint32_t(in.size())).data(), in.data(), uint32_t(in.size())));
        statuses.push_back(p.rw_lah_data(request(false, uint32_t(in.size())).data(), in.data(), uint32_t(in.size())));
        // Zone 0 accumulated 0 and the record adds 1. The second merge also returns status 0 but
        // adds nothing, and the refused record before them did not use up the single merge.
        EXPECT_EQ(p.accumulator(0), 0u + 0 + 1) << "merged once";
    });
    EXPECT_EQ(zone4, 0xFFFFu);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x80000001, 0, 0x80000015, 0, 0}));
    EXPECT_EQ(qumb_test::lines_with("history only allowed to be merged once").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("buffer size too small").size(), 1u);
}

TEST_F(Lacs, AnILacRecordDeploysOnlyWithItsCheckWord) {
    bool deployedAfterFlip = true, deployed = false;
    uint32_t shiftA = 0, lockedOut = 0, params = 0;
    uint16_t gain = 0;
    run([&] {
        Client client;
        LACSProcessor p(2, 2, &client);
        p.set_defaults();
        auto blob = record(4, 2, "PANEL-7", [](uint32_t i) { return uint64_t(0x100 * (i + 1)); });
        auto flipped = blob;
        // Offset 20 is the last identifier byte (14 + 7 - 1), so '7' becomes '6' while the check
        // word stays as computed.
        flipped[20] ^= 1;
        p.deploy_lac(flipped.data(), uint32_t(flipped.size()));
        p.deploy_lac(blob.data(), uint32_t(blob.size() - 4));
        // Read only after both bad records, the flipped one and the one cut by 4 bytes, have been
        // tried.
        deployedAfterFlip = p.deployed();
        p.deploy_lac(blob.data(), uint32_t(blob.size()));
        deployed = p.deployed();
        shiftA = p.shift_a();
        gain = p.gain_lut()[0];
        // This record is well formed and has a valid check word, so the refusal comes from the
        // state after the deployment and not from the data. Test mode is not turned on in this
        // test.
        auto again = record(4, 2, "PANEL-7", [](uint32_t) { return uint64_t(1); });
        lockedOut = p.rw_lac_data(request(false, uint32_t(again.size())).data(), again.data(), uint32_t(again.size()));
        std::vector<uint8_t> r(lacs::kParamsBytes, 0);
        const uint32_t version = 1;
        std::memcpy(r.data(), &version, 4);
        params = p.set_lacs_params(r.data());
    });
    EXPECT_FALSE(deployedAfterFlip);
    EXPECT_TRUE(deployed);
    EXPECT_EQ(shiftA, 1u) << "shifts of 0 keep the current ones";
    EXPECT_EQ(gain, 0x100u) << "0x100 / 2^13 x 2^13";
    EXPECT_EQ(lockedOut, 0x80000100u);
    EXPECT_EQ(params, 0x80000100u);
    EXPECT_EQ(qumb_test::lines_with("CRC check failed").size(), 1u);
    // 7 identifier bytes + 4 x 2 + 21, rounded down to 4: 36.
    EXPECT_EQ(qumb_test::lines_with("deploy_lac iLAC data size too small 0x20 < 0x24").size(), 1u);
}

TEST_F(Lacs, WithoutAPanelIdentifierRecordsCarryTheFakeOne) {
    std::vector<uint8_t> status(lacs::kStatusBytes, 0);
    run([&] {
        Client client;
        // An empty identifier makes read_panel_id return 0.
        client.id.clear();
        LACSProcessor p(1, 2, &client);
        p.set_defaults();
        p.get_status(status.data());
    });
    uint32_t n = 0;
    // The length sits at offset 5, unaligned, with the text right behind it at offset 9.
    std::memcpy(&n, status.data() + 5, 4);
    EXPECT_EQ(n, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.data() + 9), 13), "FAKE_PANEL_ID");
}

// Every history and gain-map request that passes its checks is bracketed
// by a begin trace naming its operation (3 history, 4 gain map with the
// deployed and test-mode flags) and an end trace; a refused one traces
// nothing.
TEST_F(Lacs, HistoryAndGainMapRequestsTraceTheirOperation) {
    std::vector<std::vector<uint32_t>> traced;
    run([&] {
        // 15 is the 14 characters and the terminator. The mask is in place before
        // lyx_tracing_setup runs.
        boot_args_set("lyx_ktr_mask=1", 15);
        lyx_tracing_setup();
        Client client;
        LACSProcessor p(1, 2, &client);
        p.set_defaults();
        p.set_test_mode(true);
        std::vector<uint8_t> out(64, 0);
        // Events logged before the requests are skipped by starting from here.
        const uint32_t from = _ziv_ktr_state.local_counter;
        p.rw_lah_data(request(true, 64).data(), out.data(), 64);
        // The null buffer makes this the refused request, which must leave no event between the
        // other two pairs.
        p.rw_lah_data(request(true, 64).data(), nullptr, 64);
        p.rw_lac_data(request(true, 64).data(), out.data(), 64);
        // The counter is used directly as a ring index, so the scan stops at the capacity instead
        // of wrapping.
        for (uint32_t i = from; i < _ziv_ktr_state.local_counter && i < _ziv_ktr_state.local_capacity; ++i) {
            const _ziv_ktr_event& e = _ziv_ktr_state.local_ring[i];
            if (e.code == 0x31800219) traced.push_back({1, e.arguments[0], e.arguments[1], e.arguments[2]});
            if (e.code == 0x3180021A) traced.push_back({0, e.arguments[0]});
        }
    });
    // Test mode is on, yet the history event carries 0 in both flags; only the gain map's event
    // shows 0 for deployed and 1 for test mode.
    EXPECT_EQ(traced, (std::vector<std::vector<uint32_t>>{{1, 3, 0, 0}, {0, 3}, {1, 4, 0, 1}, {0, 4}}));
}

}  // namespace
