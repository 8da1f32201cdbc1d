#pragma once
// The save file: its layout, the sixteen values it holds for the editor, and the only
// access the program makes to it. No other byte of the file is ever read or written, the
// file is never truncated, and its size is never looked at.

#include <array>
#include <cstdint>
#include <source_location>

#include "errors/error_codes.h"

namespace save {

// The sixteen editable values. Index i of each array is value i + 1 of its kind.
struct SaveRecord {
    std::array<std::int16_t, 4>
        itemCount{};  // 0..15: Large Potions, Fairy Tears, Magic Bottles, Fairy Wings
    std::array<std::int16_t, 4> partySlot{};       // 0..7: the roster index in party position 1..4
    std::array<std::int16_t, 8> characterLevel{};  // 1..256 as the user sees it: stored byte + 1
};

// Positions count from 1: position p is the byte at offset p - 1.
constexpr std::int32_t kFirstItemPosition = 101;   // 101..104, a count; above 15 loads as 15
constexpr std::int32_t kFirstPartyPosition = 116;  // 116..119, a roster index; above 7 loads as 7
constexpr std::int32_t kFirstLevelPosition = 136;  // 136..143, level - 1; loads unclamped
constexpr std::int16_t kMaxItemCount = 15;
constexpr std::int16_t kMaxPartySlot = 7;

// The file names looked for, in order; the first is created when none exists. Saves
// copied from an old disk carry capital names.
constexpr std::array<const char*, 2> kSaveNames = {"quorv2.sav", "QUORV2.SAV"};

struct SaveFile {
    // Open from OpenSaveFile to CloseSaveFile; never one of the standard descriptors 0..2.
    int fd = -1;
    const char* name = nullptr;  // the name it was opened by, one of kSaveNames
    // The error a write reports when the file was opened for reading only.
    std::uint16_t writeRefusal = errors::kAccessError;
};

// Opens the save file in the current directory for reading and writing, creating it
// empty when missing; where access is refused, for writing only, then for reading only.
// The file must be an ordinary one (a link to one is followed); a missing one is created
// in the current directory and never through a link. It is locked against a second
// editor (an advisory lock, which never waits) until it is closed; a file system that
// cannot lock is used without one.
void OpenSaveFile(SaveFile& file, std::source_location where = std::source_location::current());
void LoadSaveRecord(SaveFile& file, SaveRecord& record);
// Writes all sixteen values, in load order, then makes them durable. Before the first
// byte, the name must still lead to the file that was opened (not replaced, not deleted);
// otherwise nothing is written. A failure leaves the bytes before the failing one written
// and the rest as they were. From its start, the end signals no longer decide how the
// program ends (host::HoldEndSignals).
void StoreSaveRecord(SaveFile& file, const SaveRecord& record);
// Closes the file without writing anything; with no file open it does nothing.
void CloseSaveFile(SaveFile& file, std::source_location where = std::source_location::current());

// One positioned transfer of one byte; a read at or past the end gives 0.
std::uint8_t ReadSaveByte(SaveFile& file, std::int32_t position,
                          std::source_location where = std::source_location::current());
void WriteSaveByte(SaveFile& file, std::int32_t position, std::int16_t value,
                   std::source_location where = std::source_location::current());

}  // namespace save
