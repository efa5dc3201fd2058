// Boots the camera firmware under the simulated SoC with its board
// (sim/board/zizazoz_board.h) and the camera driver's host model
// (sim/host/zizazoz_host.h). Options of this image, before the runner's:
//   --requests FILE   the "IO" requests to send, one a line: ID [W0 W1 ...]
//                     (the words from byte 8), or "wait US" (the next
//                     request that much later); replaces the built-in scenario
//   --debug CMD       a "DEBUG" tool command run after the requests (repeatable)
//   --platform ID     boot-block word 6, the platform id (default 0xE4)
//   --aon-samples N   the always-on processor's rings first: N motion samples
//                     at 200 Hz, sequence 500 withheld on endpoint 0
//   --chip-code N     the chip code in the ISP's identification word (default 11)
//   --module-data SLOT FILE  that slot's module data (slots 0-2, at most 8192 bytes)
//   --boot-key CH FILE   a sensor key (at most 128 bytes) the host gives channel CH after START
//   --boot-blob CH FILE  a sensor boot sequence (at most 1 MiB) the host gives channel CH after START,
//                        after the key (DATA_FILE_LOAD type 5)
//   --imx603-otp FILE the BackWide IMX603's OTP image (default: tools/camera/imx603_otp.py's)
//   --imx603-id N     its identity: 0x0603, or 0 for a blank part that echoes 0x0510
//   --imx414-nvm FILE K71x's front IMX414's module image (default: tools/camera/imx414_nvm.py's)
//   --imx405-nvm FILE K71x's rear IMX405's module image (default: tools/camera/imx405_nvm.py's)
//   --imx405-rev N    its revision at 0x0008: 2 (ES2, default) or 1 (ES1)
//   --flash KIND      the flash chips on bus 7: lm3566x2, lm3566, lm3567 or none (default)
//   --flash-fault B1,B2,B3  their fault flags (the LM3566 takes B1 and B2)
//   --dump-frames DIR each frame's raw input and pictures as DIR/frame-N-raw.bin, -poolP.bin
#include <malloc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "images/linked_image.h"
#include "sim/board/zizazoz_board.h"
#include "sim/host/zizazoz_host.h"

