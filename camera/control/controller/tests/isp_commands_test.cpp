// The top controller's built commands on their own: the configuration
// query and the two I2C rows against the sensor model on bus 0.
#include <cstring>
#include <vector>

#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Msg {
    std::vector<uint8_t> b = std::vector<uint8_t>(64, 0);
    Msg(uint32_t bus, uint32_t device, uint32_t sub, uint32_t subLength, uint32_t data, uint32_t dataLength) {
        const uint32_t w[] = {bus, device, sub, subLength, data, dataLength};
        std::memcpy(&b[8], w, sizeof w);
    }
    uint32_t word(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    }
};

TEST(IspCommands, ConfigGetAnswersTheTimeBaseAndChannelCount) {
    Camera c;
    uint16_t status = 9;
    uint32_t reply = 0, shortReply = 20;  // the reply length in: the host's room
    uint16_t shortStatus = 0;
    Msg m(0, 0, 0, 0, 0, 0);
    c.run([&] {
        status = CispConfigGet(m.b.data(), 8, 64, reply);
        Msg tiny(0, 0, 0, 0, 0, 0);
        shortStatus = CispConfigGet(tiny.b.data(), 8, 20, shortReply);
        delete CConfigDrv::instance;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, 28u);
    EXPECT_EQ(m.word(8), 24000000u);
    EXPECT_EQ(m.word(12), 6u);
    EXPECT_EQ(m.word(16), 10u);
    EXPECT_EQ(m.word(20), 0u);
    EXPECT_EQ(m.word(24), 1u);
    EXPECT_EQ(shortStatus, 2);   // no room for the answer
    EXPECT_EQ(shortReply, 20u);  // refused in the room
}

TEST(IspCommands, I2CRowsAnswerAsTheBusDoes) {
    struct Case {
        bool write;
        uint32_t bus, device, sub, subLength, data, dataLength;
        uint16_t status;
        uint32_t word24;  // after the answer
        bool traffic;
    };
    const Case cases[] = {
        {true, 0, 0x10, 0x3000, 2, 0xBEEF, 2, 0, 0xBEEF, true},
        {false, 0, 0x10, 0x3000, 2, 0, 2, 0, 0xBEEF0000u, true},
        {false, 0, 0x10, 0x3000, 2, 0, 4, 0, 0xBEEF0000u, true},
        {false, 0, 0x10, 0x3001, 2, 0, 1, 0, 0xEF000000u, true},
        {false, 0, 0x11, 0x3000, 2, 0x77, 2, 1, 0x77, true},  // absent: the data word stays
        {false, 16, 0x10, 0x3000, 2, 0x77, 2, 1, 0x77, false},
        {false, 1, 0x10, 0x3000, 2, 0x77, 2, 1, 0x77, false},  // no controller on bus 1
        {false, 0, 0x10, 0x3000, 5, 0x77, 2, 2, 0x77, false},
        {false, 0, 0x10, 0x3000, 2, 0x77, 5, 2, 0x77, false},
        {true, 0, 0x10, 0x3000, 2, 0x77, 5, 2, 0x77, false},
        {true, 0, 0x10, 0x3000, 0xFFFFFFFF, 0x77, 2, 2, 0x77, false},
        {true, 16, 0x10, 0x3000, 2, 0x77, 2, 1, 0x77, false},
    };
    Camera c;
    std::vector<uint16_t> status;
    std::vector<uint32_t> words;
    std::vector<bool> traffic;
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(0);
            SMBusInstanceSet(0, smb);
            for (const Case& k : cases) {
                Msg m(k.bus, k.device, k.sub, k.subLength, k.data, k.dataLength);
                const size_t before = c.board.smbus(0).commands().size();
                uint32_t reply = 0;
                status.push_back(k.write ? CispI2CWrite("ISP", m.b.data(), 32, 64, reply)
                                         : CispI2CRead("ISP", m.b.data(), 32, 64, reply));
                words.push_back(m.word(24));
                traffic.push_back(c.board.smbus(0).commands().size() != before);
            }
            delete smb;
        },
        2000000);
    ASSERT_EQ(status.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(status[i], cases[i].status) << i;
        EXPECT_EQ(words[i], cases[i].word24) << i;
        EXPECT_EQ(traffic[i], cases[i].traffic) << i;
    }
    EXPECT_EQ(c.board.sensor().reg(0x3000), 0xBE);
    EXPECT_NE(fwtest::gPrinted.find("invalid I2C: [0, 15]"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("SMB controller 1 does not exisit!"), std::string::npos);
}

}  // namespace
}  // namespace camtest
