#include "sim/host/zizazoz_lens_factory.h"

#include <cmath>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

// Record offsets (from the answer's byte 12).
constexpr size_t kRecordAt = 12, kRecordBytes = 64;
constexpr size_t kGelFlag = 0, kFrequency = 4, kQ = 8, kSensitivity = 12, kFrequencyDiff = 16, kQDiff = 20,
                 kGel = 24, kSerial = 40, kSerialBytes = 18, kStatus = 60;
// Motion, temperature, frequency off, Q off, sensor sum.
constexpr uint32_t kKnownStatus = 0x80 | 0x10 | 0x8 | 0x4 | 0x100;

float f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

bool DecodeAfIdentAnswer(uint32_t length, const std::vector<uint32_t>& words, const AfIdentExpect& want,
                         std::string* line) {
  if (length < kRecordAt + kRecordBytes || words.size() * 4 + 8 < kRecordAt + kRecordBytes) {
    *line = host_format("AF identification: answer of %u bytes, 76 needed: WRONG", length);
    return false;
  }
  std::vector<uint8_t> b(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i)
    for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  const uint8_t* r = &b[kRecordAt - 8];
  const uint16_t gel = static_cast<uint16_t>(r[kGelFlag] | r[kGelFlag + 1] << 8);
  const double hz = f32(r + kFrequency) / 256, q = f32(r + kQ) / 256, sens = f32(r + kSensitivity) / 256;
  const double dHz = f32(r + kFrequencyDiff) / 256, dQ = f32(r + kQDiff) / 256;
  float g[4];
  for (int i = 0; i < 4; ++i) g[i] = f32(r + kGel + 4 * i);
  const uint32_t status = u32(r + kStatus);
  const void* end = std::memchr(r + kSerial, 0, kSerialBytes);
  const std::string serial(reinterpret_cast<const char*>(r + kSerial),
                           end ? static_cast<const uint8_t*>(end) - (r + kSerial) : kSerialBytes);
  std::string why;
  if (!end) why += ", serial without its end";
  if (status & ~kKnownStatus) why += host_format(", unknown status bits 0x%x", status & ~kKnownStatus);
  if (gel > 1 || (gel == 0 && (g[0] != 0 || g[1] != 0 || g[2] != 0 || g[3] != 0))) why += ", gel values without the fit";
  if (!std::isfinite(hz) || !std::isfinite(q) || !std::isfinite(sens)) why += ", a value not a number";
  if (want.moved) {
    if (!(status & 0x80)) why += ", no motion bit";
    if (hz != 0 || q != 0 || sens != 0) why += ", values measured while moving";
  } else {
    if (!(hz >= want.min_hz && hz <= want.max_hz))
      why += host_format(", resonance outside %.1f-%.1f Hz", want.min_hz, want.max_hz);
    if (!(q > 0) || !(sens > 0)) why += ", no Q or sensitivity";
    if (status & 0x80) why += ", a motion bit";
  }
  *line = host_format("AF identification: resonance %.2f Hz, Q %.2f, sensitivity %.3f, calibration less measured "
                      "%.2f Hz and %.2f, gel %s, serial \"%s\", status 0x%x%s",
                      hz, q, sens, dHz, dQ, gel ? "fitted" : "off", serial.c_str(), status,
                      why.empty() ? "" : (": WRONG" + why).c_str());
  return why.empty();
}

}  // namespace sim
