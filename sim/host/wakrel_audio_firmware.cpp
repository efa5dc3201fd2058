// The DSP image that 'lpfw' holds, as the host sees it: its capacity (201),
// size (202) and XOR (203), the whole image read back through register
// access in 32-bit words, its trailer and directory checked from the image
// format ("fwsg" trailer: version 1, a directory of 32-byte entries inside
// the image, register segments first and last, memory segments between,
// the "uuid" identity record in segment 0), and reads past the image
// refused.
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kFramework = 32;
constexpr uint32_t kNodeGet = 0xC3000004, kRegisterAccess = 0xC3000006;
// Node ids are the four characters of the node's name, first character in the top byte: 'lpfw' is
// 6C 70 66 77. The state words on the next line are built the same way.
constexpr uint32_t kLpfw = 0x6C706677, kLacd = 0x6C616364, kHpai = 0x68706169;
constexpr uint32_t kNodeSet = 0xC3000005, kPowered = 0x70777264, kIdle = 0x69646C65;
constexpr uint32_t kNoPower = 0xE00002E3;
constexpr uint32_t kBadArgument = 0xE00002C2;
// A trailer and a directory entry happen to have the same size, but they are used separately:
// kTrailer finds the trailer from the end of the image, kEntry steps through the directory.
constexpr size_t kChunk = 128, kTrailer = 32, kEntry = 32;

// Builds the request body from the node, the property and a value size of 4. The answers are
// checked against the same size: the word at offset 4 must be 4, and the value follows at offset
// 8.
std::vector<uint8_t> node_get(uint32_t node, uint32_t id) {
    std::vector<uint8_t> in;
    put_le(in, node);
    put_le(in, id);
    put_le(in, uint32_t(4));
    return wakrel_framework_packet(kNodeGet, 50, in);
}

// A read of `bytes` at `start` with an address of `width` bytes.
std::vector<uint8_t> register_read(uint32_t node, uint8_t width, uint64_t start, uint32_t bytes) {
    // The body is the node, the address width, a zero byte, the direction byte, four zero bytes,
    // the address and the byte count. Its length therefore follows the width: 19 bytes with a
    // 4-byte address, 23 with an 8-byte one.
    std::vector<uint8_t> in;
    put_le(in, node);
    in.push_back(width);
    in.push_back(0);
    in.push_back(0);  // read
    for (int i = 0; i < 4; ++i) in.push_back(0);
    // The address goes out low byte first and is cut to `width` bytes, so with a width of 4 the
    // upper half of `start` is dropped without notice.
    for (uint8_t i = 0; i < width; ++i) in.push_back(uint8_t(start >> (8 * i)));
    put_le(in, bytes);
    return wakrel_framework_packet(kRegisterAccess, 51, in);
}

// A write of `data` at `start` of 'lpfw''s image (4-byte address).
std::vector<uint8_t> image_write(uint32_t start, const std::vector<uint8_t>& data) {
    // The layout is that of register_read with a fixed width of 4 and the direction byte set to 1.
    // The data follows the byte count, which must match it and is therefore taken from
    // data.size().
    std::vector<uint8_t> in;
    put_le(in, kLpfw);
    in.push_back(4);
    in.push_back(0);
    in.push_back(1);  // write
    for (int i = 0; i < 4; ++i) in.push_back(0);
    put_le(in, start);
    put_le(in, uint32_t(data.size()));
    in.insert(in.end(), data.begin(), data.end());
    return wakrel_framework_packet(kRegisterAccess, 53, in);
}

}  // namespace

