#pragma once
// std::source_location for clang 14, which the fuzz build uses: the <source_location> of
// this system's libstdc++ needs a builtin that clang only has from version 15, and is
// empty without it. Forced into every file of the fuzz build; with a compiler that has
// the builtin it adds nothing.

#include <cstdint>

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
namespace std {

struct source_location {
    // The builtins, as default arguments, name the place of the outermost call.
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE(),
                                             uint_least32_t column = __builtin_COLUMN()) noexcept {
        source_location where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
    constexpr source_location() noexcept = default;
    constexpr uint_least32_t line() const noexcept { return line_; }
    constexpr uint_least32_t column() const noexcept { return column_; }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }

  private:
    const char* file_ = "";
    const char* function_ = "";
    uint_least32_t line_ = 0;
    uint_least32_t column_ = 0;
};

}  // namespace std
#endif
