// A standard parser's reading of a stream the tests build: ffmpeg's
// trace_headers log of every syntax element ("name  bits = value").
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace enctest {

inline std::string TraceHeaders(const std::vector<uint8_t>& stream, const std::string& format) {
    char dir[] = "/tmp/encoder-trace-XXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string in = std::string(dir) + "/stream", out = std::string(dir) + "/trace.txt";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const std::string cmd = "/usr/bin/ffmpeg -hide_banner -loglevel debug -f " + format + " -i " + in +
                            " -c:v copy -copyinkf -bsf:v trace_headers -f " + format + " -y /dev/null > " + out +
                            " 2>&1";
    if (std::system(cmd.c_str()) < 0) return "";
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return text.str();
}

}  // namespace enctest
