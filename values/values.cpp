/*
 * Turns command-line text and imported JSON into settings, applies them to a copy of a loaded
 * record, and writes records out as text. A value is passed around as its index into
 * save::kSaveValues, and its kind decides how it is named, read, bounded and shown. Text and JSON
 * have separate readers that share InRange, and input they turn away comes back as a Refusal
 * holding the message. Levels are checked in two steps: parsing admits up to 256, then Apply,
 * which has the loaded record, refuses those above the editing maximum that the save does not
 * hold. Settings are therefore not fully checked until Apply has accepted them.
 */
#include "values/values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/menus.h"
#include "errors/messages.h"

namespace values {
namespace {

using save::ValueKind;
using Json = nlohmann::ordered_json;

constexpr std::int16_t kMinLevel = app::kMinEditedLevel;
constexpr std::int16_t kMaxLevel = app::kMaxEditedLevel;
// The highest level a save can hold: its byte 255 plus one. Above 16 only as it is.
constexpr int kMaxHeldLevel = 256;

// A label's words in lower case, joined by hyphens: "Char #1" -> "char-1".
std::string Slug(std::string_view text) {
    std::string slug;
    // A gap is only remembered here; its hyphen is written when the next letter or digit arrives.
    // So a run such as " #" gives one hyphen, and punctuation at either end gives none: "ZoLD!" ->
    // "zold".
    bool gap = false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            gap = true;
            continue;
        }
        if (gap && !slug.empty()) slug.push_back('-');
        gap = false;
        slug.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return slug;
}

// What a menu line's label names: "1. Large Potions :   " -> "Large Potions".
std::string_view LabelText(std::string_view label) {
    // Relies on the label holding ". ": without it, npos + 2 wraps round to 1 and just the first
    // character would go.
    label.remove_prefix(label.find(". ") + 2);
    label = label.substr(0, label.find(':'));
    while (!label.empty() && label.back() == ' ')
        label.remove_suffix(1);
    return label;
}

// The sixteen names, made once from the screens' labels.
const std::array<std::string, kValueCount>& Names() {
    // Built on the first call and kept until the program ends, so the views that NameOf hands out
    // stay valid. Entry i belongs to save::kSaveValues[i]; FindName turns a position here straight
    // into a value's index.
    static const std::array<std::string, kValueCount> names = [] {
        std::array<std::string, kValueCount> made;
        for (std::size_t i = 0; i < kValueCount; ++i) {
            const save::SaveValue& value = save::kSaveValues[i];
            switch (value.kind) {
                case ValueKind::ItemCount:
                    made[i] = Slug(LabelText(app::kItemLabels[value.index]));
                    break;
                case ValueKind::PartySlot:
                    made[i] = Slug(LabelText(app::kPartyLabels[value.index]));
                    break;
                case ValueKind::CharacterLevel:
                    made[i] = "level-" + Slug(LabelText(app::kLevelLabels[value.index]));
                    break;
            }
        }
        return made;
    }();
    return names;
}

ValueKind KindOf(std::size_t value) {
    return save::kSaveValues[value].kind;
}

// A whole number written in decimal digits alone; one too large for an int is the int's
// largest, which is out of every range.
std::optional<int> WholeNumber(std::string_view text) {
    // from_chars alone would take a minus sign and would stop quietly at the first character that
    // is not a digit, so "-1" and "5x" are turned away here. Leading zeros pass: "007" is 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return std::nullopt;
    int number = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // On overflow from_chars leaves `number` at 0, which is a valid count, so the error has to be
    // told apart here. With the largest int instead, "99999999999" fails InRange.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
    return number;
}

// The roster index of a character named as the screens show it, in any case, or without
// its punctuation ("zold" for "ZoLD!").
std::optional<int> RosterIndexOf(std::string_view text) {
    const std::string lower = [&] {
        std::string made(text);
        for (char& c : made)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return made;
    }();
    for (std::size_t k = 0; k < app::kRosterNames.size(); ++k) {
        std::string shown(app::kRosterNames[k]);
        for (char& c : shown)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // `lower` keeps its punctuation, so "ZOLD!" matches the first test and "Zold" the second,
        // both giving index 7.
        if (lower == shown || lower == Slug(app::kRosterNames[k])) return static_cast<int>(k);
    }
    return std::nullopt;
}

// Whether `number` may be what the command line asks value `value` to be; a level above
// 16 here only if the save holds it, which Apply checks.
bool InRange(std::size_t value, int number) {
    // Levels leave the switch for the return below, whose upper bound is 256 and not the 16 that
    // RangeOf names. Apply closes that difference.
    switch (KindOf(value)) {
        case ValueKind::ItemCount:
            return number >= 0 && number <= save::kMaxItemCount;
        case ValueKind::PartySlot:
            return number >= 0 && number <= save::kMaxPartySlot;
        case ValueKind::CharacterLevel:
            break;
    }
    return number >= kMinLevel && number <= kMaxHeldLevel;
}

// The value that `text` gives value `value`: a number, or for a party position a name too.
std::optional<std::int16_t> ValueFromText(std::size_t value, std::string_view text) {
    std::optional<int> number = WholeNumber(text);
    // Names are tried only when the text is not all digits: "9" for a party position is a number
    // out of range and is never looked up in the roster.
    if (!number && KindOf(value) == ValueKind::PartySlot) number = RosterIndexOf(text);
    if (!number || !InRange(value, *number)) return std::nullopt;
    return static_cast<std::int16_t>(*number);
}

// `given` goes into the line as it stands, so callers pass it already quoted or escaped. An import
// from "party.json" might give: party.json: level-hero is 1 to 16, not 20.
Refusal NotInRange(const std::string& where, std::size_t value, const std::string& given) {
    return {where + ": " + std::string(NameOf(value)) + " is " + RangeOf(value) + ", not " + given};
}

// The value of a JSON member: a whole number, or for a party position a name too.
std::optional<std::int16_t> ValueFromJson(std::size_t value, const Json& json) {
    // The string takes the same path as --set, so "3" in quotes is accepted for a party position
    // as well as a name. For the other kinds a string fails the integer test below.
    if (json.is_string() && KindOf(value) == ValueKind::PartySlot)
        return ValueFromText(value, json.get_ref<const std::string&>());
    // A number written with a fraction, such as 3.0, is held as floating point and is refused, as
    // are true and null.
    if (!json.is_number_integer()) return std::nullopt;
    const auto number = json.get<std::int64_t>();
    // The bounds are tested on 64 bits before the cast to int, because 4294967297 would otherwise
    // be cut down to 1 and pass. An unsigned number too large for int64_t arrives negative and
    // fails the first test.
    if (number < 0 || number > kMaxHeldLevel || !InRange(value, static_cast<int>(number)))
        return std::nullopt;
    return static_cast<std::int16_t>(number);
}

// A text from elsewhere, with its control characters shown as \xNN, unquoted.
std::string Escaped(std::string_view text) {
    const std::string quoted = errors::Quoted(text);
    return quoted.substr(1, quoted.size() - 2);
}

// The JSON parser's own words for a syntax error, without its number in brackets.
std::string SyntaxError(const std::exception& error) {
    std::string_view words = error.what();
    // The library's messages begin like "[json.exception.parse_error.101] parse error"; the part
    // up to and including "] " is dropped. A message without that form is kept whole.
    if (const std::size_t bracket = words.find("] ");
        words.starts_with('[') && bracket != words.npos)
        words.remove_prefix(bracket + 2);
    return Escaped(words);
}

}  // namespace

