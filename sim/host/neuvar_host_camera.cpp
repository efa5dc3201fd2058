// The camera link of the Neuvar host model: a package of one built-in
// program (the host's two-TD program, section by section), the camera's
// endpoint set over two rings in shared memory with the camera's doorbell
// page as the peer's doorbell, and the camera's side of the media bus
// asking the built-in program server for the description, the load and a
// call, checking each answer; then the endpoint and the package go again.
#include <cstring>

#include "neural/builtin/tests/vfpp_builder.h"
#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/neuvar_host.h"
#include "sim/host/neuvar_records.h"

namespace sim {

using namespace ruzhost;
using namespace neuvar_records;

namespace {

// Sub-packet commands of the built-in program service and their answers.
constexpr uint16_t kGetDescription = 0, kLoadProgram = 1, kCall = 3;
constexpr uint16_t kDescriptionDone = 4, kLoadDone = 5, kCallDone = 7;
constexpr uint32_t kSubPacketBytes = 64, kAnswerBytes = 48;
constexpr uint32_t kDescriptionBytes = 3216, kContextBytes = 8, kVersionAt = 3080;
constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
constexpr uint64_t kPage = 0x4000;  // the engine's kernel maps 16 KB pages: a block is whole pages
// Package section ids.
enum : uint32_t { kGeneric = 0, kOperation = 2, kProcedure = 3, kTemplate = 4, kTdProp = 5, kTd = 6 };

std::vector<uint8_t> sub_packet(uint16_t command, uint32_t program) {
  std::vector<uint8_t> s(kSubPacketBytes, 0);
  s[0] = 0x5A;
  put16(&s[2], command);
  put32(&s[8], kSubPacketBytes);
  put32(&s[40], program);
  s[56] = 0;         // procedure 0
  for (uint32_t i = 12; i < 40; ++i) s[i] = static_cast<uint8_t>(i);  // the camera's own: carried back
  return s;
}

}  // namespace

void NeuvarHost::attach_engine(NeuvarBoard& engine) {
  engine_ = &engine;
  const MediaBusCameraPeer::Layout link{NeuvarHost::kSharedBase, NeuvarHost::kSharedBytes, kToNeural, kToCamera, kLinkRingBytes};
  camera_ = std::make_unique<MediaBusCameraPeer>(
      board_.soc().dram(), link, [this] { engine_->receive_doorbell().ring(); }, [this](const std::string& l) { say(l); });
  // The firmware rings from its own store: the camera reads once it is done.
  engine.camera_doorbell().set_listener([this](uint64_t, uint32_t) {
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(1), [this] { camera_doorbell(); });
  });
}

bool NeuvarHost::camera_remap(uint32_t handle, uint64_t* address, uint64_t* size) {
  for (CameraBlock& b : camera_blocks_) {
    if ((b.address - NeuvarHost::kSharedBase) / 64 != handle) continue;
    *address = b.address;
    *size = b.size;
    b.remapped = true;
    return true;
  }
  return false;
}

// The host's program, laid section by section at kPackageSections, copied
// into a package at kPackage with the program's load record as template.
uint32_t NeuvarHost::build_package() {
  const uint64_t at = build_program(kPackageSections, false);
  Dram& dram = board_.soc().dram();
  auto bytes = [&](uint64_t from, size_t n) {
    std::vector<uint8_t> v(n);
    dram.read(from, v.data(), n);
    return v;
  };
  std::vector<uint8_t> record(448, 0);
  loadRecord(record.data(), at);
  nvtest::VfppProgram p;
  p.builtinId = 0;
  p.sections = {{kTemplate, record},
                {kGeneric, bytes(at, 616)},
                {kTd, bytes(at + 0x1000, 96)},
                {kTdProp, bytes(at + 0x2000, 100)},
                {kOperation, bytes(at + 0x3000, 276)},
                {kProcedure, bytes(at + 0x4000, 56)}};
  nvtest::VfppLayout layout;
  const std::vector<uint8_t> package = nvtest::vfppBuild({p}, &layout);
  package_tds_ = kPackage + layout.sectionAt[0][2] + 64;  // the TD section's data
  dram.write(kPackage, package.data(), package.size());
  return static_cast<uint32_t>(package.size());
}

