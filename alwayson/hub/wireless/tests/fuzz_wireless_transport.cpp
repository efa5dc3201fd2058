// The wireless-charging chip's transport under the fuzzing engine: the
// input is a mode byte, then
//   0: a get report's answer: the three status bytes, the room of the
//      reader's buffer (one byte), then the payload the chip offers
//   1: a host address book of any length
// An answer is read only within the room, 32 bytes and the size the chip
// gives; a self-command comes only from a well-formed counters report; an
// address book is taken only whole.
#include <cstring>
#include <vector>

#include "alwayson/hub/wireless/tamrel_frames.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void get_answer(const uint8_t* data, size_t size) {
    uint8_t head[4] = {};
    std::memcpy(head, data, size < 4 ? size : 4);
    const size_t offered = size > 4 ? size - 4 : 0;
    TamrelGetStatus status = tamrel_get_status(head);
    if (status.status != 0) return;  // declined: nothing is read
    const uint64_t room = head[3];
    const uint32_t n = tamrel_get_read_length(status.size, room);
    if (n > room || n > kTamrelMaxGetBytes || n > status.size) ziv_fuzz::fail("an answer is read past its limits");
    // The chip's bytes past what it offered read as zero, as an idle bus.
    if (n < 2) return;
    std::vector<uint8_t> buffer(n, 0);
    if (offered) std::memcpy(buffer.data(), data + 4, n < offered ? n : offered);
    const uint8_t* report = buffer.data() + 1;
    const uint32_t length = n - 1;
    TamrelInputAction a = tamrel_classify_input(report, length);
    if (a.kind != TamrelInputAction::kSelfCommandAndEvent) return;
    const bool counters = length == 15 && report[0] == 0xA0 && report[6] == 0;
    const bool command = a.command == 19 || a.command == 20 || a.command == 8;
    const bool code = a.argument[0] >= 0x42 && a.argument[0] <= 0x48;
    if (!counters || !command || !code) ziv_fuzz::fail("a self-command from a report that is not a counters report");
}

void address_book(const uint8_t* data, size_t size) {
    // A copy of its own, so a read past the book is the sanitizer's to see.
    std::vector<uint8_t> bytes(data, data + size);
    TamrelAddressBook book{};
    const bool ok = tamrel_parse_address_book(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &book);
    if (ok != (size == kTamrelAddressBookBytes)) ziv_fuzz::fail("an address book taken at the wrong length");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size == 0) continue;
        if (data[0] % 2 == 0)
            get_answer(data + 1, size - 1);
        else
            address_book(data + 1, size - 1);
    }
}
