// The host driver's requests as a developer writes them (--script FILE),
// played in place of the scenario once every endpoint is up, one line at a
// time, each sent once the answer before it came. '#' starts a comment.
//
//   get EP[/SUB] ID                 property ID (request 10)
//   set EP[/SUB] ID VALUE...        property ID set to the VALUEs (request 4)
//   rate EP[/SUB] US                property 0, the interval, set to US
//   command EP[/SUB] NAME [VALUE...]
//                                   a command by its name on that endpoint
//                                   (`names` lists them) or by its number
//   wait US                         nothing asked for US; what comes is shown
//   motion FILE                     the motion chips play FILE from now on:
//                                   rows "t,ax,ay,az,gx,gy,gz,mx,my,mz,p,T"
//                                   (s from this line, g, rad/s, µT, Pa, °C)
//   audio MIC|all FILE              the microphone (0-4) plays a 16-bit WAV
//                                   (a FILE not from / is beside the script)
//
// EP is an endpoint's name ("accel", "radez-voicetrigger"), SUB its
// sub-channel (0). A VALUE is a number (a u32), or u8:N, u16:N, u32:N,
// u64:N, i32:N, hex:BYTES, text:WORD, fourcc:ABCD; `detector` (the only
// value of radez-voicetrigger's _configure) hands the build's test
// detector over in a host buffer. The whole script is checked before the
// boot: a bad line is "line N: why".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct WakrelScriptLine {
    enum class Kind { kGet, kSet, kCommand, kWait, kMotion, kAudio };
    Kind kind = Kind::kWait;
    size_t number = 0;  // 1-based line of the file
    std::string text;
    uint32_t endpoint = 0, sub_channel = 0;
    uint16_t type = 0;          // the request's type (get 10, set 4, a command's code)
    std::vector<uint8_t> data;  // the request's data: a property id first
    bool detector = false;      // the test detector through a host buffer
    uint64_t us = 0;            // wait
    int microphone = -1;        // audio: -1 every one
    std::string path;           // motion, audio
    std::string motion;         // the motion file's rows, read when checked
};

// The script's lines (files named relative to `base_dir`); false with
// "line N: why" when it holds no request or a line the host cannot send.
bool wakrel_parse_script(const std::string& text, const std::string& base_dir, std::vector<WakrelScriptLine>* out,
                         std::string* why);
// The endpoint of that name (false for none), and the name of a number
// (nullptr for none).
bool wakrel_endpoint_named(const std::string& name, uint32_t* number);
const char* wakrel_endpoint_name(uint32_t number);
// An answer (its payload: status word, then data) decoded by the request's
// layout: the status by name, then the data's fields.
std::vector<std::string> wakrel_decode_answer(const WakrelScriptLine& line, const std::vector<uint8_t>& payload);
// The status word by name ("success", "bad argument").
std::string wakrel_status_name(uint32_t status);

}  // namespace sim
