// A camera-link service and its interrupt endpoint: the ring configuration
// checked before use (length, doorbell page, a repeated set-up refused),
// the enable that starts the endpoint, the response record read once, and
// the suspended service refusing everything but the resume.
#include "alwayson/hub/links/isp_service.h"
#include "alwayson/hub/service/tests/hub_fixture.h"

namespace {

using namespace hub_test;

using CameraEndpoint = EndpointWithAdapter<InterruptSharedMemoryEndpoint, 1, NoHeldReports>;

constexpr uint64_t kToCamera = 0x200000, kFromCamera = 0x201000;

std::vector<uint8_t> config(uint64_t doorbell) {
    IspRingConfig c{};
    c.doorbellAddress = doorbell;
    c.doorbellValue = 1;
    c.toCameraAddress = kToCamera;
    c.toCameraLength = 4096;
    c.interrupt = 41;
    c.fromCameraAddress = kFromCamera;
    c.fromCameraLength = 4096;
    auto* b = reinterpret_cast<uint8_t*>(&c);
    return {b, b + sizeof c};
}

struct Results {
    uint32_t short_config, other_page, first, again, enable, early_read, response, read, read_again;
    uint32_t suspend, while_suspended, resume;
    uint64_t early_length, read_length;
    IspResponseRecord record;
    bool interrupt_after_refusal, started;
};
Results r;

uint32_t set(QelServiceTableEntry* row, uint32_t id, const std::vector<uint8_t>& data) {
    return Qel_service_set_property(row, id, data.data(), data.size(), 0);
}

TEST_F(Hub, RingConfigurationIsCheckedAndTheResponseRecordReadOnce) {
    static IspControlService control;
    static CameraEndpoint* endpoint;
    static QelServiceTableEntry rows[] = {qel_row("ispcontrol", kQelRowFramework, &control)};
    run(
        rows, 1,
        [] {
            auto good = config(kCameraDoorbellPage + 0x20);
            r.short_config = set(&rows[0], 211, {good.begin(), good.end() - 1});
            r.other_page = set(&rows[0], 211, config(kCameraDoorbellPage + 0x1000));
            r.interrupt_after_refusal = endpoint->interruptSet();
            r.first = set(&rows[0], 211, good);
            r.again = set(&rows[0], 211, good);
            r.enable = set(&rows[0], 208, {1, 0, 0, 0, 1, 0, 0, 0});
            r.started = endpoint->started();
            uint8_t out[128];
            r.early_length = sizeof out;
            r.early_read = Qel_service_command(&rows[0], 27, 0, 0, qel_arg(out), qel_arg(&r.early_length), 0);
            uint8_t answer[8] = {0, 0, 0, 0, 'p', 'o', 'n', 'g'};
            r.response = Qel_service_command(&rows[0], 128, qel_arg(answer), sizeof answer, 0, 0, 0);
            r.read_length = sizeof out;
            r.read = Qel_service_command(&rows[0], 27, 0, 0, qel_arg(out), qel_arg(&r.read_length), 0);
            std::memcpy(&r.record, out, sizeof r.record);
            uint64_t n = sizeof out;
            r.read_again = Qel_service_command(&rows[0], 27, 0, 0, qel_arg(out), qel_arg(&n), 0);
            r.suspend = set(&rows[0], 53, {1, 0, 0, 0});
            r.while_suspended = set(&rows[0], 83, {0});
            r.resume = set(&rows[0], 53, {0, 0, 0, 0});
        },
        20000, [] { endpoint = new CameraEndpoint("ispcontrol", uint8_t(2)); });
    EXPECT_EQ(r.short_config, kQelBadArgument);
    EXPECT_EQ(r.other_page, kQelBadArgument);
    EXPECT_FALSE(r.interrupt_after_refusal);
    EXPECT_EQ(r.first, 0u);
    EXPECT_EQ(r.again, kQelNotReady);
    EXPECT_EQ(r.enable, 0u);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.early_read, kQelNotReady);
    EXPECT_EQ(r.early_length, 0u);
    EXPECT_EQ(r.response, 0u);
    EXPECT_EQ(r.read, 0u);
    EXPECT_EQ(r.read_length, 89u);
    EXPECT_EQ(r.record.present, 1);
    EXPECT_EQ(r.record.length, 4);
    EXPECT_EQ(std::memcmp(r.record.text, "pong", 4), 0);
    EXPECT_EQ(r.read_again, kQelNotReady);
    EXPECT_EQ(r.suspend, 0u);
    EXPECT_EQ(r.while_suspended, kQelNotReady);
    EXPECT_EQ(r.resume, 0u);
}

}  // namespace

