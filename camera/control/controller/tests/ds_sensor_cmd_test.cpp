// The sensor and torch rows of the channel switch against a capture filter
// written from the facade's layouts: what each row asks of the filter,
// what it answers in place, and the frame rate before a configuration.
#include <cstring>
#include <vector>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Records each command with its first argument word; the currents (81)
// and the fault flags (37) come back in place as the filter writes them.
class CTorchIC : public CICBase {
public:
    explicit CTorchIC(uint64_t ch) : CICBase("TorchIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n, arg;
        std::memcpy(&n, cmd->msg.body, 4);
        uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        std::memcpy(&arg, a, 4);
        asked.push_back({n, arg});
        if (n == 81) {
            const uint16_t currents[2] = {98, 2};
            std::memcpy(a, currents, sizeof currents);
        }
        if (n == 37) a[0] = 0x10;
        if (n == 47) {  // seven defects of the asked mode, the count in place
            const uint32_t count = 7;
            std::memcpy(a + 16, &count, 4);
        }
        if (n == 41) {  // -1.5 degrees through the record's pointer
            sCICSensorTemp* t = nullptr;
            std::memcpy(&t, a, sizeof t);
            if (t) *t = {-1, -16384};
        }
        if (n == 28) {                                       // three bytes of module memory, their count at 24
            std::memcpy(nvmAsked, a + 16, sizeof nvmAsked);  // offset, length
            uint8_t* data = ptr<uint8_t>(a + 8);
            if (data) std::memcpy(data, "\x11\x22\x33", 3);
            const uint64_t size = 3;
            std::memcpy(a + 24, &size, sizeof size);
        }
        if (n == 29) std::memcpy(&reload, a + 8, sizeof reload);
        if (n == 64) {  // the 17 x 13 grid of 884 bytes through the three pointers
            *ptr<uint8_t>(a) = 17;
            *ptr<uint8_t>(a + 8) = 13;
            *ptr<uint16_t>(a + 16) = 884;
        }
        if (n == 77) {  // value, get flag, key, its length, side bytes and their count
            Key k;
            std::memcpy(&k.value, a, 8);
            k.get = a[8] != 0;
            k.key = ptr<uint8_t>(a + 16);
            uint32_t* length = ptr<uint32_t>(a + 24);
            k.length = length ? *length : 0xFFFFFFFFu;
            k.side = ptr<uint8_t>(a + 32);
            std::memcpy(&k.sideLength, a + 40, 4);
            if (k.get && k.key) std::memcpy(k.key, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
            keys.push_back(k);
        }
        if (n == 42) *ptr<uint32_t>(a) = 0x1234;
        return 0;
    }
    template <typename T>
    static T* ptr(const uint8_t* at) {
        T* p = nullptr;
        std::memcpy(&p, at, sizeof p);
        return p;
    }
    struct Key {
        uint64_t value;
        bool get;
        uint8_t* key;
        uint32_t length;
        uint8_t* side;
        uint32_t sideLength;
    };
    std::vector<Key> keys;
    uint64_t reload = 0;
    uint64_t nvmAsked[2] = {~0ull, ~0ull};  // the last module-memory read's offset and length
    struct Asked {
        uint32_t opcode, arg;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
};

class TorchMsc : public CDSControllerRilo {
public:
    TorchMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        PrintEnable(true);
        Channel(0)->hIC = &ic;
    }
    ~TorchMsc() override { Channel(0)->hIC = nullptr; }
    int run(std::vector<uint8_t>& m, uint16_t* status) {
        uint32_t r = 8;
        return ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), r, *status, false);
    }
    void select() { Channel(0)->configIndex = 0; }
    CTorchIC ic{0};
};

std::vector<uint8_t> msg(uint16_t id, uint32_t bytes, uint32_t word12 = 0) {
    std::vector<uint8_t> m(bytes, 0);
    std::memcpy(&m[4], &id, 2);
    if (bytes >= 16) std::memcpy(&m[12], &word12, 4);
    return m;
}

TEST(SensorRows, TorchRowsForwardAndAnswerInPlace) {
    Camera c;
    std::vector<CTorchIC::Asked> asked;
    std::vector<uint8_t> currents = msg(0x607, 16), ntc = msg(0x608, 16);
    std::vector<int> results;
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        std::vector<uint8_t> on = msg(0x603, 16, 255), off = msg(0x602, 12), level = msg(0x51A, 16, 300);
        std::vector<uint8_t> pattern = msg(0x503, 16, 0x00020001);
        for (auto* m : {&on, &currents, &off, &ntc, &level, &pattern}) results.push_back(msc.run(*m, &status));
        asked = msc.ic.asked;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(asked,
              (std::vector<CTorchIC::Asked>{{33, 255}, {81, 0}, {35, 0}, {37, 0}, {185, 300}, {25, 0x00020001}}));
    uint16_t cool, warm;
    std::memcpy(&cool, &currents[12], 2);
    std::memcpy(&warm, &currents[14], 2);
    EXPECT_EQ(cool, 98u);
    EXPECT_EQ(warm, 2u);
    EXPECT_EQ(ntc[12], 0x10u);
    EXPECT_EQ(Camera::count("LED Torch Currents Get [98, 2]"), 1u);
    EXPECT_EQ(Camera::count("Strobe NTC status Get [16]"), 1u);
    EXPECT_EQ(Camera::count("Sensor Test Pattern Config [2]"), 1u);
}

