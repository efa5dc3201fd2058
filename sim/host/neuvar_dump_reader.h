// The host's reading of the neural-engine firmware's debug files (what it
// writes on the host over its back channel): the program load record and
// its sections, a procedure call record, a call's statistics buffer, the
// engine register image of a run-to-TD stop, and the raw ones (TDs,
// kernel data, call buffers, kernel memory, L2), each decoded from the
// records' own layouts. Shared by neuvar-dump-read and its tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim::neuvar_dump {

enum class Kind { Program, Generic, Operation, Procedure, KernelProp, TdProp, Call, Stats, Registers, Raw };

// The kind a file's name gives, as the firmware names its files
// ("program.bin", "tdProp.bin", "cmdprocedurecall.bin", "statsbuf0-0-0.bin",
// "vekt_reg_0-0-0-0.bin", "kmem_...", "iobuf...", ...); false for a name
// that is none of them.
bool kind_of_name(const std::string& path, Kind* kind);
// The kind of a word of --as ("program", "generic", ..., "raw").
bool kind_of_word(const std::string& word, Kind* kind);
const std::vector<std::string>& kind_words();

// The bytes decoded into lines of text. False with `error` when they break
// their layout; `text` then holds what could be read before.
bool describe(Kind kind, const std::vector<uint8_t>& bytes, std::string* text, std::string* error);

}  // namespace sim::neuvar_dump
