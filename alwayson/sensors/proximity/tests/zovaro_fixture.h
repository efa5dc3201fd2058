// The proximity service on the kernel test copy with the board's sensor,
// beside a stand-in "ispzuriri" that keeps the requests it receives, and
// a smart-cover row.
#pragma once
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/proximity/zovaro_service.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"

namespace zovaro_test {

// One report as received. Offsets count from the id, which is byte 0 of `bytes`. The accessors
// don't check the size, so `bytes` must hold at least 45 for `mode`.
struct Report {
    uint8_t id;
    uint64_t at;
    std::vector<uint8_t> bytes;
    uint16_t state() const { return uint16_t(bytes[16] | bytes[17] << 8); }
    // Low byte first, and signed: 0x2C, 0x01 is 300.
    int16_t distance() const { return int16_t(bytes[18] | bytes[19] << 8); }
    uint32_t mode() const { return bytes[44]; }
    uint64_t scanStart() const {
        uint64_t t;
        memcpy(&t, bytes.data() + 8, 8);
        return t;
    }
};

// Keeps the requests the service sends its clients.
class Client : public QelService {
public:
    std::vector<std::vector<uint8_t>> requests;
    uint32_t request(uint32_t, const void* in, uint64_t length, uint64_t, void*) override {
        const auto* p = static_cast<const uint8_t*>(in);
        // Copied, so a test can look at the request after the call has returned.
        requests.emplace_back(p, p + length);
        return 0;
    }
};

inline std::vector<Report> g_reports;

// The data starts with a record header of its own, which `length` includes, so the report begins
// after it. At least one byte must follow, as the first one is the id.
inline void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                 uint64_t length, uint32_t) {
    if (header->type != ZovaroService::kReportType) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    uint64_t n = length - sizeof(QelRecordHeader);
    g_reports.push_back({p[0], header->timestamp, std::vector<uint8_t>(p, p + n)});
}

// Runs the real service among four other rows. `service_`, `zuriri_`, `cover_` and `rows_` are
// null until `start` sets them, so the helpers that send commands belong inside its body.
class Zovaro : public hub_test::Hub {
protected:
    static constexpr size_t kRows = 5;
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        g_reports.clear();
    }
    void TearDown() override { board_.reset(); }
    void start(std::function<void()> body, uint64_t us = 1000000, bool patched = true) {
        if (patched) EXPECT_TRUE(h.loader().patch_le("nexp", 1, 4));
        service_ = new ZovaroService;
        zuriri_ = new Client;
        cover_ = new Client;
        // The order matters: `prox`, `zuririRow` and `coverRow` pick rows by index, and `kRows`
        // has to match the list.
        rows_ = new QelServiceTableEntry[kRows]{qel_row("prox", 0, service_),
                                                qel_row("ispzuriri", kQelRowFramework, zuriri_),
                                                qel_row("radez-smart-cover", 0, cover_),
                                                qel_row("client3", 0, new Client), qel_row("client4", 0, new Client)};
        QelServiceTableEntry* rows = rows_;
        run(
            rows_, kRows,
            [rows, body] {
                // Registered before the body runs, so reports caused by the body's first command
                // are kept too.
                Qel_service_register_data_callback(&rows[0], keep, &g_reports, 1);
                body();
            },
            us,
            [] {
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_1.base, ZIV_DEV_START, 0, nullptr);
            });
    }
    QelServiceTableEntry* prox() { return &rows_[0]; }
    QelServiceTableEntry* zuririRow() { return &rows_[1]; }
    QelServiceTableEntry* coverRow() { return &rows_[2]; }
    // Debug items (commands 7 and 6).
    uint32_t setItem(std::vector<uint8_t> bytes) {
        // A size of 0 tells the service there is no room for an answer.
        uint64_t n = 0;
        return Qel_service_command(prox(), kQelCmdCommand7, qel_arg(bytes.data()), bytes.size(), 0, qel_arg(&n), 0);
    }
    uint32_t getItem(uint8_t id, std::vector<uint8_t>* out, uint64_t room = 200) {
        uint8_t buffer[256] = {};
        // In: the room offered, at most the 256 bytes of `buffer`. Out: the size that is copied to
        // `out`. The copy is made whatever the status, so look at the status first.
        uint64_t n = room;
        uint32_t s = Qel_service_command(prox(), kQelCmdCommand6, qel_arg(&id), 1, qel_arg(buffer), qel_arg(&n), 0);
        if (out) out->assign(buffer, buffer + n);
        return s;
    }
    // A client message {kind, service, subscribe}.
    uint32_t client(uint8_t kind, const void* service, uint8_t subscribe, std::vector<uint8_t>* out = nullptr,
                    uint64_t room = 8) {
        // The message is packed: kind at 0, the service's address at 1 to 8, subscribe at 9. The
        // address is not aligned there, hence the memcpy. `room` may be at most 16, the size of
        // `answer`.
        uint8_t m[10];
        m[0] = kind;
        uint64_t p = qel_arg(service);
        memcpy(m + 1, &p, 8);
        m[9] = subscribe;
        uint8_t answer[16] = {};
        uint64_t n = room;
        uint32_t s = Qel_service_command(prox(), 32, qel_arg(m), sizeof m, qel_arg(answer), qel_arg(&n), 0);
        if (out) out->assign(answer, answer + n);
        return s;
    }
    // Copies of the reports with this id so far, in order of arrival; later ones don't show up in
    // the result.
    std::vector<Report> reports(uint8_t id) const {
        std::vector<Report> r;
        for (const auto& x : g_reports)
            if (x.id == id) r.push_back(x);
        return r;
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    ZovaroService* service_ = nullptr;
    Client *zuriri_ = nullptr, *cover_ = nullptr;
    QelServiceTableEntry* rows_ = nullptr;
};

}  // namespace zovaro_test
