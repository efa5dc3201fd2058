// The pipeline's statistics: the histograms' bucket rule, their life with
// the kernel's reporting, and the simple reporter's 13 values.
#include <functional>
#include <vector>

#include "display/pipeline/reporter/up_reporter_mgr.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/ioreport.h"

namespace {

using GLB::HistogramRecord;
using GLB::UPReporterMgr;
using qumb_test::lines_with;
using qumb_test::QumbTest;

// The host's side: every added group acknowledged at once.
ziv_status_t sent(uint32_t, uint64_t payload, int64_t) {
    // Bits 52 to 55 carry the message's type. The answer goes back from inside the send itself, so
    // no host thread is needed. Other messages are accepted and dropped.
    if ((payload >> 52 & 0xF) == ZIV_IOREPORT_MSG_GROUP_ADDED) _ziv_ioreport_endpoint_handler(nullptr, 2ull << 54);
    return ZIV_ST_OK;
}
ziv_status_t nothing(uint32_t, uint64_t*, int64_t) { return ZIV_ST_EMPTY; }
ziv_status_t attached(uint32_t, uint32_t (*)(void*, uint64_t), void*) { return ZIV_ST_OK; }
constexpr _ziv_ioreport_transport kTransport = {sent, nothing, attached};

class Reporters : public QumbTest {
protected:
    // The body with the kernel's reporting set up on its endpoint first.
    void run(std::function<void()> body, uint64_t us = 0, bool reporting = true) {
        // The body is captured by value, so the lambda owns its copy.
        QumbTest::run(
            [body, reporting] {
                // Static, because the endpoint is given the loop's address and that must not die
                // with this lambda's frame.
                static _ziv_workloop loop;
                // With reporting off no endpoint is ever set up, which is the state
                // NoReportingNoStatistics needs.
                if (reporting) {
                    _ziv_ioreport_is_local = 1;  // the firmware's own buffer
                    ZIV_workloop_init(&loop, "ziv_ep_work", nullptr, 2048, 57);
                    // Needs the loop initialised above. A failed ASSERT returns from this lambda
                    // only, so the body is then skipped and the test goes on to its expectations
                    // with its starting values.
                    ASSERT_EQ(_ziv_ioreport_endpoint_setup_on(4, &loop, &kTransport), 0u);
                    _ziv_ioreport_power_hook(nullptr, 0, 33);
                }
                body();
            },
            us);
    }
};

// A copy of the 11 counters for comparing before and after. The record must already have its
// histogram, so init comes first.
std::vector<uint64_t> buckets(const HistogramRecord& r) {
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < GLB::HistogramReporter::kBuckets; ++i) out.push_back(r.histogram->bucket(i));
    return out;
}

// Intervals in tenths of a period and the bucket each counts in.
TEST_F(Reporters, IntervalsCountInWholePeriodsRoundedToNearest) {
    struct Case {
        uint64_t tenths;
        uint32_t bucket;
    };
    // With a period of 1000, 14 tenths is 1400, which rounds to 1 period and bucket 0; 16 tenths
    // rounds to 2 and bucket 1. 250 tenths is 25 periods, past the end, so it lands in the last
    // bucket, 10. An interval of 0 shares bucket 0 with one period.
    const Case cases[] = {{10, 0}, {14, 0}, {16, 1}, {250, 10}, {0, 0}, {30, 2}};
    std::vector<uint32_t> got;
    // Starts as the failing answer, so a body that stops early cannot pass.
    bool firstCounted = true;
    run([&] {
        UPReporterMgr m(1000);
        ASSERT_TRUE(m.init());
        HistogramRecord& r = m.swaps();
        uint64_t now = 5000;
        m.tally(r, now);
        firstCounted = buckets(r) != std::vector<uint64_t>(11, 0);
        for (const Case& c : cases) {
            std::vector<uint64_t> before = buckets(r);
            // A tenth of the 1000-unit period is 100 units.
            now += c.tenths * 100;
            m.tally(r, now);
            std::vector<uint64_t> after = buckets(r);
            // Records whichever bucket moved. A tally that moved none or two would change the
            // length of got and fail the comparison below.
            for (uint32_t i = 0; i < after.size(); ++i)
                if (after[i] != before[i]) got.push_back(i);
        }
    });
    EXPECT_FALSE(firstCounted) << "the first event only records its time";
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 1, 10, 0, 2}));
}

