// The wireless-charging chip's transport under the fuzzing engine, on the
// core: the transport's own get report and address book, its chip played
// from the input. An input is a mode byte, then
//   0 (even): a get report: type byte (even: input, odd: feature), report
//      id, the room of the reader's buffer (one byte), the three status
//      bytes the chip answers, then the payload it offers; an input report
//      read goes on to the service's reading of it
//   1 (odd): a host address book of any length
// A get reads only within the room, 32 bytes and the size the chip gives
// (the buffer is the room exactly, so a read past it is the sanitizer's
// to see); a self-command comes only from a well-formed counters report;
// an address book is taken only whole.
#include <cstring>
#include <vector>

#include "alwayson/hub/wireless/ahb_hid_transport.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr uint32_t kWrite = 0x20001000, kStatus = 0x20001004, kPayload = 0x2000100C;

// The chip's side of the AHB mailbox: it answers the read-status address
// with the input's status bytes and the payload address with its payload.
class Chip : public TamrelAHBRegisterAccess {
public:
    Chip() : TamrelAHBRegisterAccess(kTamrelBus, kTamrelAddress, kTamrelChannel) {}
    uint32_t open() override { return 0; }
    uint32_t write(uint32_t address, const void* data, uint32_t length) override {
        if (address != kWrite || data == nullptr || length == 0 || length > kTamrelCommandBytes)
            ziv_fuzz::fail("the transport wrote outside the chip's command mailbox");
        return 0;
    }
    uint32_t read(uint32_t address, void* buffer, uint32_t length) override {
        std::memset(buffer, 0, length);
        if (address == kStatus) {
            std::memcpy(buffer, head, length < 3 ? length : 3);
        } else if (address == kPayload) {
            payloadReads += length;
            if (offered) std::memcpy(buffer, payload, length < offered ? length : offered);
        } else {
            ziv_fuzz::fail("the transport read outside the chip's mailbox");
        }
        return 0;
    }
    uint8_t head[3] = {};
    const uint8_t* payload = nullptr;
    size_t offered = 0, payloadReads = 0;
};

std::vector<uint8_t> book_bytes() {
    const uint32_t words[9] = {0x5A56, 0x0C31, kWrite, kStatus, 0x20001008, kPayload, 0x20002000, 0, 0};
    std::vector<uint8_t> b(kTamrelAddressBookBytes, 0);
    std::memcpy(b.data(), words, sizeof words);
    return b;
}

void check_input_report(const uint8_t* report, uint32_t length) {
    TamrelInputAction a = tamrel_classify_input(report, length);
    if (a.kind != TamrelInputAction::kSelfCommandAndEvent) return;
    const bool counters = length == 15 && report[0] == 0xA0 && report[6] == 0;
    const bool command = a.command == 19 || a.command == 20 || a.command == 8;
    const bool code = a.argument[0] >= 0x42 && a.argument[0] <= 0x48;
    if (!counters || !command || !code) ziv_fuzz::fail("a self-command from a report that is not a counters report");
}

void get_report(TamrelAHBHIDOverI2C& hid, Chip& chip, const uint8_t* data, size_t size) {
    uint8_t fixed[6] = {};
    std::memcpy(fixed, data, size < 6 ? size : 6);
    std::memcpy(chip.head, fixed + 3, 3);
    chip.payload = size > 6 ? data + 6 : nullptr;
    chip.offered = size > 6 ? size - 6 : 0;
    chip.payloadReads = 0;
    const uint32_t type = fixed[0] & 1 ? YbrnHIDTransport::kFeature : YbrnHIDTransport::kInput;
    const uint32_t room = fixed[2];
    std::vector<uint8_t> buffer(room ? room : 1);  // a room of 0 still names memory
    uint32_t length = room;
    if (hid.getReport(type, fixed[1], buffer.data(), &length) != 0)
        ziv_fuzz::fail("a get report failed on a sound chip");
    const uint16_t given = uint16_t(fixed[4] | fixed[5] << 8);
    const uint32_t most = fixed[3] != 0 ? 0 : given < kTamrelMaxGetBytes ? given : kTamrelMaxGetBytes;
    if (length > room || length != (most < room ? most : room) || chip.payloadReads != length)
        ziv_fuzz::fail("a get report's length breaks the room, 32 bytes or the chip's size");
    if (type == YbrnHIDTransport::kInput && length >= 2) check_input_report(buffer.data() + 1, length - 1);
}

void address_book(TamrelAHBHIDOverI2C& hid, const uint8_t* data, size_t size) {
    // A copy of its own, so a read past the book is the sanitizer's to see.
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t rc = hid.setAddressBook(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if ((rc == 0) != (size == kTamrelAddressBookBytes)) ziv_fuzz::fail("an address book taken at the wrong length");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    h.run_as_thread(
        [&] {
            Chip chip;
            TamrelAHBHIDOverI2C hid(&chip, &kTamrelChipConfig, 2);
            // Every line the transport logs is formatted; none is kept.
            hid.init(nullptr, nullptr, nullptr, {+[](void*, const char*) {}, nullptr}, nullptr);
            const std::vector<uint8_t> good = book_bytes();
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                hid.setAddressBook(good.data(), good.size());
                if (size == 0) continue;
                if (data[0] % 2 == 0) get_report(hid, chip, data + 1, size - 1);
                else address_book(hid, data + 1, size - 1);
            }
        },
        ~uint64_t{0} >> 8);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