// -1.5 degrees: the integer part and the fraction in place, the line in
// thousandths.
TEST(SensorRows, TemperatureAnswersItsPartsAndLogsThousandths) {
    Camera c;
    std::vector<uint8_t> m = msg(0x506, 18);
    int res = -9;
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        res = msc.run(m, &status);
    });
    int32_t whole;
    int16_t fraction;
    std::memcpy(&whole, &m[12], 4);
    std::memcpy(&fraction, &m[16], 2);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(whole, -1);
    EXPECT_EQ(fraction, -16384);
    EXPECT_EQ(Camera::count("Sensor Temperature Get [-1.500]"), 1u);
}

// The static defects' count of a mode, answered at 16.
TEST(SensorRows, DefectCountOfAMode) {
    Camera c;
    std::vector<uint8_t> m = msg(0x517, 20, 2);
    std::vector<CTorchIC::Asked> asked;
    int res = -9;
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        res = msc.run(m, &status);
        asked = msc.ic.asked;
    });
    uint32_t count;
    std::memcpy(&count, &m[16], 4);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(asked, (std::vector<CTorchIC::Asked>{{47, 2}}));
}

// The module memory into the message from 20 with its count at 16; a
// length past the message is refused before the filter is asked.
TEST(SensorRows, ModuleMemoryComesIntoTheMessageOrIsRefused) {
    Camera c;
    std::vector<uint8_t> get = msg(0x501, 36, 16), past = msg(0x501, 36, 17), reload = msg(0x502, 20, 0x40);
    std::memcpy(&reload[16], "\x00\x01\x00\x00", 4);
    std::vector<CTorchIC::Asked> asked;
    std::vector<int> results;
    uint64_t offset = 0, nvm[2] = {};
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        for (auto* m : {&get, &past, &reload}) results.push_back(msc.run(*m, &status));
        asked = msc.ic.asked;
        offset = msc.ic.reload;
        std::memcpy(nvm, msc.ic.nvmAsked, sizeof nvm);
    });
    EXPECT_EQ(nvm[0], 0u);   // from the memory's start
    EXPECT_EQ(nvm[1], 16u);  // the host's length
    uint32_t size;
    std::memcpy(&size, &get[16], 4);
    EXPECT_EQ(results, (std::vector<int>{0, -1, 0}));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::vector<uint8_t>(get.begin() + 20, get.begin() + 24), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0}));
    EXPECT_EQ(asked, (std::vector<CTorchIC::Asked>{{28, 0}, {29, 0}}));  // device 0 each
    EXPECT_EQ(offset, 0x40u);
    EXPECT_EQ(Camera::count("17 data bytes past the 36-byte message"), 1u);
}

// A storage section's data (0xF01: device at 12, length at 16) is read
// from the section's start for the host's length, bounded by the message.
TEST(SensorRows, StorageSectionDataIsReadFromItsStartForTheHostsLength) {
    Camera c;
    std::vector<uint8_t> get = msg(0xF01, 24 + 32, 1);
    const uint32_t length = 12;
    std::memcpy(&get[16], &length, 4);
    uint64_t nvm[2] = {};
    std::vector<CTorchIC::Asked> asked;
    int result = -1;
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        result = msc.run(get, &status);
        asked = msc.ic.asked;
        std::memcpy(nvm, msc.ic.nvmAsked, sizeof nvm);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asked, (std::vector<CTorchIC::Asked>{{28, 5}}));  // storage device 1: the module's device 5
    EXPECT_EQ(nvm[0], 0u);
    EXPECT_EQ(nvm[1], 12u);
    uint32_t size;
    std::memcpy(&size, &get[20], 4);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::vector<uint8_t>(get.begin() + 24, get.begin() + 27), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

// An agile-frequency array given explicitly is read from the message:
// one whose words the message does not hold reaches no filter.
TEST(SensorRows, AnExplicitAgileArrayMustLieInItsMessage) {
    struct Case {
        uint32_t bytes, index, count;
        int result;
        bool asked;
    };
    const Case cases[] = {{56, 0xFFFFFFFFu, 9, 0, true},
                          {52, 0xFFFFFFFFu, 9, -1, false},
                          {36, 0xFFFFFFFFu, 4, 0, true},
                          {1024, 0xFFFFFFFFu, 65, -1, false},
                          {36, 2, 9, 0, true}};  // an index names a table entry: no array read
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes * 100 + k.count);
        Camera c;
        std::vector<uint8_t> m = msg(0x15D, k.bytes, k.index);
        std::memcpy(&m[16], &k.count, 4);
        int result = 1;
        bool asked = false;
        c.run([&] {
            TorchMsc msc;
            uint16_t status = 0;
            result = msc.run(m, &status);
            for (const auto& a : msc.ic.asked) asked = asked || a.opcode == 57;
        });
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(asked, k.asked);
    }
}

