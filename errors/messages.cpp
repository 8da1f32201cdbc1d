#include "errors/messages.h"

#include <array>
#include <cstdio>

#include "errors/error_codes.h"

namespace errors {
namespace {

constexpr std::string_view kModuleField = "DEDOVIV ";  // the module name in eight characters

struct Message {
    std::uint16_t code;
    std::string_view text;
};
constexpr std::array<Message, 14> kMessageCatalogue = {{
    {kIllegalFunctionCall, "Illegal function call"},
    {kDeviceFault, "Device fault"},
    {kBadFileNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kBadRecordNumber, "Bad record number"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
}};

// Stable over builds and runs: FNV-1a of the source file's name, folded to 16 bits.
std::uint16_t FileCode(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (char character : path) {
        hash ^= static_cast<unsigned char>(character);
        hash *= 16777619u;
    }
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

// The length of the character `text` starts with, if it may be shown as it is: printable
// ASCII, or a well-formed UTF-8 sequence other than a C1 control (U+0080 to U+009F); 0 for
// a control character or a stray byte, as a terminal might take a lone 0x9B for a command.
std::size_t PrintableLength(std::string_view text) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
    const bool c1 = byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    return c1 ? 0 : length;
}

}  // namespace

std::string_view MessageOf(std::uint16_t code) {
    for (const Message& message : kMessageCatalogue)
        if (message.code == code) return message.text;
    return "Unprintable error";
}

std::string AddressOf(const std::source_location& where) {
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "%04X:%04X", FileCode(where.file_name()),
                  static_cast<unsigned>(where.line() & 0xFFFF));
    return text.data();
}

std::string ErrorReport(const RunTimeError& error) {
    std::string report = "\r\n";
    report += MessageOf(error.code);
    report += " in ";
    report += "module ";
    report += kModuleField;
    report += " at address ";
    report += AddressOf(error.where);
    report += "\r\n";
    return report;
}

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = PrintableLength(text.substr(i));
        if (length == 0) {
            constexpr std::string_view kDigits = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[i++]);
            quoted.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 15]);
        } else {
            quoted.append(text.substr(i, length));
            i += length;
        }
    }
    return quoted.append(1, '\'');
}

}  // namespace errors