// `value` must be below kValueCount; the index is not checked.
std::string_view NameOf(std::size_t value) {
    return Names()[value];
}

std::optional<std::size_t> FindName(std::string_view name) {
    const auto& names = Names();
    // The match is exact and case counts: "char-1" is found, "Char-1" is not. The first match
    // wins, so two labels giving the same name would leave the later value out of reach.
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

std::string RangeOf(std::size_t value) {
    switch (KindOf(value)) {
        case ValueKind::ItemCount:
            return "0 to " + std::to_string(save::kMaxItemCount);
        case ValueKind::PartySlot: {
            std::string names;
            for (const std::string_view name : app::kRosterNames)
                names.append(names.empty() ? "" : ", ").append(name);
            return "a character's name (" + names + ") or 0 to " +
                   std::to_string(save::kMaxPartySlot);
        }
        case ValueKind::CharacterLevel:
            break;
    }
    return std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel);
}

std::string Shown(const save::SaveRecord& record, std::size_t value) {
    const std::int16_t held = save::FieldOf(record, save::kSaveValues[value]);
    // A held number outside the roster, negative ones included, has no name and is shown as the
    // number itself.
    if (KindOf(value) == ValueKind::PartySlot && held >= 0 &&
        static_cast<std::size_t>(held) < app::kRosterNames.size())
        return std::string(app::kRosterNames[static_cast<std::size_t>(held)]);
    return std::to_string(held);
}

std::variant<Setting, Refusal> ParseSetting(std::string_view text) {
    const std::string where = "--set " + errors::Quoted(text);
    // Splits at the first '=', so any later one belongs to the value: "char-1=a=b" gives the value
    // "a=b", which is then refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return Refusal{where + ": not NAME=VALUE"};
    const std::string_view name = text.substr(0, equals);
    const std::string_view given = text.substr(equals + 1);
    const std::optional<std::size_t> value = FindName(name);
    if (!value) return Refusal{where + ": no value is named " + errors::Quoted(name)};
    const std::optional<std::int16_t> to = ValueFromText(*value, given);
    if (!to) return NotInRange("--set", *value, errors::Quoted(given));
    return Setting{*value, *to, "--set", errors::Quoted(given)};
}

