// "@tof-inject FILE": the host's back channel holds FILE as
// "pointCloudData.bin", and the DEBUG tool asks the time-of-flight depth
// filter "FlowDepthProcTof" to read it and process it as a captured point
// cloud (its special function 0 0 0 1). FILE is a whole point cloud of
// 32316 bytes as the capture path lays one (a 16-bit count, seven arrays
// of 1152 values, the 48-byte trailer, the time code).
#include <fstream>
#include <iterator>
#include <memory>

#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {
constexpr size_t kCloudBytes = 32316;
}  // namespace

bool ZizazozHost::parse_tof_inject(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
  std::string path, rest;
  head >> path;
  std::ifstream f(path, std::ios::binary);
  auto bytes = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(f)),
                                                      std::istreambuf_iterator<char>());
  if (path.empty() || (head >> rest) || bytes->size() != kCloudBytes) {
    *error = host_format("line %d: \"@tof-inject\" takes a point-cloud file of %zu bytes", n, kCloudBytes);
    return false;
  }
  Request r{0, {}, "tof-inject " + path, nullptr};
  r.debug_script = {"find FlowDepthProcTof", "special $FlowDepthProcTof 0 0 0 1"};
  r.stores.push_back({"pointCloudData.bin", std::move(bytes)});
  out->push_back(std::move(r));
  return true;
}

}  // namespace sim