// Checks the copy that the read-back step collected, stopping at the first failure. The order
// matters: each test establishes the bounds that the reads and subtractions after it rely on. The
// size and XOR it compares with come from the answers to properties 202 and 203, so those steps
// have to run first.
void WakrelPeer::check_dsp_image() {
    const std::vector<uint8_t>& im = dsp_image_;
    auto fail = [this](const std::string& why) { check(false, "radez-audio: the DSP image: " + why); };
    // The second half keeps `im.size() - kTrailer` below from wrapping when the image is empty or
    // shorter than a trailer.
    if (im.size() != dsp_image_size_ || im.size() < kTrailer) return fail("read back whole");
    uint32_t sum = 0;
    // Only whole words are summed. An image whose size is not a multiple of 4 would have its last
    // one to three bytes left out.
    for (size_t i = 0; i + 4 <= im.size(); i += 4) sum ^= uint32_t(get_le(im, i, 4));
    if (sum != dsp_image_xor_) return fail("its XOR is property 203");
    size_t t = im.size() - kTrailer;
    if (std::string(im.begin() + long(t), im.begin() + long(t + 4)) != "fwsg" || get_le(im, t + 4, 4) != 1)
        return fail("ends in a \"fwsg\" trailer of version 1");
    // Directory offset and entry count come from the image itself, so they are range-checked
    // before use. `dir > t` is tested before `t - dir`, which would otherwise wrap. For the
    // 40384-byte image the trailer starts at 40352, and a directory of three entries takes 96
    // bytes, so it can start at 40256 at the latest. Fewer than three entries would leave no
    // memory segment between the two register segments.
    uint64_t dir = get_le(im, t + 8, 4), n = get_le(im, t + 12, 4);
    if (n < 3 || n > 34 || dir > t || n * kEntry > t - dir) return fail("its directory lies inside the image");
    for (uint64_t i = 0; i < n; ++i) {
        // Fields read from an entry: 8-byte load address at 0, file offset at 8, file size at 12
        // and memory size at 16. The entry lies before the trailer because of the directory test
        // above.
        size_t e = size_t(dir + i * kEntry);
        uint64_t offset = get_le(im, e + 8, 4), size = get_le(im, e + 12, 4), memsize = get_le(im, e + 16, 4);
        // Written as a subtraction after comparing the offset, so a large offset cannot wrap the
        // difference. An empty segment starting exactly at the directory passes.
        if (offset > dir || size > dir - offset)
            return fail("segment " + std::to_string(i) + " lies before the directory");
        bool registers = i == 0 || i == n - 1;
        // A pair is a 4-byte register and a 4-byte value, hence the multiple of 8. Each pair names
        // its own target, so the entry's load address must be 0.
        if (registers && (size % 8 || get_le(im, e, 8) != 0)) return fail("register segments hold whole pairs");
        // A memory size of 0 is accepted whatever the file size. A nonzero one may be larger than
        // the file size but not smaller.
        if (!registers && (memsize && memsize < size)) return fail("a memory segment fits its memory size");
    }
    // Segment 0's offset was bounded in the loop. The minimum size of 0x48 tested next, before the
    // string is built, keeps the four characters at 0x20 to 0x23 inside the segment.
    size_t seg0 = size_t(get_le(im, size_t(dir) + 8, 4));
    if (get_le(im, size_t(dir) + 12, 4) < 0x48 ||
        std::string(im.begin() + long(seg0 + 0x20), im.begin() + long(seg0 + 0x24)) != "uuid")
        return fail("segment 0 holds the identity record at 0x20");
    link_.say(host_format("wakrel: radez-audio: the DSP image, %zu bytes, %llu segments, read back whole", im.size(),
                          (unsigned long long)n));
}

