// The message catalogue and the form of the error report.

#include "errors/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <set>
#include <source_location>
#include <string>

#include "errors/error_codes.h"

namespace errors {
namespace {

// The tests pin down the text for each error number and the layout of the printed report. The
// catalogue pairs the named constants with their wording, and one test looks each up through
// MessageOf, then sweeps the remaining numbers for the fallback text. The others build a report or
// take source locations and compare the address part with AddressOf.
struct Entry {
    std::uint16_t code;
    const char* text;
};

// Every number the program raises, with its text exactly as the report shows it.
constexpr Entry kCatalogue[] = {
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
};

TEST(Messages, EveryNumberHasItsTextAndTheRestAreUnprintable) {
    // Written as plain literals, so that a constant changed to, say, 54 fails here instead of
    // agreeing with itself.
    const std::set<int> numbers = {5, 25, 52, 53, 57, 61, 63, 67, 68, 70, 71, 72, 75, 76};
    for (const Entry& entry : kCatalogue) {
        SCOPED_TRACE(entry.code);
        EXPECT_TRUE(numbers.contains(entry.code)) << "a constant holds the wrong number";
        EXPECT_EQ(MessageOf(entry.code), entry.text);
    }
    for (int code = 0; code <= 256; ++code) {
        if (numbers.contains(code)) continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(MessageOf(static_cast<std::uint16_t>(code)), "Unprintable error");
    }
}

TEST(Messages, TheReportIsOneLineBetweenTwoLineEnds) {
    const RunTimeError error{kPermissionDenied, std::source_location::current(), {}};
    const std::string report = ErrorReport(error);
    // regex_match must consume the whole string, so text before or after the two line ends fails
    // too.
    EXPECT_TRUE(std::regex_match(report, std::regex("\r\nPermission denied in module DEDOVIV  at "
                                                    "address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << report;
    // The address takes 4 + 1 + 4 = 9 characters and the closing line end 2, hence 11 from the
    // end.
    EXPECT_EQ(report.substr(report.size() - 11, 9), AddressOf(error.where));
}

TEST(Messages, EachCallSiteHasItsOwnStableAddress) {
    // Keep these two calls on separate lines: the offset comes from the line.
    const std::source_location first = std::source_location::current();
    const std::source_location second = std::source_location::current();
    EXPECT_NE(AddressOf(first), AddressOf(second));
    EXPECT_EQ(AddressOf(first), AddressOf(first));
    // The offset is the call's line, in four hexadecimal digits.
    char line[5];
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(first.line()));
    EXPECT_EQ(AddressOf(first).substr(5), line);
}

}  // namespace
}  // namespace errors
