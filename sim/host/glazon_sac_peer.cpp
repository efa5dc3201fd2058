#include "sim/host/glazon_sac_peer.h"

#include <cstring>

namespace sim {
namespace {

constexpr uint16_t kVariable = 1, kReport = 2;
constexpr uint32_t kRowsAt = 48, kRowBytes = 16;

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
  return v;
}

uint64_t word64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  if (at + 8 <= b.size()) std::memcpy(&v, &b[at], 8);
  return v;
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool zeros(const std::vector<uint8_t>& b, size_t from, size_t to, std::string* error) {
  for (size_t i = from; i < to; ++i)
    if (b[i]) return fail(error, "byte " + std::to_string(i) + " not zero");
  return true;
}

GlazonSACPeer::Bytes command(uint32_t code, uint32_t payload) {
  GlazonSACPeer::Bytes m(GlazonSACPeer::kHeader + payload, 0);
  std::memcpy(&m[4], &code, 4);
  std::memcpy(&m[8], &payload, 4);
  uint32_t tag = GlazonSACPeer::kTag;
  std::memcpy(&m[12], &tag, 4);
  return m;
}

}  // namespace

GlazonSACPeer::Bytes GlazonSACPeer::select_command(uint32_t lcd, uint32_t aggressor) {
  Bytes m = command(kSelect, kSelectPayload);
  std::memcpy(&m[kHeader + 16], &lcd, 4);
  std::memcpy(&m[kHeader + 32], &aggressor, 4);
  return m;
}

GlazonSACPeer::Bytes GlazonSACPeer::boot_complete_command() { return command(kBootComplete, kBootCompletePayload); }

bool GlazonSACPeer::check_status_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer,
                                        uint32_t* status, std::string* error) {
  if (transport_status != 0) return fail(error, "transport status " + std::to_string(transport_status));
  if (answer.size() != sent.size()) return fail(error, "answer of " + std::to_string(answer.size()) + " bytes");
  if (sent.size() < kHeader + 4) return fail(error, "no status word");
  for (size_t i = 0; i < sent.size(); ++i)
    if ((i < kHeader || i >= kHeader + 4) && answer[i] != sent[i])
      return fail(error, "answer byte " + std::to_string(i) + " changed");
  if (status) *status = word(answer, kHeader);
  return true;
}

bool GlazonSACPeer::decode_aggressor_function(const Bytes& b, AggressorFunction* out, std::string* error) {
  if (b.size() < kHeader + kRowsAt) return fail(error, "shorter than header and head of values");
  uint16_t flags;
  std::memcpy(&flags, &b[2], 2);
  if (b[0] || b[1]) return fail(error, "bytes 0-1 not zero");
  if (flags & kReport) return fail(error, "sent as a report");
  if (flags & ~kVariable) return fail(error, "unknown flags");
  if (word(b, 4) != 0) return fail(error, "command code " + std::to_string(word(b, 4)));
  if (word(b, 12) != kTag) return fail(error, "tag");
  if (!zeros(b, 16, kHeader, error)) return false;
  uint32_t length = word(b, 8), count = word(b, kHeader + 32), domain = word(b, kHeader + 16);
  if (uint64_t(length) != b.size() - kHeader) return fail(error, "payload length against the buffer");
  if (uint64_t(length) != kRowsAt + uint64_t(kRowBytes) * count)
    return fail(error, "payload of " + std::to_string(length) + " bytes for " + std::to_string(count) + " rows");
  if (bool(flags & kVariable) != (count != 0)) return fail(error, "variable flag against the row count");
  if (domain > 1) return fail(error, "domain " + std::to_string(domain));
  if (!zeros(b, kHeader, kHeader + 16, error) || !zeros(b, kHeader + 20, kHeader + 32, error) ||
      !zeros(b, kHeader + 36, kHeader + kRowsAt, error))
    return false;
  AggressorFunction f;
  f.domain = domain;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = kHeader + kRowsAt + size_t(kRowBytes) * i;
    if (!zeros(b, at + 12, at + 16, error)) return false;
    f.rows.push_back({word64(b, at), word(b, at + 8)});
  }
  if (out) *out = f;
  return true;
}

}  // namespace sim
