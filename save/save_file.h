#pragma once
// The save file: its layout, the sixteen values it holds for the editor, and the only
// access the program makes to it. No other byte of the file is ever written, and the file
// is never truncated. At the store the file is copied whole to its backup first, and the
// sixteen bytes are read again to see that nobody changed them meanwhile.

#include <array>
#include <bitset>
#include <cstdint>
#include <source_location>
#include <string>

#include "errors/error_codes.h"

namespace save {

// The sixteen editable values. Index i of each array is value i + 1 of its kind.
struct SaveRecord {
    std::array<std::int16_t, 4>
        itemCount{};  // 0..15: Large Potions, Fairy Tears, Magic Bottles, Fairy Wings
    std::array<std::int16_t, 4> partySlot{};       // 0..7: the roster index in party position 1..4
    std::array<std::int16_t, 8> characterLevel{};  // 1..256 as the user sees it: stored byte + 1
};

enum class ValueKind { ItemCount, PartySlot, CharacterLevel };

// Where one of the sixteen values lives. Positions count from 1: position p is the byte at
// offset p - 1.
struct SaveValue {
    ValueKind kind;
    std::size_t index;      // within its kind's array of SaveRecord
    std::int32_t position;  // of its one byte in the file
};

constexpr std::int32_t kFirstItemPosition = 101;   // 101..104, a count; above 15 loads as 15
constexpr std::int32_t kFirstPartyPosition = 116;  // 116..119, a roster index; above 7 loads as 7
constexpr std::int32_t kFirstLevelPosition = 136;  // 136..143, level - 1; loads unclamped
constexpr std::int16_t kMaxItemCount = 15;
constexpr std::int16_t kMaxPartySlot = 7;

// The sixteen values in the order of the load and the store: the four item counts, the
// four party slots, the eight levels. The load, the store, the check that nobody changed
// them and the tests all read this table.
constexpr std::array<SaveValue, 16> kSaveValues = [] {
    std::array<SaveValue, 16> values{};
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = {ValueKind::ItemCount, i, kFirstItemPosition + static_cast<std::int32_t>(i)};
        values[4 + i] = {ValueKind::PartySlot, i,
                         kFirstPartyPosition + static_cast<std::int32_t>(i)};
    }
    for (std::size_t i = 0; i < 8; ++i)
        values[8 + i] = {ValueKind::CharacterLevel, i,
                         kFirstLevelPosition + static_cast<std::int32_t>(i)};
    return values;
}();

// Some of the sixteen values, by their place in kSaveValues: those a store writes.
using ValueSet = std::bitset<kSaveValues.size()>;
constexpr ValueSet kAllValues{(1ULL << kSaveValues.size()) - 1};

// The record's field for `value`; `Record` is SaveRecord or const SaveRecord.
template <typename Record>
constexpr auto& FieldOf(Record& record, const SaveValue& value) {
    switch (value.kind) {
        case ValueKind::ItemCount:
            return record.itemCount[value.index];
        case ValueKind::PartySlot:
            return record.partySlot[value.index];
        case ValueKind::CharacterLevel:
            break;
    }
    return record.characterLevel[value.index];
}

// The load's rule: a count above 15 is 15, a roster index above 7 is 7, a level is the
// byte plus one.
constexpr std::int16_t LoadedValue(ValueKind kind, std::uint8_t byte) {
    const auto value = static_cast<std::int16_t>(byte);
    switch (kind) {
        case ValueKind::ItemCount:
            return value > kMaxItemCount ? kMaxItemCount : value;
        case ValueKind::PartySlot:
            return value > kMaxPartySlot ? kMaxPartySlot : value;
        case ValueKind::CharacterLevel:
            break;
    }
    return static_cast<std::int16_t>(value + 1);
}

// The store's rule: the value itself, a level minus one. Out of 0..255 only by a fault.
constexpr std::int16_t StoredValue(ValueKind kind, std::int16_t value) {
    return kind == ValueKind::CharacterLevel ? static_cast<std::int16_t>(value - 1) : value;
}

// The file names looked for in a folder, in order; the first is created when none exists.
// Saves copied from an old disk carry capital names.
constexpr std::array<const char*, 2> kSaveNames = {"quorv2.sav", "QUORV2.SAV"};

constexpr std::intptr_t kNoFile = -1;

struct SaveFile {
    // What the command line asked for, set before the open: the save, or a folder holding
    // one ("" = the current folder), and whether a store copies the file to its backup.
    std::string requested;
    bool backup = true;
    // Whether a folder without a save gets an empty quorv2.sav; without, that is 53 and
    // nothing is created.
    bool create = true;

    // Open from OpenSaveFile to CloseSaveFile: the host's handles (host/file_access.h),
    // kNoFile when closed.
    std::intptr_t handle = kNoFile;
    // The folder the save is in, open from OpenSaveFile to CloseSaveFile: the backup is
    // written there, and it is flushed after the backup's rename.
    std::intptr_t folder = kNoFile;
    std::string name;  // the save's own name in that folder, as found or created
    std::string path;  // the save as the user named it, for messages ("quorv2.sav" here)
    // The path from the root at the open: the check that the name still leads to the open
    // file holds even when the folder is renamed away and another put in its place.
    std::string absolutePath;
    bool readOnly = false;  // opened for reading only: every store is refused
    // The error a write reports when the file was opened for reading only.
    std::uint16_t writeRefusal = errors::kAccessError;
    // The sixteen bytes as the load read them (0 past the end) and the file's size then.
    std::array<std::uint8_t, 16> loaded{};
    std::int64_t loadedSize = 0;
};

// The backup's name beside a save named `name`: the extension BAK in the case of the
// name's own (quorv2.sav -> quorv2.bak, QUORV2.SAV -> QUORV2.BAK).
std::string BackupName(const std::string& name);

// Opens the save for reading and writing; where access is refused, for writing only, then
// for reading only. `file.requested` names a save, which must exist, or a folder, where
// the first of kSaveNames found is taken, and quorv2.sav created empty (never through a
// link) when there is none; "" is the current folder. The save must be an ordinary file
// (a link to one is followed, if its owner is this user or root); what is no ordinary file
// is refused unopened. It is locked against a second editor (a write lock, which never
// waits) until it is closed; a file system that cannot lock is used without one.
void OpenSaveFile(SaveFile& file, std::source_location where = std::source_location::current());
void LoadSaveRecord(SaveFile& file, SaveRecord& record);
// Writes the values of `which` (all sixteen unless told), in load order, then makes them
// durable; no other byte is written. Before the first
// byte: the name must still lead to the file that was opened (not replaced, not deleted),
// the sixteen bytes must be as the load found them and the file no shorter, and, unless
// `file.backup` is off, the whole file is copied to its backup (BackupName) and flushed;
// otherwise nothing is written. After the flush the name must still lead to the file
// written. A failure leaves the bytes before the failing one written and the rest as they
// were. The caller holds off the end signals first: once the store has begun, its outcome
// alone decides how the program ends.
void StoreSaveRecord(SaveFile& file, const SaveRecord& record, const ValueSet& which = kAllValues);
// Closes the file without writing anything; with no file open it does nothing.
void CloseSaveFile(SaveFile& file, std::source_location where = std::source_location::current());

// One positioned transfer of one byte; a read at or past the end gives 0.
std::uint8_t ReadSaveByte(SaveFile& file, std::int32_t position,
                          std::source_location where = std::source_location::current());
void WriteSaveByte(SaveFile& file, std::int32_t position, std::int16_t value,
                   std::source_location where = std::source_location::current());

}  // namespace save