std::vector<NeuvarHost::Step> NeuvarHost::camera_link_steps() {
  auto status = [](const uint8_t* m) { return get16(m + 6); };
  auto endpoint = [](uint8_t* m, uint16_t id) {
    header(m, id, 48);
    put32(m + 8, 0);
    put64(m + 12, kToNeural);
    put32(m + 20, kLinkRingBytes);
    put64(m + 24, kToCamera);
    put32(m + 32, kLinkRingBytes);
    put64(m + 36, NeuvarBoard::kCameraDoorbellPage);
    put32(m + 44, 1);
    return 48u;
  };
  return {
      {"LOAD_VFPP",
       [this](uint8_t* m) {
         package_bytes_ = build_package();
         header(m, 0x205, 56);
         descriptor(m + 8, true, 0, 0, kPackage, package_bytes_);
         return 56u;
       },
       [=](const uint8_t* m, uint32_t) { return status(m) == 0; }},
      {"IPC_ENDPOINT_SET2", [=](uint8_t* m) { return endpoint(m, 0x2A); },
       [=, this](const uint8_t* m, uint32_t) {
         // The firmware owns the rings: both headers laid by now.
         bool laid = true;
         for (uint64_t ring : {kToNeural, kToCamera}) {
           uint32_t h[2] = {};
           board_.soc().dram().read(ring, h, sizeof h);
           say(host_format("ring 0x%llx: %u data bytes, version 0x%x", ull(ring), h[0], h[1]));
           laid = laid && h[0] == kLinkRingBytes - 192 && (h[1] >> 16) == 7;
         }
         const bool ok = status(m) == 0 && laid && camera_;
         if (ok) camera_start();
         return ok;
       }},
      {"IPC_ENDPOINT_UNSET2", [=](uint8_t* m) { return endpoint(m, 0x2B); },
       [=, this](const uint8_t* m, uint32_t) {
         if (!engine_ || !camera_) return false;
         unsigned freed = 0;
         for (const CameraBlock& b : camera_blocks_) freed += b.freed;
         const std::vector<uint32_t>& acks = engine_->receive_doorbell().acknowledges();
         bool all = !acks.empty();
         for (uint32_t v : acks) all = all && v == 0x100;
         say(host_format("camera link down: %u of %zu remapped blocks given back; line 104 rung %u times, "
                         "acknowledged %zu times, all with 0x100 %u, pending %u",
                         freed, camera_blocks_.size(), engine_->receive_doorbell().rings(), acks.size(), all ? 1u : 0u,
                         engine_->receive_doorbell().pending() ? 1u : 0u));
         return status(m) == 0 && freed == camera_blocks_.size() && all && !engine_->receive_doorbell().pending() &&
                camera_->awaited() == 0 && camera_->wrong() == 0;
       }},
      {"UNLOAD_VFPP",
       [this](uint8_t* m) {
         header(m, 0x206, 56);
         descriptor(m + 8, true, 0, 0, kPackage, package_bytes_);
         return 56u;
       },
       [=](const uint8_t* m, uint32_t) { return status(m) == 0; }},
  };
}

// The camera's blocks come from the host's allocator, as its own
// "SHAREDMALLOC" gives them; the firmware remaps each by its handle.
void NeuvarHost::camera_start() {
  camera_phase_ = 0;
  for (uint64_t bytes : {uint64_t{kDescriptionBytes + kContextBytes}, uint64_t{0x100}, uint64_t{0x100}}) {
    const uint64_t size = (bytes + kPage - 1) & ~(kPage - 1);
    const uint64_t address = (alloc_next_ + kPage - 1) & ~(kPage - 1);
    alloc_next_ = address + size;
    std::vector<uint8_t> zero(size, 0);
    board_.soc().dram().write(address, zero.data(), zero.size());
    camera_blocks_.push_back({address, size, false, false});
    const uint32_t handle = static_cast<uint32_t>((address - NeuvarHost::kSharedBase) / 64);
    camera_buffers_.push_back({handle, 0, bytes});
    camera_->remap(handle, size);
  }
}

void NeuvarHost::camera_doorbell() {
  camera_->on_doorbell();
  camera_advance();
}

void NeuvarHost::camera_request(uint16_t command, std::vector<MediaBusCameraPeer::Buffer> buffers, uint32_t program) {
  camera_->send_buffers(0, buffers, sub_packet(command, program));
}