// Compares indexes and not what is asked for, so giving a value the same number twice is refused
// too. Apply does not look for repeats and would let the last one win, so this has to run before
// it.
std::optional<Refusal> CheckEachOnce(const std::vector<Setting>& settings) {
    save::ValueSet seen;
    for (const Setting& setting : settings) {
        if (seen[setting.value])
            return Refusal{setting.where + ": " + std::string(NameOf(setting.value)) +
                           " is set twice"};
        seen.set(setting.value);
    }
    return std::nullopt;
}

std::variant<std::vector<Setting>, Refusal> ParseImport(std::string_view text,
                                                        std::string_view from) {
    const std::string where(from);
    // A duplicate key would otherwise be taken silently, the last one winning.
    std::set<std::string> keys;
    std::optional<std::string> twice;
    // Depth 1 is the keys of the outermost object; keys nested deeper are not noted. The first
    // repeated key is only remembered, so that a syntax error further on is reported ahead of it.
    // Returning true keeps each parsed element.
    const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !twice &&
            !keys.insert(parsed.get<std::string>()).second)
            twice = parsed.get<std::string>();
        return true;
    };
    Json json;
    try {
        json = Json::parse(text.begin(), text.end(), noteKeys);
    } catch (const Json::parse_error& error) {
        return Refusal{where + ": not JSON: " + SyntaxError(error)};
    }
    if (!json.is_object())
        return Refusal{where + ": not one JSON object of values ({\"NAME\": VALUE, ...})"};
    if (twice) return Refusal{where + ": " + errors::Quoted(*twice) + " is named twice"};
    std::vector<Setting> settings;
    for (const auto& [name, member] : json.items()) {
        const std::optional<std::size_t> value = FindName(name);
        if (!value) return Refusal{where + ": no value is named " + errors::Quoted(name)};
        // The member as JSON text, for the message: a string keeps its JSON quotes, which is why
        // no others are added.
        const std::string given = Escaped(member.dump());
        const std::optional<std::int16_t> to = ValueFromJson(*value, member);
        if (!to) return NotInRange(where, *value, given);
        settings.push_back({*value, *to, where, given});
    }
    return settings;
}

std::variant<Applied, Refusal> Apply(const save::SaveRecord& loaded,
                                     const std::vector<Setting>& settings) {
    // Works on a copy, so a refusal halfway through leaves `loaded` as it was.
    Applied applied{loaded, {}};
    for (const Setting& setting : settings) {
        const save::SaveValue& value = save::kSaveValues[setting.value];
        const std::int16_t before = save::FieldOf(loaded, value);
        // With 40 held in the save, 40 passes and stays, 41 is refused, and 16 or less is
        // accepted. The comparison is with the loaded record, so earlier settings in the list have
        // no say in it.
        if (value.kind == ValueKind::CharacterLevel && setting.to > kMaxLevel &&
            setting.to != before)
            return NotInRange(setting.where, setting.value, setting.given);
        save::FieldOf(applied.record, value) = setting.to;
        // Setting a value to what it already holds leaves its bit clear, and DryRunText then has
        // no line for it.
        applied.changed[setting.value] = setting.to != before;
    }
    return applied;
}

std::string GetText(const save::SaveRecord& record, const save::ValueSet& which) {
    std::string text;
    // Walks the values by index, so the lines come in that order however they were asked for; an
    // empty set gives an empty text.
    for (std::size_t i = 0; i < kValueCount; ++i)
        if (which[i])
            text.append(NameOf(i)).append(1, '=').append(Shown(record, i)).append(1, '\n');
    return text;
}

std::string ExportText(const save::SaveRecord& record) {
    // The ordered JSON type keeps keys in the order they are inserted, so this loop fixes the
    // order of the output. Party positions go out as Shown gives them and the rest as numbers,
    // both forms ValueFromJson reads.
    Json json = Json::object();
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const std::string name(NameOf(i));
        if (KindOf(i) == ValueKind::PartySlot) {
            json[name] = Shown(record, i);
        } else {
            json[name] = save::FieldOf(record, save::kSaveValues[i]);
        }
    }
    return json.dump(2) + "\n";
}

// `loaded` must be the record Apply was given, since `changed` was worked out against it. A line
// reads "char-1: Hero -> ZoLD!".
std::string DryRunText(const save::SaveRecord& loaded, const Applied& applied) {
    std::string text;
    for (std::size_t i = 0; i < kValueCount; ++i)
        if (applied.changed[i])
            text.append(NameOf(i))
                .append(": ")
                .append(Shown(loaded, i))
                .append(" -> ")
                .append(Shown(applied.record, i))
                .append(1, '\n');
    return text;
}

}  // namespace values
