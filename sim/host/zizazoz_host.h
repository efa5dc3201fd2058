// The camera driver's side of the Zizazoz image, on the framework's host
// side (sim/host/framework_image_host.h): a boot block with the platform
// id and 64 boot arguments, the channel table checked as laid, "IO"
// requests posted one at a time (a built-in scenario of configuration and I2C requests, or the
// lines of a request file) with every answer checked where the scenario
// knows what to expect and printed decoded, "IO_T2H" messages given back,
// and afterwards the "DEBUG" tool's commands. Everything it sees is
// printed as "host: " lines.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/host/framework_debug_host.h"
#include "sim/host/framework_image_host.h"

namespace sim {

class KernelBoard;

class ZizazozHost : public FrameworkImageHost {
 public:
  // The host-shared region it gives in its boot block.
  static constexpr uint64_t kSharedBase = 0x0E000000ull, kSharedBytes = 0x00400000ull;
  static constexpr uint64_t kBootBlock = kSharedBase + 0x100;
  static constexpr uint64_t kTableArea = kSharedBase + 0x10004;
  static constexpr uint64_t kMessage = kSharedBase + 0x30000;  // the request in flight
  static constexpr uint64_t kDebugMessages = kSharedBase + 0x38000;
  static constexpr uint64_t kAllocBase = kSharedBase + 0x40000;
  static constexpr uint32_t kRoom = 1024;
  static constexpr uint32_t kBootArgWords = 64;
  static constexpr uint32_t kDefaultPlatform = 0xE4;
  static constexpr uint32_t kAnswerWords = 64;

  // One request: its command id and the words from byte 8; `expect`
  // (optional) checks the answer's status and words.
  struct Request {
    uint16_t id;
    std::vector<uint32_t> words;
    std::string name;
    std::function<bool(uint32_t length, uint16_t status, const std::vector<uint32_t>& words)> expect;
  };
  struct Options {
    uint32_t platform = kDefaultPlatform;
    std::vector<Request> requests;      // empty: the built-in scenario
    std::vector<std::string> debug;     // "DEBUG" tool commands run after the requests
  };

  ZizazozHost(KernelBoard& board, Options options);

  // The built-in scenario.
  static std::vector<Request> scenario();
  // "ID [W0 W1 ...]" a line (numbers in C notation, '#' starts a comment);
  // false with the reason for a line that is not one.
  static bool parse_requests(const std::string& text, std::vector<Request>* out, std::string* error);

 private:
  BootBlock boot_block() const override;
  void on_boot_block(const BootBlock& block) override;
  void on_table(bool as_laid) override;
  void on_channel(const std::string& name) override;
  void post_next();
  void check_io();
  void read_terminal();
  void start_debug();

  Options options_;
  uint32_t io_index_ = 0;
  size_t next_ = 0;
  bool waiting_ = false, started_ = false, all_ok_ = true;
  std::unique_ptr<FrameworkDebugHost> debug_;
};

}  // namespace sim
