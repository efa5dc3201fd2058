#include "sim/host/glazon_property_host.h"

#include <cstring>

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
constexpr size_t kKeyBytes = 64, kDictionaryBytes = 4096;

// A reader of one relay-form area that never reads past it.
struct RelayReader {
  const uint8_t* at;
  size_t left;
  bool ok = true;

  bool take(void* out, size_t n) {
    if (!ok || n > left) return ok = false;
    std::memcpy(out, at, n);
    at += n, left -= n;
    return true;
  }
  template <class T>
  T value() {
    T v{};
    take(&v, sizeof v);
    return v;
  }
  std::string string_payload() {
    uint32_t n = value<uint32_t>();
    if (!ok || n >= left) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(at), n);
    at += n, left -= n;
    if (value<uint8_t>() != 0) ok = false;
    return s;
  }
  std::string item(int depth) {
    if (depth > 32) return ok = false, std::string();
    switch (value<uint8_t>()) {
      case 'n': return std::to_string(value<uint64_t>());
      case 'b': {
        uint8_t b = value<uint8_t>();
        if (b > 1) ok = false;
        return b ? "true" : "false";
      }
      case 's': return "\"" + string_payload() + "\"";
      case 'a': {
        uint32_t n = value<uint32_t>();
        std::string out = "[";
        for (uint32_t i = 0; ok && i < n; ++i) out += (i ? "," : "") + item(depth + 1);
        return out + "]";
      }
      case 'd': {
        uint32_t n = value<uint32_t>();
        std::string out = "{";
        for (uint32_t i = 0; ok && i < n; ++i) {
          if (value<uint8_t>() != 's') ok = false;
          std::string key = string_payload();
          out += (i ? "," : "") + key + "=" + item(depth + 1);
        }
        return out + "}";
      }
      default: return ok = false, std::string();
    }
  }
};

}  // namespace

GlazonPropertyHost::GlazonPropertyHost(GlazonLinkPeer& peer) {
  peer.handle(0x44353631u /* "D561" */, [this](const Bytes& in, uint32_t out) {
    GlazonLinkPeer::Answer answered;
    answered.output.assign(4, 0);
    std::memcpy(answered.output.data(), &answer, 4);
    if (in.size() != kKeyBytes + kDictionaryBytes + 4 || out != 4) {
      problems_.push_back("D561: " + std::to_string(in.size()) + " bytes in, " + std::to_string(out) + " out");
      return answered;
    }
    const char* key = reinterpret_cast<const char*>(in.data());
    size_t key_length = strnlen(key, kKeyBytes);
    if (key_length == kKeyBytes) problems_.push_back("D561: key without NUL");
    for (size_t i = key_length; i < kKeyBytes; ++i)
      if (in[i]) problems_.push_back("D561: key byte " + std::to_string(i) + " after the NUL is not 0");
    uint32_t absent;
    std::memcpy(&absent, in.data() + kKeyBytes + kDictionaryBytes, 4);
    std::string name(key, key_length < kKeyBytes ? key_length : kKeyBytes);
    if (absent > 1) problems_.push_back("D561: absent word " + std::to_string(absent));
    RelayReader reader{in.data() + kKeyBytes, kDictionaryBytes};
    std::string value = "absent";
    if (!absent) {
      if (reader.at[0] != 'd') problems_.push_back("D561 " + name + ": not a dictionary");
      value = reader.item(0);
      if (!reader.ok) problems_.push_back("D561 " + name + ": bad relay form");
    }
    for (size_t i = 0; reader.ok && i < reader.left; ++i)
      if (reader.at[i]) {
        problems_.push_back("D561 " + name + ": byte after the value is not 0");
        break;
      }
    properties_[name] = value;
    return answered;
  });
}

}  // namespace sim
