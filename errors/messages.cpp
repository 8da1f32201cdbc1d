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

}  // namespace errors
