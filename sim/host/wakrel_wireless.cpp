// The host's checks of the wireless-charging service: the firmware asks
// for the chip's image (an event with the byte 0x01) once the SMC link is
// up; the host answers with its address book (property 210) naming an
// image in host memory, and the image must be written, verified and
// started in the chip, the chip's crash log read in 64-byte batches, the
// health check must run, the chip's input report must reach the host as
// an event, and the service's log lines reach the host as type-208
// records throughout. Malformed bootload instructions are refused.
#include <cstring>

#include "sim/board/wakrel_board.h"
#include "sim/devices/tamrel_chip.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4;
// 130 bytes do not divide by the batch size of 64, so the crash log must end in a short batch: 64
// + 64 + 2.
constexpr uint32_t kImageBytes = 600, kCrashlogBytes = 130;
// Size of the host buffer, larger than the 600-byte image at its start; the address book names
// both sizes.
constexpr uint64_t kImageBuffer = 4096;
constexpr uint64_t kBootloadWaitUs = 600000;

// Six bytes come before the book: the property number in four, a zero and the command. Passing
// another command or another length yields the malformed instructions of the first two steps.
std::vector<uint8_t> bootload_instruction(uint8_t command, uint64_t image, size_t book_bytes) {
    std::vector<uint8_t> v;
    put_le(v, uint32_t(210));
    v.push_back(0);
    v.push_back(command);
    const uint32_t words[] = {0x5A56,
                              0x0C31,
                              TamrelChip::kMailboxWrite,
                              TamrelChip::kMailboxStatus,
                              TamrelChip::kMailboxLength,
                              TamrelChip::kMailboxPayload,
                              TamrelChip::kMailboxEnd,
                              TamrelChip::kCrashlogBase,
                              kCrashlogBytes};
    for (uint32_t w : words) put_le(v, w);
    put_le(v, image);
    put_le(v, kImageBuffer);
    put_le(v, TamrelChip::kLoadBase);
    put_le(v, kImageBytes);
    // Cuts or pads to the asked length, counting from after the first six bytes: 60 gives a
    // payload of 66 bytes, 59 one byte fewer.
    v.resize(6 + book_bytes);
    return v;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

void WakrelPeer::keep_wireless(uint32_t endpoint, const WakrelRecord& r) {
    // Both lists grow only while records are being kept, and the steps below search them, so
    // keeping must be on for those checks to pass.
    if (endpoint != kWireless || r.category != 0 || !keeps_records()) return;
    // Byte 0 is not part of the text, which starts at byte 1 and runs to its terminator; a payload
    // of one byte has no text and is skipped.
    if (r.type == 208 && r.payload.size() >= 2)
        wireless_log_.push_back(std::string(reinterpret_cast<const char*>(r.payload.data()) + 1));
    if (r.type == 196) wireless_events_.push_back(r.payload);
}

void WakrelPeer::add_wireless_steps() {
    // Makes the matcher for the three property requests. what and want are copied into it, because
    // it runs after this function has returned.
    auto answered = [this](std::string what, uint32_t want) {
        return [this, what, want](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kSetProperty, tag_)) return false;
            check(status_of(*r) == want, what);
            return true;
        };
    };
    // The two refused instructions go first, so the accepted one also shows that a refusal leaves
    // the service able to take a correct book. Their image address is 0, as they are meant to be
    // turned down before it is used.
    steps_.push_back({"wireless charging: a bootload instruction of another command (refused)",
                      [this] { request(kWireless, 0, kSetProperty, bootload_instruction(3, 0, 60)); },
                      answered("a bootload instruction other than 2 is refused with 0xe00002c7", 0xE00002C7)});
    steps_.push_back({"wireless charging: an address book of 59 bytes (refused)",
                      [this] { request(kWireless, 0, kSetProperty, bootload_instruction(2, 0, 59)); },
                      answered("an address book of 59 bytes is refused with 0xe00002bc", 0xE00002BC)});
    steps_.push_back({"wireless charging: the address book with the image (property 210)",
                      [this] {
                          // The request for the image came before this step, so it is looked for
                          // among the events kept so far, and it must be the first of them.
                          check(!wireless_events_.empty() && wireless_events_.front() == std::vector<uint8_t>{1},
                                "the wireless-charging service asked the host for the chip's image");
                          check(has(wireless_log_, "requestFUDSupport"),
                                "the image request's log line reached the host");
                          uint64_t image = 0;
                          if (!link_.allocate(kImageBuffer, &image))
                              return link_.say("# host: no memory for the image");
                          std::vector<uint8_t> bytes = TamrelChip::make_image(kImageBytes);
                          // The image is in memory before the request that names its address is
                          // sent, as the firmware may fetch it as soon as it has the book.
                          link_.dram().write(image, bytes.data(), bytes.size());
                          request(kWireless, 0, kSetProperty, bootload_instruction(2, image, 60));
                      },
                      answered("the wireless-charging service takes the address book", 0)});
    steps_.push_back(
        {"wireless charging: download, verify and start", [] {},
         [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
             // Nothing is sent in this step; it ends on the log line that reports success. The
             // endpoint, the pointer and the type are tested before the payload is read.
             return endpoint == kWireless && r && r->type == 208 &&
                    std::string(reinterpret_cast<const char*>(r->payload.data()) + 1).find("Bootload successful") !=
                        std::string::npos;
         },
         kBootloadWaitUs});
    steps_.push_back({"wireless charging: the health check", [] {},
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          if (endpoint != kWireless || !r || r->type != 208) return false;
                          std::string text(reinterpret_cast<const char*>(r->payload.data()) + 1);
                          // Other log lines are passed over until the one that reports the new
                          // state.
                          if (text.find("newState: \"SparseCheck\"") == std::string::npos) return false;
                          // Searched in the lines kept so far, so the voltage must have been
                          // logged by the time the state line arrives.
                          check(has(wireless_log_, "vboostLegal: 0x1"), "the health check reads a legal boost voltage");
                          return true;
                      }});
    steps_.push_back({"wireless charging: an input report from the chip",
                      [this] {
                          TamrelChip& chip = board_->wireless();
                          link_.say(host_format("wakrel: wireless chip running %d, %u start(s), %llu bytes loaded",
                                                chip.running(), chip.starts(),
                                                (unsigned long long)chip.bytes_loaded()));
                          // Counts as well as state: a second start, or an image loaded partly or
                          // twice, would show in starts() or bytes_loaded() even if the chip is
                          // running.
                          check(chip.running() && chip.starts() == 1 && chip.bytes_loaded() == kImageBytes,
                                "the image is written once and started");
                          unsigned batches = 0;
                          for (const auto& l : wireless_log_)
                              batches += l.find("readCrashlogOneBatch") != std::string::npos;
                          // The third batch is two bytes at an address ending in 0x80, that is 128
                          // = 64 + 64 bytes further on than the first.
                          check(batches == 3 && has(wireless_log_, "0x00000002@0x20020080:4041"),
                                "the chip's crash log is read in batches of 64, 64 and 2 bytes");
                          wireless_events_.clear();
                          chip.queue_input({0x90, 0x11, 0x22, 0x33});
                      },
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          // The first event after the report was queued ends the step; its payload
                          // must be the chip's four bytes with nothing added.
                          if (endpoint != kWireless || !r || r->type != 196) return false;
                          link_.say(host_format("wakrel: wireless event of %zu bytes", r->payload.size()));
                          check(r->payload == std::vector<uint8_t>({0x90, 0x11, 0x22, 0x33}),
                                "the chip's input report reaches the host as an event");
                          return true;
                      }});
}

}  // namespace sim
