#include "sim/host/glazon_driver_host.h"

#include <cstring>

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;

uint32_t code(const std::string& s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

const char* notice_text(const std::string& name) {
  if (name == "D597") return " driver started";
  return name == "D588" ? " display released" : " clients gone";
}

uint32_t u32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace

GlazonDriverHost::GlazonDriverHost(GlazonLinkPeer& peer) {
  peer.handle(code("D582"), [this](const Bytes& in, uint32_t out) {
    calls_.push_back("D582");
    if (!sizes("D582", in, 8, out, 4)) return GlazonLinkPeer::Answer{};
    log_.push_back("D582 default framebuffer " + std::to_string(u32(in, 0)) + "x" + std::to_string(u32(in, 4)) +
                   ": " + std::to_string(default_framebuffer));
    return word(default_framebuffer);
  });
  peer.handle(code("D595"), [this](const Bytes& in, uint32_t out) {
    calls_.push_back("D595");
    if (!sizes("D595", in, 0, out, 4)) return GlazonLinkPeer::Answer{};
    log_.push_back(std::string("D595 default framebuffer ") + (default_allocated ? "allocated" : "absent"));
    return word(default_allocated ? 1 : 0);
  });
  peer.handle(code("D596"), [this](const Bytes& in, uint32_t out) {
    calls_.push_back("D596");
    if (!sizes("D596", in, 0, out, 4)) return GlazonLinkPeer::Answer{};
    log_.push_back("D596 keep display " + std::to_string(keep_display));
    return word(keep_display);
  });
  peer.handle(code("D585"), [this](const Bytes& in, uint32_t out) {
    calls_.push_back("D585");
    if (sizes("D585", in, 24, out, 0)) log_.push_back("D585 queue flushed");
    return GlazonLinkPeer::Answer{};
  });
  for (const char* name : {"D597", "D588", "D584"}) {
    std::string text = name;
    peer.handle(code(text), [this, text](const Bytes& in, uint32_t out) {
      calls_.push_back(text);
      if (sizes(text.c_str(), in, 0, out, 0)) log_.push_back(text + notice_text(text));
      return GlazonLinkPeer::Answer{};
    });
  }
}

bool GlazonDriverHost::sizes(const char* name, const Bytes& in, size_t in_want, uint32_t out, uint32_t out_want) {
  if (in.size() == in_want && out == out_want) return true;
  problems_.push_back(std::string(name) + ": " + std::to_string(in.size()) + " bytes in, " + std::to_string(out) +
                      " out, not " + std::to_string(in_want) + " and " + std::to_string(out_want));
  return false;
}

GlazonLinkPeer::Answer GlazonDriverHost::word(uint32_t value) {
  GlazonLinkPeer::Answer a;
  a.output.resize(4);
  std::memcpy(a.output.data(), &value, 4);
  return a;
}

}  // namespace sim
