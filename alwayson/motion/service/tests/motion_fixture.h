// "zma" on the kernel copy beside the board's motion chip: a fixture that
// boots the accelerometer, the gyroscope and a fresh motion service, keeps
// every packet the service sends and decodes its log.
#pragma once
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"
#include "alwayson/sensors/motion/bmi262.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"

// Boots the sensors and the motion service together and records what the service sends, so a test
// can drive it and then check the result. A test fills prepare_ and extraRows_ if it needs them,
// then calls start, which builds the service table and runs the test's body. While the body sends
// commands and waits, keep appends events to g_packets; afterwards of_kind and decoded_log read
// that list. It is a global that outlives the fixture, so SetUp empties it.
extern "C" const char __start___zma_log_string[];

namespace motion_test {

using namespace hub_test;

struct Packet {
    // The flags word given to the callback, such as 0x81 for a ping's answer.
    uint32_t value;
    std::vector<uint8_t> bytes;
};
inline std::vector<Packet> g_packets;
inline int g_token;

// Takes only event records whose data starts at the record header itself. The length counts that
// header, so it must be at least the header's size; the payload after it is copied.
inline void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
                 uint64_t length, uint32_t flags) {
    if (header->type != kQelEventType || data != header) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    g_packets.push_back({flags, std::vector<uint8_t>(p, p + (length - sizeof(QelRecordHeader)))});
}

// Byte 0 of a payload is its kind. Matches keep their arrival order, which decoded_log needs to
// join words across packets.
inline std::vector<Packet> of_kind(uint8_t kind) {
    std::vector<Packet> out;
    for (const Packet& p : g_packets)
        if (!p.bytes.empty() && p.bytes[0] == kind) out.push_back(p);
    return out;
}

// Every log record sent in kind-2 packets, as format text and arguments.
struct LogRecord {
    std::string format;
    std::vector<uint32_t> args;
};
// Joins the words of all kind-2 packets first, so a record may span two of them. It then parses
// backwards, because a record's header word comes after its arguments.
inline std::vector<LogRecord> decoded_log() {
    std::vector<uint32_t> words;
    for (const Packet& p : of_kind(2)) {
        uint16_t count;
        memcpy(&count, &p.bytes[2], 2);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t w;
            memcpy(&w, &p.bytes[8 + 4 * i], 4);
            words.push_back(w);
        }
    }
    std::vector<LogRecord> out;
    size_t end = words.size();
    while (end > 0) {
        // The top 8 bits count the arguments and the low 24 are the format's offset in the string
        // section. With words {5, 9, 0x02000010}, the arguments are 5 and 9, the format is at
        // offset 16, and end drops from 3 to 0.
        uint32_t header = words[end - 1];
        uint32_t argc = header >> 24;
        // A record whose first arguments are not held ends the walk; without this, end would wrap
        // below zero.
        if (argc + 1 > end) break;
        LogRecord r{__start___zma_log_string + (header & 0xFFFFFF),
                    std::vector<uint32_t>(words.begin() + (end - 1 - argc), words.begin() + (end - 1))};
        // Inserted at the front, since the walk meets the newest record first.
        out.insert(out.begin(), r);
        end -= argc + 1;
    }
    return out;
}

class Entry : public MtqRegistryEntry {
public:
    explicit Entry(std::vector<int>* visits, int id) : visits_(visits), id_(id) {}
    void start(RunLoop*, MtqQelService*) override { ++starts; }
    // Entry 2 seeing command 26 notes 2026, so one number shows both who was visited and for what.
    void command(const uint8_t* record) override { visits_->push_back(id_ * 1000 + record[0]); }
    int starts = 0;

private:
    std::vector<int>* visits_;
    int id_;
};

class MotionZma : public Hub {
public:
    // Extra rows (before "zma") and objects built on the core before the walk.
    std::vector<QelServiceTableEntry> extraRows_;

protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        // The identity packet is expected to carry these two values, from byte 112.
        ASSERT_TRUE(h.loader().patch_le("ECID", 0x1122334455667788ull, 8));
        ASSERT_TRUE(h.loader().patch_le("NONC", 0x0102030405060708ull, 8));
        g_packets.clear();
    }
    void TearDown() override { board_.reset(); }
    void start(uint64_t us, std::function<void(QelServiceTableEntry*)> body) {
        chip_ = new Bmi262;
        accel_ = new AccelSensor(chip_);
        gyro_ = new GyroSensor(chip_);
        service_ = new MtqQelService;
        // With two extra rows the count is 5: the extras take rows 2 and 3 and "zma" row 4.
        size_t count = 3 + extraRows_.size();
        rows_ = new QelServiceTableEntry[count];
        rows_[0] = qel_row("accel", 0, accel_);
        rows_[1] = qel_row("gyro", 0, gyro_);
        for (size_t i = 0; i < extraRows_.size(); ++i) rows_[2 + i] = extraRows_[i];
        rows_[count - 1] = qel_row("zma", 0, service_);
        QelServiceTableEntry* zma = &rows_[count - 1];
        std::function<void()> prepare = prepare_;
        run(
            rows_, count,
            [zma, body] {
                // Registered before the body, so that the packets its commands cause reach keep.
                Qel_service_register_data_callback(zma, keep, &g_token, 1);
                body(zma);
            },
            us,
            [prepare] {
                // The core starts from the image's own data: registry entries
                // and the log are set up here, on the core.
                MtqRegistry::resetForTest();
                MtqBinaryLog::resetForTest();
                // Runs after the resets, so what it registers is not cleared by them.
                if (prepare) prepare();
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);  // the coexistence lines
            });
    }
    // Returns the service's status, 0 once the command is queued; the reply bytes are dropped.
    static uint32_t motion(QelServiceTableEntry* row, std::vector<uint8_t> command) {
        uint8_t out[16];
        uint64_t room = sizeof out;
        return Qel_service_command(row, kMtqMotionCommand, qel_arg(command.data()), command.size(), qel_arg(out),
                                   qel_arg(&room), 0);
    }
    // Builds an otherwise zero configuration from {offset, value} pairs, so {10, 1} sets the log
    // level to 1. Offsets must be below kMtqConfigBytes, and a pair at 0 would replace the command
    // code.
    static std::vector<uint8_t> configure(std::initializer_list<std::pair<int, uint8_t>> bytes) {
        std::vector<uint8_t> c(kMtqConfigBytes, 0);
        c[0] = 6;
        for (auto [at, value] : bytes) c[at] = value;
        return c;
    }
    // Queued commands are handled while the body pauses, so wait before expecting their packets.
    static void wait_us(uint64_t us) { ZIV_scheduler_pause(us); }

    std::function<void()> prepare_;
    std::unique_ptr<sim::WakrelBoard> board_;
    Bmi262* chip_ = nullptr;
    AccelSensor* accel_ = nullptr;
    GyroSensor* gyro_ = nullptr;
    MtqQelService* service_ = nullptr;
    QelServiceTableEntry* rows_ = nullptr;
};

}  // namespace motion_test
