// The DSP image that 'lpfw' holds, as the host sees it: its capacity (201),
// size (202) and XOR (203), the whole image read back through register
// access in 32-bit words, its trailer and directory checked from the image
// format ("fwsg" trailer: version 1, a directory of 32-byte entries inside
// the image, register segments first and last, memory segments between,
// the "uuid" identity record in segment 0), and reads past the image
// refused.
#include <string>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kFramework = 32;
constexpr uint32_t kNodeGet = 0xC3000004, kRegisterAccess = 0xC3000006;
constexpr uint32_t kLpfw = 0x6C706677;
constexpr uint32_t kBadArgument = 0xE00002C2;
constexpr size_t kChunk = 128, kTrailer = 32, kEntry = 32;

std::vector<uint8_t> node_get(uint32_t node, uint32_t id) {
  std::vector<uint8_t> in;
  put_le(in, node);
  put_le(in, id);
  put_le(in, uint32_t(4));
  return wakrel_framework_packet(kNodeGet, 50, in);
}

// A read of `bytes` at `start` with an address of `width` bytes.
std::vector<uint8_t> register_read(uint32_t node, uint8_t width, uint64_t start, uint32_t bytes) {
  std::vector<uint8_t> in;
  put_le(in, node);
  in.push_back(width);
  in.push_back(0);
  in.push_back(0);  // read
  for (int i = 0; i < 4; ++i) in.push_back(0);
  for (uint8_t i = 0; i < width; ++i) in.push_back(uint8_t(start >> (8 * i)));
  put_le(in, bytes);
  return wakrel_framework_packet(kRegisterAccess, 51, in);
}

}  // namespace

void WakrelPeer::check_dsp_image() {
  const std::vector<uint8_t>& im = dsp_image_;
  auto fail = [this](const std::string& why) { check(false, "radez-audio: the DSP image: " + why); };
  if (im.size() != dsp_image_size_ || im.size() < kTrailer) return fail("read back whole");
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= im.size(); i += 4) sum ^= uint32_t(get_le(im, i, 4));
  if (sum != dsp_image_xor_) return fail("its XOR is property 203");
  size_t t = im.size() - kTrailer;
  if (std::string(im.begin() + long(t), im.begin() + long(t + 4)) != "fwsg" || get_le(im, t + 4, 4) != 1)
    return fail("ends in a \"fwsg\" trailer of version 1");
  uint64_t dir = get_le(im, t + 8, 4), n = get_le(im, t + 12, 4);
  if (n < 3 || n > 34 || dir > t || n * kEntry > t - dir) return fail("its directory lies inside the image");
  for (uint64_t i = 0; i < n; ++i) {
    size_t e = size_t(dir + i * kEntry);
    uint64_t offset = get_le(im, e + 8, 4), size = get_le(im, e + 12, 4), memsize = get_le(im, e + 16, 4);
    if (offset > dir || size > dir - offset) return fail("segment " + std::to_string(i) + " lies before the directory");
    bool registers = i == 0 || i == n - 1;
    if (registers && (size % 8 || get_le(im, e, 8) != 0)) return fail("register segments hold whole pairs");
    if (!registers && (memsize && memsize < size)) return fail("a memory segment fits its memory size");
  }
  size_t seg0 = size_t(get_le(im, size_t(dir) + 8, 4));
  if (get_le(im, size_t(dir) + 12, 4) < 0x48 ||
      std::string(im.begin() + long(seg0 + 0x20), im.begin() + long(seg0 + 0x24)) != "uuid")
    return fail("segment 0 holds the identity record at 0x20");
  link_.say(host_format("wakrel: radez-audio: the DSP image, %zu bytes, %llu segments, read back whole", im.size(),
                        (unsigned long long)n));
}

void WakrelPeer::add_audio_firmware_steps() {
  struct Property {
    uint32_t id;
    const char* what;
  };
  static const Property kProperties[] = {{201, "radez-audio: 'lpfw' holds up to 65536 bytes"},
                                         {202, "radez-audio: 'lpfw' holds the 40384-byte image"},
                                         {203, "radez-audio: 'lpfw' gives the image's XOR"}};
  for (const Property& p : kProperties)
    steps_.push_back({p.what, [this, p] { request(kAudio, 0, kFramework, node_get(kLpfw, p.id)); },
                      [this, p](uint32_t, const WakrelRecord* r, uint64_t) {
                        if (!response(r, kFramework, tag_)) return false;
                        bool whole = status_of(*r) == 0 && r->payload.size() == 12 && get_le(r->payload, 4, 4) == 4;
                        uint32_t value = whole ? uint32_t(get_le(r->payload, 8, 4)) : 0;
                        if (p.id == 202) dsp_image_size_ = value;
                        if (p.id == 203) dsp_image_xor_ = value;
                        check(whole && (p.id != 201 || value == 65536) && (p.id != 202 || value == 40384), p.what);
                        return true;
                      }});
  // Back to back, each read asked as soon as the one before is answered.
  steps_.push_back({"radez-audio: the DSP image read back",
                    [this] {
                      dsp_image_.clear();
                      request(kAudio, 0, kFramework, register_read(kLpfw, 4, 0, uint32_t(kChunk)));
                    },
                    [this](uint32_t, const WakrelRecord* r, uint64_t) {
                      if (!response(r, kFramework, tag_)) return false;
                      size_t want = std::min<size_t>(kChunk, dsp_image_size_ - dsp_image_.size());
                      if (status_of(*r) != 0 || r->payload.size() != 4 + want) {
                        check(false, "radez-audio: a register read of 'lpfw' answers the bytes asked");
                        return true;
                      }
                      dsp_image_.insert(dsp_image_.end(), r->payload.begin() + 4, r->payload.end());
                      if (dsp_image_.size() >= dsp_image_size_) {
                        check_dsp_image();
                        return true;
                      }
                      size_t next = std::min<size_t>(kChunk, dsp_image_size_ - dsp_image_.size());
                      request(kAudio, 0, kFramework, register_read(kLpfw, 4, dsp_image_.size(), uint32_t(next)));
                      return false;
                    },
                    3000000});
  struct Refused {
    uint8_t width;
    uint64_t start;
    uint32_t bytes;
    const char* what;
  };
  static const Refused kRefused[] = {{4, 40380, 8, "radez-audio: a read past the DSP image is refused"},
                                     {8, 0, 4, "radez-audio: 'lpfw' takes 4-byte addresses only"}};
  for (const Refused& f : kRefused)
    steps_.push_back({f.what,
                      [this, f] { request(kAudio, 0, kFramework, register_read(kLpfw, f.width, f.start, f.bytes)); },
                      [this, f](uint32_t, const WakrelRecord* r, uint64_t) {
                        if (!response(r, kFramework, tag_)) return false;
                        check(status_of(*r) == kBadArgument && r->payload.size() == 4, f.what);
                        return true;
                      }});
}

}  // namespace sim