// Queues the steps; nothing is sent until they run. The order is part of the test: the properties
// supply the size and XOR, the chunked read needs that size to know where to end, and the steps of
// add_dsp_path_steps use the image it collects.
void WakrelPeer::add_audio_firmware_steps() {
    struct Property {
        uint32_t id;
        const char* what;
    };
    static const Property kProperties[] = {{201, "radez-audio: 'lpfw' holds up to 65536 bytes"},
                                           {202, "radez-audio: 'lpfw' holds the 40384-byte image"},
                                           {203, "radez-audio: 'lpfw' gives the image's XOR"}};
    for (const Property& p : kProperties)
        steps_.push_back(
            {p.what, [this, p] { request(kAudio, 0, kFramework, node_get(kLpfw, p.id)); },
             [this, p](uint32_t, const WakrelRecord* r, uint64_t) {
                 // Returning false leaves the step waiting for a further record, true ends it. The
                 // chunked read below uses the same rule to stay in one step over many answers.
                 if (!response(r, kFramework, tag_)) return false;
                 bool whole = status_of(*r) == 0 && r->payload.size() == 12 && get_le(r->payload, 4, 4) == 4;
                 // A bad answer stores 0 as the size or XOR. With a size of 0 the read-back fails
                 // too, either on its first chunk or in check_dsp_image, which wants at least a
                 // trailer.
                 uint32_t value = whole ? uint32_t(get_le(r->payload, 8, 4)) : 0;
                 if (p.id == 202) dsp_image_size_ = value;
                 if (p.id == 203) dsp_image_xor_ = value;
                 // Properties 201 and 202 have fixed expected values. The XOR has none here and is
                 // compared later with the sum over the bytes read back.
                 check(whole && (p.id != 201 || value == 65536) && (p.id != 202 || value == 40384), p.what);
                 return true;
             }});
    // Back to back, each read asked as soon as the one before is answered.
    steps_.push_back({"radez-audio: the DSP image read back",
                      [this] {
                          // The vector's length doubles as the read position, so it has to start
                          // empty.
                          dsp_image_.clear();
                          request(kAudio, 0, kFramework, register_read(kLpfw, 4, 0, uint32_t(kChunk)));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          // Recomputes what the outstanding request asked for from the bytes held
                          // so far. This must match the length computed for the next request
                          // below, or a good answer would be rejected.
                          size_t want = std::min<size_t>(kChunk, dsp_image_size_ - dsp_image_.size());
                          // An answer is four bytes of status followed by the data. On a mismatch
                          // the step ends with a failed check, and check_dsp_image does not run on
                          // the partial copy.
                          if (status_of(*r) != 0 || r->payload.size() != 4 + want) {
                              check(false, "radez-audio: a register read of 'lpfw' answers the bytes asked");
                              return true;
                          }
                          dsp_image_.insert(dsp_image_.end(), r->payload.begin() + 4, r->payload.end());
                          if (dsp_image_.size() >= dsp_image_size_) {
                              check_dsp_image();
                              return true;
                          }
                          // The last read is cut to what is left. For 40384 bytes that makes 315
                          // reads of 128 bytes, reaching 40320, and a final one of 64.
                          size_t next = std::min<size_t>(kChunk, dsp_image_size_ - dsp_image_.size());
                          request(kAudio, 0, kFramework, register_read(kLpfw, 4, dsp_image_.size(), uint32_t(next)));
                          // The next request is already out, so the step has to stay open for its
                          // answer.
                          return false;
                      },
                      3000000});
    struct Refused {
        uint8_t width;
        uint64_t start;
        uint32_t bytes;
        const char* what;
    };
    // Each row breaks one rule. The first read starts inside the image but ends at 40388, four
    // bytes past its 40384. The second asks for a range that exists and is wrong only in its
    // address width.
    static const Refused kRefused[] = {{4, 40380, 8, "radez-audio: a read past the DSP image is refused"},
                                       {8, 0, 4, "radez-audio: 'lpfw' takes 4-byte addresses only"}};
    for (const Refused& f : kRefused)
        steps_.push_back(
            {f.what, [this, f] { request(kAudio, 0, kFramework, register_read(kLpfw, f.width, f.start, f.bytes)); },
             [this, f](uint32_t, const WakrelRecord* r, uint64_t) {
                 if (!response(r, kFramework, tag_)) return false;
                 check(status_of(*r) == kBadArgument && r->payload.size() == 4, f.what);
                 return true;
             }});
}

