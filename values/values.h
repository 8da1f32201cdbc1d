#pragma once
// The sixteen values by name, for the command line: their names, what each may be set
// to, the text of --get, --export and --dry-run, and the settings of --set and --import.
//
// The names are made from the screens' own labels (app/menus.h), lower case with hyphens:
// the item counts from the main menu's lines ("Large Potions" -> large-potions), the party
// positions from theirs ("Char #1" -> char-1), the levels from the level menu's
// ("Hero" -> level-hero). Their order is the screens' (and save::kSaveValues'): the four
// item counts, the four party positions, the eight levels. A party position's value is
// shown as the roster's name of the character there ("ZoLD!"), and is set by that name in
// any case, by the name without its punctuation ("zold"), or by its number 0 to 7.
//
// What a value may be set to is what the editors allow: a count 0 to 15, a character 0 to
// 7, a level 1 to 16. A level above 16 that the save already holds may be named as it is
// (it stays), so that what --export wrote imports back onto the same save.
//
// Nothing here touches a file: the program's frame opens, loads and stores the save.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "save/save_file.h"

namespace values {

constexpr std::size_t kValueCount = save::kSaveValues.size();

// The name of value `value` (its place in save::kSaveValues).
std::string_view NameOf(std::size_t value);
// The value of that name; none for any other text.
std::optional<std::size_t> FindName(std::string_view name);
// What value `value` may be set to, in words: "0 to 15", "1 to 16", "a character's name
// (Hero, Pit, Lane, Kyle, Jude, Lee, Lora, ZoLD!) or 0 to 7".
std::string RangeOf(std::size_t value);
// The value as the screens show it: a number, or for a party position a roster name.
std::string Shown(const save::SaveRecord& record, std::size_t value);

// One value to set, as the user gave it.
struct Setting {
    std::size_t value;  // its place in save::kSaveValues
    std::int16_t to;    // as the screens hold it: a count, a roster index, a level
    // For the line of a refusal: where it was given ("--set", or the file of --import)
    // and the value as it was written there.
    std::string where;
    std::string given;
};

// A refusal: the line that says why, without "saveeditor: ".
struct Refusal {
    std::string why;
};

// "NAME=VALUE" of --set; refused when NAME is none of the sixteen or VALUE cannot be one
// of its (a level above 16 is taken here and checked against the save by Apply).
std::variant<Setting, Refusal> ParseSetting(std::string_view text);
// The settings of --set, each value at most once.
std::optional<Refusal> CheckEachOnce(const std::vector<Setting>& settings);
// `text`, the JSON of --import read from `from` (a file name, or "standard input"): one
// object whose keys are names, each at most once, and whose values are as --export writes
// them (numbers, and for a party position a name or a number).
std::variant<std::vector<Setting>, Refusal> ParseImport(std::string_view text,
                                                        std::string_view from);

// The settings applied to the record the load gave.
struct Applied {
    save::SaveRecord record;  // with the settings in it
    save::ValueSet changed;   // the values whose new value differs from the loaded one
};
// Refused when a level above 16 is asked for that the save does not hold already.
std::variant<Applied, Refusal> Apply(const save::SaveRecord& loaded,
                                     const std::vector<Setting>& settings);

// --get: "NAME=VALUE" a line for each value of `which`, in the screens' order.
std::string GetText(const save::SaveRecord& record, const save::ValueSet& which);
// --export: one JSON object of all sixteen, in the screens' order, and a line end.
std::string ExportText(const save::SaveRecord& record);
// --dry-run: "NAME: OLD -> NEW" a line for each value that would change.
std::string DryRunText(const save::SaveRecord& loaded, const Applied& applied);

}  // namespace values