TEST_F(Reporters, AZeroPeriodCountsInTheFirstBucket) {
    std::vector<uint64_t> got;
    run([&] {
        UPReporterMgr m(0);
        ASSERT_TRUE(m.init());
        m.tally(m.scanouts(), 1);
        m.tally(m.scanouts(), 900000);
        got = buckets(m.scanouts());
    });
    std::vector<uint64_t> want(11, 0);
    // Two events make one interval, hence a single count, however long the interval is.
    want[0] = 1;
    EXPECT_EQ(got, want);
}

// The kernel keeps a registered group: the manager's release leaves its
// histograms to the kernel's getter.
TEST_F(Reporters, AHistogramOutlivesItsManager) {
    // 9 and 0 are both wrong answers, so the expectations fail if the body never gets to the
    // reads.
    uint64_t afterRelease = 9;
    uint32_t liveAfter = 0;
    run([&] {
        auto* m = new UPReporterMgr(10);
        ASSERT_TRUE(m->init());
        m->tally(m->swaps(), 0);
        m->tally(m->swaps(), 10);
        // A borrowed pointer, taken while the manager lives. Reading it after the delete is valid
        // only through the kernel's reference.
        const GLB::HistogramReporter* h = m->swaps().histogram;
        delete m;
        afterRelease = h->bucket(0);
        liveAfter = h->retainCount();
    });
    // The interval of 10 is exactly one period, so bucket 0 holds the count, and still does after
    // the delete.
    EXPECT_EQ(afterRelease, 1u);
    // Two references after registration, less the one the manager's destructor gave back.
    EXPECT_EQ(liveAfter, 1u);
}

// Without the kernel's reporting neither the values nor the histograms
// can be made.
TEST_F(Reporters, NoReportingNoStatistics) {
    bool ok = true;
    run(
        [&] {
            UPReporterMgr m(10);
            ok = m.init();
        },
        0, false);
    EXPECT_FALSE(ok);
    // The function's name in the text sets this line apart from the histograms' similar one, which
    // says initWith. init stops at its first failure, so each message appears once.
    EXPECT_EQ(lines_with("init_simple: ZIV_io_reporting_register_array_reporter failed").size(), 1u);
    EXPECT_EQ(lines_with("UPReporterMgr::init_simple failed").size(), 1u);
}

TEST_F(Reporters, SimpleValuesGoToTheirChannelsInTableOrder) {
    std::vector<uint64_t> got;
    run([&] {
        UPReporterMgr m(10);
        ASSERT_TRUE(m.init());
        uint64_t values[UPReporterMgr::kSimpleChannels];
        for (uint32_t i = 0; i < UPReporterMgr::kSimpleChannels; ++i) values[i] = 100 + i;
        UPReporterMgr::report_simple_value(&m, values);
        // A null manager is logged and changes nothing, so the values read next are still those of
        // the call before.
        UPReporterMgr::report_simple_value(nullptr, values);
        for (uint32_t i = 0; i < m.simple()->channelCount(); ++i) got.push_back(m.simple()->value(i));
        // The kernel's group holds the reporter too.
        got.push_back(m.simple()->retainCount());
    });
    // 13 channel values and the reference count pushed after them.
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(got.back(), 2u);
    got.pop_back();
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got.front(), 100u);
    EXPECT_EQ(got.back(), 112u);
    EXPECT_EQ(lines_with("report_simple_value: Bad Argument Passed").size(), 1u);
}

}  // namespace