// 'hpai' powers the DSP path: 'apsr', then 'lacd', which loads the image
// 'lpfw' holds into the DSP. What the board's DSP space then holds is
// checked against the image read back above: every memory segment at its
// load address, the last segment's register pairs applied, the wrapper's
// interrupts enabled. The DSP's memory through 'lacd' (8-byte addresses)
// reads the image's words; reads of 6 bytes, at 0 or across the window's
// end are refused, and after 'hpai' goes idle nothing answers.
void WakrelPeer::add_dsp_path_steps() {
    // Queues a write of property 202 of a power client and expects success, so it does not fit a
    // transition that should fail. On these nodes 202 is the requested state, unrelated to 'lpfw'
    // property 202. The step's lambdas copy their arguments because they run after this function
    // has returned.
    auto set_state = [this](const std::string& what, uint32_t state, uint32_t client = kHpai) {
        steps_.push_back({what,
                          [this, state, client] {
                              std::vector<uint8_t> in;
                              put_le(in, client);
                              put_le(in, uint32_t(202));
                              put_le(in, uint32_t(4));
                              put_le(in, state);
                              request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 52, in));
                          },
                          [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              check(status_of(*r) == 0 && r->payload.size() == 4,
                                    what + ": answers 0 and nothing else");
                              return true;
                          }});
    };
    set_state("radez-audio: 'hpai' powers the DSP path", kPowered);
    steps_.push_back(
        {"radez-audio: the DSP holds the image",
         [this] {
             const std::vector<uint8_t>& im = dsp_image_;
             const WakrelUlka& dsp = board_->ulka();
             // Without this an image that was never read back would make the trailer offset on the
             // next line wrap.
             if (im.size() < kTrailer) return check(false, "radez-audio: the DSP image was read back");
             size_t t = im.size() - kTrailer, dir = size_t(get_le(im, t + 8, 4)), n = size_t(get_le(im, t + 12, 4));
             size_t words = 0;
             bool same = true;
             // Skips the first and last entries, which hold register pairs and have no load
             // address. An image of three segments has just entry 1 compared.
             for (size_t i = 1; i + 1 < n; ++i) {
                 size_t e = dir + i * kEntry;
                 // Only the bytes stored in the image are compared. Any memory beyond the file
                 // size, up to the entry's memory size, is not looked at.
                 uint64_t load = get_le(im, e, 8), offset = get_le(im, e + 8, 4), size = get_le(im, e + 12, 4);
                 // The comparison stops at the first differing word. `words` also guards against a
                 // pass with nothing compared, as when the memory segments are all empty.
                 for (uint64_t k = 0; k < size && same; k += 4, ++words)
                     same = dsp.word(load + k) == uint32_t(get_le(im, size_t(offset + k), 4));
             }
             check(same && words > 0, "radez-audio: every memory segment of the image is at its load address");
             size_t post = size_t(get_le(im, dir + (n - 1) * kEntry + 8, 4));
             size_t post_size = size_t(get_le(im, dir + (n - 1) * kEntry + 12, 4));
             bool pairs = true;
             for (size_t k = 0; k + 8 <= post_size; k += 8) {
                 uint32_t reg = uint32_t(get_le(im, post + k, 4)), value = uint32_t(get_le(im, post + k + 4, 4));
                 bool later = false;  // a later pair of the same register wins
                 // The DSP holds the final value alone, so earlier pairs for a register cannot be
                 // compared. With pairs (R, 1) and (R, 2), the first is skipped and the word at R
                 // must be 2.
                 for (size_t j = k + 8; j + 8 <= post_size; j += 8) later |= get_le(im, post + j, 4) == reg;
                 if (!later) pairs &= dsp.word(reg) == value;
             }
             check(pairs, "radez-audio: the last segment's register pairs are applied");
             check(dsp.misc(0xF8) == 7, "radez-audio: the DSP's interrupts are enabled");
             // 'hpdc': FIFO 'lrf0' (4-byte words), its receive channel 0 at DMA value 5
             // (written less one, enabled), its interrupts unmasked, the port 96 word on.
             check(dsp.dma(0, 0) == (WakrelUlka::kFifoDepth << 24 | 2u << 13),
                   "radez-audio: the first data path's FIFO takes 4-byte words");
             // The value 5 is stored as 4 and bit 6 adds 0x40, giving 0x44.
             check(dsp.misc(0x694) == (4u | 1u << 6), "radez-audio: its DMA channel 0 runs at value 5");
             // This is the overflow bit 0 plus the underflow bit 2. The overflow storm queued by
             // add_dsp_connect_steps later leaves 4 here, so this check has to come before it.
             check(dsp.misc(0x40C) == 5u, "radez-audio: its channel's interrupts are unmasked");
             check(dsp.word(0xF01300) == 0x80000000u, "radez-audio: the DSP's port 96 says the path runs");
             link_.say(host_format("wakrel: radez-audio: the DSP holds the image, %zu words checked", words));
         },
         nullptr, 1});
    struct Read {
        uint64_t at;
        uint32_t bytes, status;
        const char* what;
    };
    // The refused rows each fail for one reason. The window ends at 0x1000000, and 8 bytes at
    // 0xFFFFFC would reach 0x1000004. In the last row start plus size wraps round to 4, which a
    // test of the end alone would accept.
    static const Read kReads[] = {
        {0x40000, 8, 0, "radez-audio: 'lacd' reads the DSP's memory"},
        {0x40000, 6, kBadArgument, "radez-audio: a DSP read of 6 bytes is refused"},
        {0, 4, kBadArgument, "radez-audio: a DSP read at 0 is refused"},
        {0xFFFFFC, 8, kBadArgument, "radez-audio: a DSP read across its window is refused"},
        {0xFFFFFFFFFFFFFFFCull, 8, kBadArgument, "radez-audio: a DSP read that would wrap is refused"}};
    for (const Read& rd : kReads)
        steps_.push_back({rd.what,
                          [this, rd] { request(kAudio, 0, kFramework, register_read(kLacd, 8, rd.at, rd.bytes)); },
                          [this, rd](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              bool ok = status_of(*r) == rd.status;
                              // A successful read is compared word by word with what the board's
                              // DSP holds at that moment. A refusal must carry the status and no
                              // data.
                              if (ok && rd.status == 0) {
                                  ok = r->payload.size() == 4 + rd.bytes;
                                  for (uint32_t k = 0; ok && k < rd.bytes; k += 4)
                                      ok = uint32_t(get_le(r->payload, 4 + k, 4)) == board_->ulka().word(rd.at + k);
                              } else if (ok) {
                                  ok = r->payload.size() == 4;
                              }
                              check(ok, rd.what);
                              return true;
                          }});
    // These steps need the path powered, so they are queued between 'hpai' powering up and going
    // idle. check_dsp_connects_stopped, called after the idle step, looks at the same connects
    // once more.
    add_dsp_connect_steps();
    set_state("radez-audio: 'hpai' goes idle", kIdle);
    steps_.push_back({"radez-audio: the DSP path is stopped",
                      [this] {
                          check_dsp_connects_stopped();
                          const WakrelUlka& dsp = board_->ulka();
                          bool stopped = dsp.word(0xF01300) == 0 && dsp.misc(0x694) == 0 && dsp.misc(0x40C) == 0 &&
                                         dsp.word(0xF00A60) == 0;
                          check(stopped, "radez-audio: the port word, the channel and its interrupts are off again");
                          // The stop's order: the port first, the channel flushed last.
                          const auto& w = dsp.misc_writes();
                          // Both are indexes into the log of wrapper writes, with 0 meaning not
                          // found. The loop looks for bit 7 of the channel's word being set and
                          // then cleared: set at index 7 and cleared at 9 gives 7 and 9, which
                          // passes. A flush left on keeps flush_off at 0, or behind flush_on, and
                          // fails.
                          size_t flush_on = 0, flush_off = 0;
                          for (size_t i = 0; i < w.size(); ++i) {
                              if (w[i].first == 0x694 && (w[i].second & 0x80)) flush_on = i;
                              if (w[i].first == 0x694 && flush_on && i > flush_on && !(w[i].second & 0x80))
                                  flush_off = i;
                          }
                          check(flush_on && flush_off > flush_on, "radez-audio: the channel's flush is pulsed");
                      },
                      nullptr, 1});
    // The step before looked at the board's registers directly. This one asks as the host does,
    // with an address that was readable while the path was powered, so the refusal comes from the
    // power state and not from the range.
    steps_.push_back({"radez-audio: the DSP is off",
                      [this] { request(kAudio, 0, kFramework, register_read(kLacd, 8, 0x40000, 4)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          check(status_of(*r) == kNoPower && r->payload.size() == 4,
                                "radez-audio: with 'hpai' idle the DSP's memory does not answer");
                          return true;
                      }});
    // A spoilt trailer (patched into 'lpfw' by register writes) is refused:
    // the step fails and the DSP stays off. The trailer put back, 'hpai' is
    // told it reached the step that failed ('apsr' did), so walking down to
    // idle takes every node with it.
    auto accepted = [this](const std::string& what, std::function<std::vector<uint8_t>()> packet) {
        // `packet` is called when the step starts, not when it is queued. The packets depend on
        // dsp_image_size_ and hpai_reached_, which are filled in by the answers to earlier steps
        // and are not yet known while this function runs.
        steps_.push_back({what, [this, packet] { request(kAudio, 0, kFramework, packet()); },
                          [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              check(status_of(*r) == 0 && r->payload.size() == 4, what);
                              return true;
                          }});
    };
    accepted("radez-audio: the DSP image's trailer spoilt through 'lpfw'", [this] {
        // Overwrites just the first four bytes of the trailer, at 40352 for a 40384-byte image.
        // The version and directory fields stay intact, so the tag alone is spoilt. The host's own
        // copy in dsp_image_ does not change.
        return image_write(dsp_image_size_ - kTrailer, {'x', 'x', 'x', 'x'});
    });
    // Sends the same write as set_state, but spelled out because here the answer must be a
    // failure.
    steps_.push_back({"radez-audio: 'hpai' with a spoilt image",
                      [this] {
                          std::vector<uint8_t> in;
                          put_le(in, kHpai);
                          put_le(in, uint32_t(202));
                          put_le(in, uint32_t(4));
                          put_le(in, kPowered);
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 54, in));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          check(status_of(*r) != 0 && r->payload.size() == 4,
                                "radez-audio: 'hpai' fails to power a DSP whose image has no trailer");
                          return true;
                      }});
    steps_.push_back({"radez-audio: the DSP stayed off",
                      [this] { request(kAudio, 0, kFramework, register_read(kLacd, 8, 0x40000, 4)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          // Bits 4 to 7 of this power register must read 0: a value of 0x0F
                          // passes, 0x10 does not. It is checked along with the host's refusal, so
                          // a DSP left powered but unreachable would still be caught.
                          uint32_t ps = board_->kernel().power_manager().reg(0x80000 + 0x40B8);
                          bool off = status_of(*r) == kNoPower && ((ps >> 4) & 0xF) == 0;
                          check(off, "radez-audio: a refused image leaves the DSP unpowered and not running");
                          if (off)
                              link_.say("wakrel: radez-audio: a spoilt DSP image is refused and the DSP stays off");
                          return true;
                      }});
    accepted("radez-audio: the trailer put back", [this] {
        // Restores the bytes spoilt above at the same offset. The two clients at the end load the
        // DSP again and need a valid trailer.
        return image_write(dsp_image_size_ - kTrailer, {'f', 'w', 's', 'g'});
    });
    steps_.push_back({"radez-audio: 'hpai''s step in progress",
                      [this] { request(kAudio, 0, kFramework, node_get(kHpai, 201)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 12;
                          check(ok, "radez-audio: 'hpai' property 201 reads the step it was taking");
                          // Kept for the next step, which writes it back as the client's state. If
                          // the read failed, the idle state is used in its place.
                          hpai_reached_ = ok ? uint32_t(get_le(r->payload, 8, 4)) : kIdle;
                          return true;
                      }});
    // Writes property 200, not the 202 that set_state uses to request a state. It has to come
    // before the request for idle.
    accepted("radez-audio: 'hpai''s state set to that step", [this] {
        std::vector<uint8_t> in;
        put_le(in, kHpai);
        put_le(in, uint32_t(200));
        put_le(in, uint32_t(4));
        put_le(in, hpai_reached_);
        return wakrel_framework_packet(kNodeSet, 55, in);
    });
    set_state("radez-audio: 'hpai' back to idle", kIdle);
    // The other two DSP clients: 'ldcm' runs the duplex path (channel 1 both
    // ways at values 1 and 2, ports 98 and 97), 'hawk' the third (channel 2
    // receiving at 2, port 99); each is off again once its client is idle.
    struct Client {
        uint32_t id;
        const char* name;
        uint32_t csr, csr_value;
        std::vector<uint32_t> ports;
    };
    // Channel words lie four bytes apart: 0x694, 0x698 and 0x69C for channels 0, 1 and 2. Values
    // are stored less one, as for channel 0. For 'ldcm' the low half holds 1 for value 2 with its
    // enable in bit 6, the upper half 0 for value 1 with its enable in bit 22, together 0x400041.
    // For 'hawk' the word is 0x41.
    static const Client kClients[] = {{0x6C64636D, "ldcm", 0x698, 1u | 1u << 6 | 1u << 22, {0xF01310, 0xF01308}},
                                      {0x6861776B, "hawk", 0x69C, 1u | 1u << 6, {0xF01318}}};
    // The clients take turns, each back at idle and checked off before the next is powered, so the
    // words seen in one round are not left over from the other.
    for (const Client& c : kClients) {
        std::string name = c.name;
        set_state("radez-audio: '" + name + "' powers its DSP path", kPowered, c.id);
        steps_.push_back({"radez-audio: '" + name + "''s path runs",
                          [this, c, name] {
                              const WakrelUlka& dsp = board_->ulka();
                              bool ports = true;
                              for (uint32_t p : c.ports) ports &= dsp.word(p) == 0x80000000u;
                              check(ports && dsp.misc(c.csr) == c.csr_value && dsp.misc(0xF8) == 7,
                                    "radez-audio: '" + name + "' loads the DSP and runs its channel and ports");
                          },
                          nullptr, 1});
        set_state("radez-audio: '" + name + "' goes idle", kIdle, c.id);
        steps_.push_back({"radez-audio: '" + name + "''s path stopped",
                          [this, c, name] {
                              // Reads back the same channel and port words that the running check
                              // wanted set, so a word missed by the stop shows up here under its
                              // client's name.
                              const WakrelUlka& dsp = board_->ulka();
                              bool ports = true;
                              for (uint32_t p : c.ports) ports &= dsp.word(p) == 0;
                              check(ports && dsp.misc(c.csr) == 0,
                                    "radez-audio: '" + name + "''s channel and ports are off");
                              if (ports)
                                  link_.say("wakrel: radez-audio: '" + name + "' ran its DSP path and stopped it");
                          },
                          nullptr, 1});
    }
}

}  // namespace sim