TEST(SensorRows, ShadingGridAndFrameCountAnswerInPlace) {
    Camera c;
    std::vector<uint8_t> grid = msg(0x507, 16), frames = msg(0x51F, 16);
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        EXPECT_EQ(msc.run(grid, &status), 0);
        EXPECT_EQ(msc.run(frames, &status), 0);
    });
    uint16_t bytes;
    std::memcpy(&bytes, &grid[14], 2);
    uint32_t count;
    std::memcpy(&count, &frames[12], 4);
    EXPECT_EQ(grid[12], 17);
    EXPECT_EQ(grid[13], 13);
    EXPECT_EQ(bytes, 884);
    EXPECT_EQ(count, 0x34u);  // the counter's first byte
    EXPECT_EQ(Camera::count("Sensor Frame Count Get [52]"), 1u);
}

// The authenticated boot's steps, each with its own arguments; the host's
// length is held to the key's 128 bytes; an unknown step asks nothing.
TEST(SensorRows, PublicKeyStepsAskTheFilterTheirWay) {
    Camera c;
    std::vector<std::vector<uint8_t>> steps;
    for (uint32_t step = 0; step <= 5; ++step) {
        std::vector<uint8_t> m = msg(0x51C, 196, step);
        const uint32_t length = step == 1 ? 500 : 64;
        const uint64_t value = 0x1122334455667788ull;
        std::memcpy(&m[16], &length, 4);
        std::memcpy(&m[148], &value, 8);
        steps.push_back(m);
    }
    std::vector<CTorchIC::Key> keys;
    std::vector<int> results;
    uint8_t* base[6] = {};
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            base[i] = steps[i].data();
            results.push_back(msc.run(steps[i], &status));
        }
        keys = msc.ic.keys;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_TRUE(keys[0].get);
    EXPECT_EQ(keys[0].key, base[0] + 20);
    EXPECT_EQ(keys[0].length, 128u);
    EXPECT_EQ(keys[0].value, 0u);
    uint32_t w0, w1;
    std::memcpy(&w0, &steps[0][188], 4);
    std::memcpy(&w1, &steps[0][192], 4);
    EXPECT_EQ(w0, 0x01020304u);
    EXPECT_EQ(w1, 0x05060708u);
    EXPECT_FALSE(keys[1].get);
    EXPECT_EQ(keys[1].length, 128u);  // 500 asked
    EXPECT_EQ(keys[1].value, 0u);
    EXPECT_EQ(keys[2].key, nullptr);
    EXPECT_EQ(keys[2].value, 0x1122334455667788ull);
    EXPECT_EQ(keys[3].key, base[3] + 20);
    EXPECT_EQ(keys[3].length, 64u);
    EXPECT_EQ(keys[3].side, nullptr);
    EXPECT_EQ(keys[4].side, base[4] + 156);
    EXPECT_EQ(keys[4].sideLength, 32u);
    EXPECT_EQ(keys[4].value, 0x1122334455667788ull);
}

// Before a configuration is selected the channel is not ready: status 2,
// nothing asked of the filter; afterwards the rate goes as mode 2.
TEST(SensorRows, FrameRateWaitsForASelectedConfiguration) {
    Camera c;
    std::vector<CTorchIC::Asked> before, after;
    uint16_t first = 0, second = 0;
    int r0 = -9, r1 = -9;
    c.run([&] {
        TorchMsc msc;
        std::vector<uint8_t> rate = msg(0x500, 16, 30);
        r0 = msc.run(rate, &first);
        before = msc.ic.asked;
        msc.select();
        r1 = msc.run(rate, &second);
        after = msc.ic.asked;
    });
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(first, 2u);
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(after, (std::vector<CTorchIC::Asked>{{24, 30}}));
    EXPECT_EQ(Camera::count("Sensor Frame rate Set [30]"), 1u);
}

// A message shorter than its row is refused before anything is read.
TEST(SensorRows, ShortMessagesAreRefused) {
    Camera c;
    std::vector<int> results;
    size_t asked = 1;
    c.run([&] {
        TorchMsc msc;
        uint16_t status = 0;
        for (uint16_t id : {0x500, 0x503, 0x603, 0x607, 0x608, 0x501, 0x502, 0x507, 0x51F}) {
            std::vector<uint8_t> m = msg(id, 12);
            results.push_back(msc.run(m, &status));
        }
        std::vector<uint8_t> key = msg(0x51C, 195);
        results.push_back(msc.run(key, &status));
        asked = msc.ic.asked.size();
    });
    EXPECT_EQ(results, (std::vector<int>(10, -1)));
    EXPECT_EQ(asked, 0u);
}

}  // namespace
}  // namespace camtest
