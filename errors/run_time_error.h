#pragma once
// The contract between the program's operations and its frame: an operation that fails
// throws RunTimeError and never returns; the entry catches it once, reports it and ends.

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

namespace errors {

// A failed operation: its error number (1..255, errors/error_codes.h), the program's call
// of that operation, and the cause in plain words with the file it concerns ("cannot
// write the backup /games/q2/QUORV2.BAK: No space left on device; the save was not
// changed"), for the line the program adds after the report. Empty where the failing
// operation has nothing to add to its error's message.
struct RunTimeError {
    std::uint16_t code;
    std::source_location where;
    std::string reason;
};

// Every operation that can fail takes `where` as a defaulted last argument, so that the
// report names the line that called it, not a line inside the operation.
[[noreturn]] inline void Raise(std::uint16_t code, std::source_location where,
                               std::string reason = {}) {
    throw RunTimeError{code, where, std::move(reason)};
}

}  // namespace errors