// The n-th answer of the service: its command and status, the request's
// bytes carried back, and the request's buffers as they were sent.
bool NeuvarHost::camera_answer(size_t n, uint16_t command, uint32_t status) {
  const MediaBusCameraPeer::Delivery& d = camera_->deliveries()[n];
  const size_t bytes = command == kCallDone ? kSubPacketBytes : kAnswerBytes;
  const std::vector<MediaBusCameraPeer::Buffer> sent(
      camera_buffers_.begin(), camera_buffers_.begin() + (command == kCallDone ? 3 : 1));
  bool carried = d.data.size() == bytes;
  for (uint32_t i = 12; carried && i < 40; ++i) carried = d.data[i] == i;
  const uint16_t cmd = d.data.size() >= 4 ? get16(&d.data[2]) : 0xFFFF;
  const uint32_t st = d.data.size() >= 8 ? get32(&d.data[4]) : 0xFFFFFFFFu;
  std::string bufs;
  for (const auto& b : d.buffers) bufs += host_format(" {0x%x +%llu %llu}", b.handle, ull(b.offset), ull(b.size));
  say(host_format("camera: answer %u to SAP %u, %zu bytes, status %u, buffers%s", cmd, d.sap, d.data.size(), st,
                  bufs.c_str()));
  const bool ok = d.sap == 0 && cmd == command && st == status && carried && d.buffers == sent;
  if (!ok) say(host_format("camera: answer %zu (WRONG): command %u, bytes carried back %d", n, cmd, carried));
  return ok;
}

// The engine ran the call's list: both TDs, with the camera's input
// buffer in BAR 0 (the program's buffer index 10) and the package's TD
// section in BAR 1, which the TDs chain through.
bool NeuvarHost::camera_call_ran() {
  const auto& lists = engine_->task_manager().lists();
  if (lists.empty()) return false;
  const NeuralTaskManager::List& l = lists.back();
  const uint64_t in = camera_blocks_.size() > 1 ? camera_blocks_[1].address : 0;
  say(host_format("camera: the call's list on queue %u: %zu TDs, BARs 0x%x 0x%x", l.queue, l.tds.size(), l.bars[0],
                  l.bars[1]));
  return l.tds.size() == 2 && l.bars[0] == in && l.bars[1] == package_tds_;
}

void NeuvarHost::camera_advance() {
  if (camera_phase_ < 0) return;
  Dram& dram = board_.soc().dram();
  const size_t got = camera_->deliveries().size();
  const uint64_t b0 = camera_blocks_.empty() ? 0 : camera_blocks_[0].address;
  switch (camera_phase_) {
    case 0:  // the three blocks remapped
      if (camera_->answered(MediaBusCameraPeer::kRemap) < camera_blocks_.size()) return;
      camera_ok_ = camera_ok_ && camera_->refused_remaps() == 0;
      camera_request(kGetDescription, {camera_buffers_[0]});
      break;
    case 1: {  // the description in buffer 0: the program's two buffers
      if (got < 1) return;
      const bool answer = camera_answer(0, kDescriptionDone);
      uint8_t d[kDescriptionBytes] = {};
      dram.read(b0, d, sizeof d);
      say(host_format("camera: description: %u buffers, indexes %u %u, sizes 0x%llx 0x%llx, version %u", get32(d),
                      get32(d + 8 + 4), get32(d + 56 + 4), ull(get64(d + 8 + 32)), ull(get64(d + 56 + 32)),
                      get32(d + kVersionAt)));
      camera_ok_ = answer && get32(d) == 2 && get32(d + 12) == 10 &&
                   get32(d + 60) == 11 && get64(d + 40) == 0x100 && get64(d + 88) == 0x100 &&
                   get32(d + kVersionAt) == 1 && camera_ok_;
      camera_request(kLoadProgram, {camera_buffers_[0]});
      break;
    }
    case 2: {  // the context after the description: the program and its process
      if (got < 2) return;
      const bool answer = camera_answer(1, kLoadDone);
      uint32_t ctx[2] = {};
      dram.read(b0 + kDescriptionBytes, ctx, sizeof ctx);
      say(host_format("camera: loaded: program %u process %u", ctx[0], ctx[1]));
      camera_ok_ = answer && ctx[0] != kInvalidId && ctx[1] != kInvalidId && camera_ok_;
      camera_request(kCall, camera_buffers_);
      break;
    }
    case 3:  // the call ran on the engine
      if (got < 3) return;
      camera_ok_ = camera_answer(2, kCallDone) && camera_call_ran() && camera_ok_;
      camera_request(kGetDescription, {camera_buffers_[0]}, 16);  // no such built-in program
      break;
    case 4:  // refused to the camera, its buffer given back: the engine's firmware goes on
      if (got < 4) return;
      camera_ok_ = camera_answer(3, kDescriptionDone, 1) && camera_ok_;
      camera_ok_ = camera_ok_ && camera_->wrong() == 0;
      all_ok_ = all_ok_ && camera_ok_;
      say(host_format("camera: exchange checked%s", camera_ok_ ? "" : " (WRONG)"));
      camera_phase_ = -1;
      post_step();
      return;
    default: return;
  }
  ++camera_phase_;
}

}  // namespace sim
