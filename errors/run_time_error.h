#pragma once
// The contract between the program's operations and its frame: an operation that fails
// throws RunTimeError and never returns; the entry catches it once, reports it and ends.

#include <cstdint>
#include <source_location>

namespace errors {

// A failed operation: its error number (1..255, errors/error_codes.h) and the program's
// call of that operation.
struct RunTimeError {
    std::uint16_t code;
    std::source_location where;
};

// Every operation that can fail takes `where` as a defaulted last argument, so that the
// report names the line that called it, not a line inside the operation.
[[noreturn]] inline void Raise(std::uint16_t code, std::source_location where) {
    throw RunTimeError{code, where};
}

}  // namespace errors