namespace {

// A link sensor's frame as the board log gives it.
template <typename Frame>
std::string frame_line(const char* sensor, const Frame& f, bool carried) {
  return sim::host_format("%s: frame %u, %u lines of %u clocks, %llu us, exposure %u lines, gains 0x%02x 0x%02x, %s",
                          sensor, f.number, f.frame_lines, f.line_pixels,
                          static_cast<unsigned long long>(f.period_ns / 1000), f.coarse, f.analog_gain,
                          f.digital_gain, carried ? "over the link" : "not carried: the link is down");
}

// The board's sensor models as the options set them.
struct SensorOptions {
  std::vector<uint8_t> imx603_otp;
  std::vector<uint8_t> imx414_nvm;
  std::vector<uint8_t> imx405_nvm;
  uint32_t imx603_id = 0x0603;
  uint32_t imx405_rev = 2;
  sim::ZizazozBoard::Flash flash = sim::ZizazozBoard::Flash::None;
  std::array<uint8_t, 3> flash_faults{};
  sim::SensorScene scene;  // --scene
  uint32_t platform = sim::ZizazozHost::kDefaultPlatform;  // the board's own wiring
};

bool readFile(const char* path, std::vector<uint8_t>* out, size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return out->size() <= limit;
}

struct ZizazozExtensions : sim::BoardExtension {
  ZizazozExtensions(sim::KernelBoard& board, uint32_t chip_code, sim::ZizazozHost::Options options,
                    const SensorOptions& sensors)
      : isp(board, chip_code), host(board, withScene(std::move(options), sensors.scene)) {
    isp.wire_platform(sensors.platform);
    isp.keep_register_logs(false);
    isp.imx603().set_identity(static_cast<uint16_t>(sensors.imx603_id));
    isp.set_scene(sensors.scene);
    if (!sensors.imx603_otp.empty()) isp.imx603().set_otp(sensors.imx603_otp);
    if (!sensors.imx414_nvm.empty()) isp.imx414().set_nvm(sensors.imx414_nvm);
    if (!sensors.imx405_nvm.empty()) isp.imx405().set_nvm(sensors.imx405_nvm);
    isp.imx405().set_revision(static_cast<uint8_t>(sensors.imx405_rev));
    isp.set_flash(sensors.flash, sensors.flash_faults, [this](const std::string& line) { host.board_line(line); });
    isp.imx603().set_on_note([this](const std::string& line) { host.board_line(line); });
    isp.set_wide_observer([this](const sim::Imx603Sensor::Frame& f, bool carried) {
      host.board_line(frame_line("IMX603", f, carried));
    });
    isp.set_rear_observer([this](const sim::Imx405Sensor::Frame& f, bool carried) {
      host.board_line(frame_line("IMX405", f, carried));
      if (carried) host.link_frame();
    });
    isp.set_front_observer([this](const sim::Imx414Sensor::Frame& f, bool carried) {
      host.board_line(sim::host_format("IMX414: frame %u, %u lines of %u clocks, %llu us, %s", f.number, f.frame_lines,
                                       f.line_pixels, static_cast<unsigned long long>(f.period_ns / 1000),
                                       carried ? "over the link" : "not carried: the link is down"));
    });
    isp.sources().set_observer([this](unsigned source, unsigned bank, const std::map<uint32_t, uint32_t>& snap) {
      if (source == 24) host.board_line(sim::IspSources::go_line(isp.sources().runs(24), source, bank, snap));
    });
    isp.back_end().set_observer([this](const sim::IspBackEnd::Run& r) {
      host.board_line(sim::IspBackEnd::request_line(isp.isp(), isp.back_end().runs(), r));
    });
    isp.set_frame_observer([this](const sim::SensorFrame& f, bool passed) {
      host.sensor_frame(f.number, f.width, f.height, f.pixels.empty() ? 0 : f.pixels[0], passed);
      host.sensor_pixels(f.number, f.width, f.height, f.pixels);
      const sim::SensorLatch& latch = isp.sensor_latch();
      if (!latch.frames().empty()) {
        const sim::SensorLatch::Applied& a = latch.frames().back();
        host.sensor_applied(a.frame, static_cast<uint32_t>(a.exposure_lines * latch.line_us()), a.analog_gain);
      }
    });
  }
  void console_attach(std::function<void(const std::string&)> print) override { host.console_attach(std::move(print)); }
  bool console_command(const std::string& line) override { return host.console_command(line); }
  // The "@scene" steps point the board's sensor; a scene from the start is the host's to know.
  sim::ZizazozHost::Options withScene(sim::ZizazozHost::Options o, const sim::SensorScene& start) {
    o.scene = [this](const sim::SensorScene& s) { isp.set_scene(s); };
    o.scene_at_start = start.kind != sim::SensorScene::Kind::Ramp;
    return o;
  }
  sim::ZizazozBoard isp;
  sim::ZizazozHost host;
};

bool number(const char* text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (!end || *end || text[0] == '-' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr, "zizazoz: %s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A full-size frame and the models' copies of it are tens of MB each:
  // kept in the heap, they are reused frame after frame instead of mapped
  // and zeroed afresh (the 32 MiB limit covers the IMX405's 26.8 MB).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  std::vector<char*> args;
  sim::ZizazozHost::Options options;
  uint32_t chip_code = sim::ZizazozBoard::kDefaultChipCode;
  SensorOptions sensors;
#ifdef ZIV_IMX603_OTP
  readFile(ZIV_IMX603_OTP, &sensors.imx603_otp, imx603::kOtpBytes);  // the build's default image
#endif
#ifdef ZIV_IMX414_NVM
  readFile(ZIV_IMX414_NVM, &sensors.imx414_nvm, imx414::kNvmImageBytes);
#endif
#ifdef ZIV_IMX405_NVM
  readFile(ZIV_IMX405_NVM, &sensors.imx405_nvm, imx405::kNvmImageBytes);
#endif
  for (int i = 0; i < argc; ++i) {
    const bool value = i > 0 && i + 1 < argc;
    if (value && std::strcmp(argv[i], "--requests") == 0) {
      std::ifstream file(argv[++i]);
      if (!file) return usage("cannot read the request file");
      std::stringstream text;
      text << file.rdbuf();
      std::string error;
      if (!sim::ZizazozHost::parse_requests(text.str(), &options.requests, &error)) return usage(error.c_str());
      if (options.requests.empty()) return usage("the request file holds no request");
    } else if (value && std::strcmp(argv[i], "--dump-frames") == 0) {
      options.dump_frames_dir = argv[++i];
    } else if (value && std::strcmp(argv[i], "--debug") == 0) {
      options.debug.emplace_back(argv[++i]);
    } else if (value && std::strcmp(argv[i], "--aon-samples") == 0) {
      if (!number(argv[++i], &options.aon_samples)) return usage("--aon-samples takes a 32-bit number");
    } else if (value && std::strcmp(argv[i], "--platform") == 0) {
      if (!number(argv[++i], &options.platform)) return usage("--platform takes a 32-bit number");
    } else if (value && std::strcmp(argv[i], "--board-rev") == 0) {
      if (!number(argv[++i], &options.board_rev)) return usage("--board-rev takes a 32-bit number");
    } else if (value && i + 2 < argc && std::strcmp(argv[i], "--module-data") == 0) {
      uint32_t slot = 0;
      std::vector<uint8_t> bytes;
      if (!number(argv[++i], &slot) || slot >= sim::ZizazozHost::kModuleFileSlots)
        return usage("--module-data takes a slot of 0-2");
      if (!readFile(argv[++i], &bytes, sim::ZizazozHost::kModuleFileBytes))
        return usage("--module-data takes a readable file of at most 8192 bytes");
      options.module_data.emplace_back(slot, std::move(bytes));
    } else if (value && i + 2 < argc &&
               (std::strcmp(argv[i], "--boot-key") == 0 || std::strcmp(argv[i], "--boot-blob") == 0)) {
      const bool key = std::strcmp(argv[i], "--boot-key") == 0;
      sim::ZizazozHost::Options::Upload& u = key ? options.boot_key : options.boot_blob;
      const uint32_t room = key ? sim::ZizazozHost::kBootKeyBytes : sim::ZizazozHost::kBootBlobBytes;
      if (!number(argv[++i], &u.channel) || u.channel >= 6)
        return usage("--boot-key and --boot-blob take a channel of 0-5");
      if (!readFile(argv[++i], &u.bytes, room) || u.bytes.empty())
        return usage(key ? "--boot-key takes a readable file of 1-128 bytes"
                         : "--boot-blob takes a readable file of 1 byte to 1 MiB");
    } else if (value && std::strcmp(argv[i], "--imx603-otp") == 0) {
      if (!readFile(argv[++i], &sensors.imx603_otp, imx603::kOtpBytes))
        return usage("--imx603-otp takes a readable file of at most 8192 bytes");
    } else if (value && std::strcmp(argv[i], "--imx414-nvm") == 0) {
      if (!readFile(argv[++i], &sensors.imx414_nvm, imx414::kNvmImageBytes))
        return usage("--imx414-nvm takes a readable file of at most 5120 bytes");
    } else if (value && std::strcmp(argv[i], "--imx405-nvm") == 0) {
      if (!readFile(argv[++i], &sensors.imx405_nvm, imx405::kNvmImageBytes))
        return usage("--imx405-nvm takes a readable file of at most 6144 bytes");
    } else if (value && std::strcmp(argv[i], "--imx405-rev") == 0) {
      if (!number(argv[++i], &sensors.imx405_rev) || sensors.imx405_rev > 0x0F)
        return usage("--imx405-rev takes a revision of 0-15");
    } else if (value && std::strcmp(argv[i], "--imx603-id") == 0) {
      if (!number(argv[++i], &sensors.imx603_id) || sensors.imx603_id > 0xFFFF)
        return usage("--imx603-id takes a 16-bit number");
    } else if (value && std::strcmp(argv[i], "--flash") == 0) {
      const std::string kind = argv[++i];
      using F = sim::ZizazozBoard::Flash;
      if (kind == "lm3566x2") sensors.flash = F::Lm3566x2;
      else if (kind == "lm3566") sensors.flash = F::Lm3566;
      else if (kind == "lm3567") sensors.flash = F::Lm3567;
      else if (kind == "none") sensors.flash = F::None;
      else return usage("--flash takes lm3566x2, lm3566, lm3567 or none");
    } else if (value && std::strcmp(argv[i], "--flash-fault") == 0) {
      std::stringstream list(argv[++i]);
      std::string item;
      for (size_t n = 0; std::getline(list, item, ','); ++n) {
        uint32_t b = 0;
        if (n >= 3 || !number(item.c_str(), &b) || b > 0xFF) return usage("--flash-fault takes up to three bytes B1,B2,B3");
        sensors.flash_faults[n] = static_cast<uint8_t>(b);
      }
    } else if (std::strcmp(argv[i], "--stats") == 0) {
      options.stats_section = true;
    } else if (value && std::strcmp(argv[i], "--dump") == 0) {
      options.dump_dir = argv[++i];
    } else if (value && std::strcmp(argv[i], "--scene") == 0) {
      if (!sim::SensorScene::parse(argv[++i], &sensors.scene))
        return usage(sim::host_format("--scene takes B:T (green codes a millisecond, kelvin of %.0f-%.0f) or gradients",
                                      sim::SensorScene::kMinKelvin, sim::SensorScene::kMaxKelvin)
                         .c_str());
    } else if (value && std::strcmp(argv[i], "--chip-code") == 0) {
      if (!number(argv[++i], &chip_code) || chip_code > 0xFFFF) return usage("--chip-code takes a 16-bit number");
    } else {
      args.push_back(argv[i]);
    }
  }
  sensors.platform = options.platform;
  sim::ImageRunner::Image image = images::linked_image();
  image.console_image_line = true;
  image.no_crash_request = "the camera has no crash-log endpoint (its host talks through the framework's channels)";
  image.console_busy_limit_us = 10000;  // the handshake's waits poll the registers
  image.dram_bytes = sim::ZizazozHost::kDramBytes;  // the host-shared region ends the DRAM
  images::extend_board<ZizazozExtensions>(image, chip_code, options, sensors);
  return sim::ImageRunner(image).main(static_cast<int>(args.size()), args.data());
}