namespace {

using namespace hub_test;

TEST(ProjectorState, CameraMessagesBecomeStateRecordsByKind) {
    uint8_t record[24];
    const uint8_t kind1[2] = {1, 0x5C};
    EXPECT_EQ(IspZuririService::projectorState(kind1, 2, record, 0x1122334455667788ull), 0u);
    uint64_t time;
    std::memcpy(&time, record, 8);
    EXPECT_EQ(time, 0x1122334455667788ull);
    EXPECT_EQ(record[14], 1);
    EXPECT_EQ(record[15], 0x5C);
    std::vector<uint8_t> kind0(49, 0);
    kind0[9] = 0xAA;
    kind0[17] = 0x34;
    EXPECT_EQ(IspZuririService::projectorState(kind0.data(), kind0.size(), record, 0), 0u);
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(record[8], 0x34);
    EXPECT_EQ(record[14], 0);
}

TEST_F(Hub, ShortOrUnknownProjectorMessagesAndAMissingProxAreRefusedAndTheLastPacketIsKept) {
    static IspZuririService zuriri;
    static QelServiceTableEntry rows[] = {qel_row("ispzuriri", kQelRowFramework, &zuriri)};
    static uint32_t short0 = 0, short1 = 0, unknown = 0, no_prox = 0, exact = 9, one_short = 0;
    static uint64_t exact_length = 0;
    static uint8_t kept[8] = {};
    run(rows, 1, [] {
        // The camera's last packet is property 74: read back in exactly its
        // length, refused in one byte less.
        uint8_t packet[sizeof(QelRecordHeader) + 6] = {};
        QelRecordHeader header{};
        qel_record_header_fill(&header, 3, 6, 0, 0, 0);
        std::memcpy(packet, &header, sizeof header);
        std::memcpy(packet + sizeof header, "zuriri", 6);
        Qel_service_command(&rows[0], kQelCmdPacketData, qel_arg(packet), sizeof packet, 0, 0, 0);
        exact_length = 6;
        exact = Qel_service_get_property(&rows[0], 74, kept, &exact_length, 0);
        uint64_t n = 5;
        one_short = Qel_service_get_property(&rows[0], 74, kept + 6, &n, 0);
        uint8_t record[24];
        std::vector<uint8_t> kind0(48, 0);
        short0 = IspZuririService::projectorState(kind0.data(), kind0.size(), record, 0);
        const uint8_t kind1[1] = {1};
        short1 = IspZuririService::projectorState(kind1, 1, record, 0);
        const uint8_t kind2[4] = {2, 0, 0, 0};
        unknown = IspZuririService::projectorState(kind2, 4, record, 0);
        no_prox = Qel_service_command(&rows[0], 32, 0, 0, 0, 0, 0);
    });
    EXPECT_EQ(short0, kQelError);
    EXPECT_EQ(short1, kQelError);
    EXPECT_EQ(unknown, kQelUnsupported);
    EXPECT_EQ(no_prox, kQelNotReady);
    EXPECT_EQ(exact, 0u);
    EXPECT_EQ(exact_length, 6u);
    EXPECT_EQ(std::memcmp(kept, "zuriri", 6), 0);
    EXPECT_EQ(one_short, kQelNoMemory);
}

// The debug dump (property 73) shows a packet in lines of 16 bytes.
TEST(ProjectorDump, LinesHoldSixteenBytesInHexadecimal) {
    uint8_t bytes[18];
    for (uint8_t i = 0; i < 18; ++i) bytes[i] = uint8_t(0xA0 + i);
    char text[IspZuririService::kDumpLineChars];
    IspZuririService::dumpLine(bytes, 18, text);
    EXPECT_STREQ(text, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af");
    IspZuririService::dumpLine(bytes + 16, 2, text);
    EXPECT_STREQ(text, "b0 b1");
    const uint8_t small[1] = {7};
    IspZuririService::dumpLine(small, 1, text);
    EXPECT_STREQ(text, "07");
}

}  // namespace
