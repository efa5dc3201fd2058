// The pipe's limits as the host's framebuffer driver reads them from its
// own service ("GLBS"): the dictionaries it published ("D418", each in the
// relay form) and the flags ("D420"), every key the layout gives with its
// value, nothing else. The pixel clock and the downscaling width are the
// numbers the pipe published just before ("D419"), the video clock the one
// its timing takes for the panel; the default stride is the host's own
// answer to "D101".
#include <cstdlib>
#include <map>

#include "sim/host/glazon_peer.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_relay.h"

namespace sim {

namespace {

constexpr uint32_t kGlbs = glazon_selector("GLBS");

// The video clock the pipe takes for the board's panel, whose horizontal
// total is 2642.
constexpr uint64_t kVideoClock = 266630000;

struct Expected {
    const char* key;
    uint64_t value;
};

}  // namespace

void GlazonPeer::check_capabilities() {
    if (!service_host_) return;
    // The numbers as they stood when the dictionary went out: the pipe
    // publishes them as it updates its frequencies, just before.
    std::map<std::string, uint64_t> numbers;
    for (const std::string& line : service_host_->log()) {
        if (line == "D418 GLBS GLBMaxSrcPixels") break;
        const size_t eq = line.find(" = ");
        if (!line.compare(0, 10, "D419 GLBS ") && eq != std::string::npos)
            numbers[line.substr(10, eq - 10)] = std::strtoull(line.c_str() + eq + 3, nullptr, 10);
    }
    const bool published = numbers.count("MaxVideoSrcDownscalingWidth") && numbers.count("PixelClock");
    check(
        "service: the pipe's pixel clock and downscaling width are published as numbers (\"D419\") before its "
        "limits",
        published, "");
    const uint64_t width = numbers["MaxVideoSrcDownscalingWidth"], pixel = numbers["PixelClock"];
    auto dictionary = [this](const char* name, const std::vector<Expected>& want) {
        const std::vector<uint8_t>& b = service_host_->container(kGlbs, name);
        QumbValue v;
        std::string why;
        // The request's 4096-byte area as the service host keeps it.
        bool ok = b.size() == GlazonPipeHost::kDataBytes;
        if (!ok) why = b.empty() ? "never published" : host_format("%zu bytes", b.size());
        if (ok) ok = glazon_relay_decode(b, &v, &why);
        if (ok && (v.kind != QumbValue::kDictionary || v.entries.size() != want.size()))
            ok = false, why = host_format("%zu entries, %zu expected", v.entries.size(), want.size());
        for (const Expected& e : want) {
            const QumbValue* got = ok ? v.find(e.key) : nullptr;
            if (ok && (!got || got->kind != QumbValue::kNumber || got->number != e.value))
                ok = false, why = host_format("%s: %s, %llu expected", e.key,
                                              got ? std::to_string(got->number).c_str() : "absent", ull(e.value));
        }
        check(std::string("service: \"") + name + "\" is published (\"D418\") with each of its keys", ok, why);
    };
    dictionary("DisplayPipeStrideRequirements", {{"StrideLinearHorizontal", 64}, {"StrideLinearVertical", 1}});
    dictionary("GLBMaxSrcPixels", {{"MaxSrcRectWidth", 5120},
                                   {"MaxSrcRectTotal", 5120 * 4096},
                                   {"MaxSrcBufferWidth", 16384},
                                   {"MaxSrcBufferHeight", 16384},
                                   {"MaxVideoSrcDownscalingWidth", width},
                                   {"VideoClock", kVideoClock},
                                   {"PixelClock", pixel},
                                   {"GLBMaxCompressedSizeInBytes", 0}});
    dictionary("DisplayPipePlaneBaseAlignment", {{"DefaultStride", GlazonPipeHost::kDefaultStride},
                                                 {"LinearX_Alignment", 64},
                                                 {"LinearY_Alignment", 1},
                                                 {"PlaneBaseAlignmentLinear", 64}});
    dictionary("GLBScalingLimits", {{"RGBLayer_MinScaleFraction", 2},
                                    {"RGBLayer_MaxScale", 4},
                                    {"YUVLayer_MinScaleFraction", 2},
                                    {"YUVLayer_MaxScale", 4}});
    for (auto [name, value] :
         {std::pair{"GLBSupportsYFlip", 1}, {"GLBSupportsXFlip", 1}, {"ALSSSupported", 0}, {"SPLCSupported", 0}}) {
        const std::vector<uint8_t>& b = service_host_->container(kGlbs, name);
        const bool ok = b.size() == 8 && glazon_u32(b, 0) == uint32_t(value) && !b[4];
        check(host_format("service: \"%s\" is published %s (\"D420\")", name, value ? "true" : "false"), ok,
              host_format("%zu bytes, value %u", b.size(), glazon_u32(b, 0)));
    }
}

// The pipe tells its service whether the panel runs in normal mode each
// time it reaches normal or automatic mode: a boolean ("D420"), 8 bytes,
// the value in the first word.
void GlazonPeer::check_normal_mode_active(bool expected) {
    if (!service_host_) return;
    const std::vector<uint8_t>& b = service_host_->container(kGlbs, "NormalModeActive");
    const bool ok = b.size() == 8 && glazon_u32(b, 0) == uint32_t(expected) && !b[4] && !b[5] && !b[6] && !b[7];
    check(host_format("service: \"NormalModeActive\" is published %s (\"D420\") in normal mode",
                      expected ? "true" : "false"),
          ok, b.empty() ? "never published" : host_format("%zu bytes, value %u", b.size(), glazon_u32(b, 0)));
}

}  // namespace sim
