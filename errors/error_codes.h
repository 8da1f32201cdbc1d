/*
 * Names the codes as 16-bit constants, the type that RunTimeError carries and MessageOf looks up.
 */
#pragma once
// Every error number the program raises; errors/messages.cpp holds their texts.

#include <cstdint>

namespace errors {

// A number added here also needs a row in kMessageCatalogue, whose size of 14 is written out;
// without one it is reported as "Unprintable error".
constexpr std::uint16_t kIllegalFunctionCall = 5;
constexpr std::uint16_t kDeviceFault = 25;
constexpr std::uint16_t kBadFileNumber = 52;
constexpr std::uint16_t kFileNotFound = 53;
constexpr std::uint16_t kDeviceIoError = 57;
constexpr std::uint16_t kDiskFull = 61;
constexpr std::uint16_t kBadRecordNumber = 63;
constexpr std::uint16_t kTooManyFiles = 67;
constexpr std::uint16_t kDeviceUnavailable = 68;
constexpr std::uint16_t kPermissionDenied = 70;
constexpr std::uint16_t kDiskNotReady = 71;
constexpr std::uint16_t kDiskMediaError = 72;
constexpr std::uint16_t kAccessError = 75;
constexpr std::uint16_t kPathNotFound = 76;

}  // namespace errors
