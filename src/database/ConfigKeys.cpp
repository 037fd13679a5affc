// The configuration keys: every key of the settings table is read with its own type
// and checked by its load rule, and written back from its field.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "database/ConfigStore.h"
#include "foundation/SettingsKeys.h"

namespace {

enum class LoadRule {
    None,
    NotRead,    // only ever written
    IgnoreZero, // a stored 0 leaves the field alone
    AcceptUpTo, // a value above the limit leaves the field alone
    ClampTo,    // a value above the limit becomes the limit
};

struct KeyLoadRule {
    std::string_view key;
    LoadRule rule;
    uint64_t limit;
};

// Values are compared as unsigned, so a negative number counts as too large.
constexpr KeyLoadRule kLoadRules[] = {
    {"EmulationSpeedPercent", LoadRule::IgnoreZero, 0},
    {"PlaySelection", LoadRule::AcceptUpTo, 1},
    {"PlayMode", LoadRule::AcceptUpTo, 1},
    {"ImportedFromLS1", LoadRule::NotRead, 0},
    {"AutorunSnippetNum", LoadRule::ClampTo, 10},
    {"LastSnippetViewed", LoadRule::ClampTo, 9},
    {"IF1Microdrives", LoadRule::AcceptUpTo, 8},
};

KeyLoadRule RuleFor(std::string_view key)
{
    const auto* found = std::find_if(std::begin(kLoadRules), std::end(kLoadRules),
                                     [key](const KeyLoadRule& rule) { return rule.key == key; });
    return found == std::end(kLoadRules) ? KeyLoadRule{key, LoadRule::None, 0} : *found;
}

// The value a field takes after its rule, or nothing when the rule rejects it.
std::optional<uint64_t> ApplyRule(const KeyLoadRule& rule, uint64_t value)
{
    switch (rule.rule) {
    case LoadRule::IgnoreZero:
        if (value == 0) return std::nullopt;
        break;
    case LoadRule::AcceptUpTo:
        if (value > rule.limit) return std::nullopt;
        break;
    case LoadRule::ClampTo:
        return std::min(value, rule.limit);
    case LoadRule::None:
    case LoadRule::NotRead:
        break;
    }
    return value;
}

template <class Field>
void LoadField(ConfigStore& store, const KeyLoadRule& rule, const Field& field, Settings& settings)
{
    using Member = std::remove_reference_t<decltype(settings.*field.member)>;
    auto& member = settings.*field.member;
    if constexpr (std::is_same_v<Member, int16_t>) {
        // Stored as an unsigned 16-bit number; the field keeps the same bits.
        uint16_t value = 0;
        if (store.GetValue(rule.key, value)) member = static_cast<int16_t>(value);
    } else if constexpr (std::is_same_v<Member, int64_t>) {
        // Read through a 32-bit integer and sign-extended.
        int32_t value = 0;
        if (store.GetValue(rule.key, value)) member = value;
    } else if constexpr (std::is_same_v<Member, int32_t>) {
        int32_t value = 0;
        if (!store.GetValue(rule.key, value)) return;
        if (auto accepted = ApplyRule(rule, static_cast<uint32_t>(value))) {
            member = static_cast<int32_t>(static_cast<uint32_t>(*accepted));
        }
    } else if constexpr (std::is_same_v<Member, uint64_t>) {
        uint64_t value = 0;
        if (!store.GetValue(rule.key, value)) return;
        if (auto accepted = ApplyRule(rule, value)) member = *accepted;
    } else {
        Member value{};
        if (store.GetValue(rule.key, value)) member = std::move(value);
    }
}

template <class Field>
void SaveField(ConfigStore& store, std::string_view key, const Field& field, const Settings& settings)
{
    const auto& member = settings.*field.member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, int16_t>) {
        store.SetValue(key, static_cast<uint16_t>(member));
    } else {
        store.SetValue(key, member);
    }
}

} // namespace

void ConfigStore::LoadKeys()
{
    m_settings->keysTooLongToRead.clear();
    for (const SettingKey& key : SettingKeys()) {
        const KeyLoadRule rule = RuleFor(key.name);
        if (rule.rule == LoadRule::NotRead) continue;
        std::visit([&](const auto& field) { LoadField(*this, rule, field, *m_settings); }, key.field);
        if (m_settings->keysTooLongToRead.count(key.name) != 0) ApplyDefault(key, *m_settings);
    }
}

void ConfigStore::SaveKeys()
{
    for (const SettingKey& key : SettingKeys()) {
        if (KeepsTooLongValue(key)) continue;
        std::visit([&](const auto& field) { SaveField(*this, key.name, field, *m_settings); }, key.field);
        // The setting changed, and its value replaces the one too long.
        if (m_settings->keysTooLongToRead.count(key.name) != 0 && m_existingRows == KeyedRows::Existing::Update) {
            AfterCommit([settings = m_settings, name = std::string(key.name)] { settings->keysTooLongToRead.erase(name); });
        }
    }
}

bool ConfigStore::KeepsTooLongValue(const SettingKey& key) const
{
    if (m_settings->keysTooLongToRead.count(key.name) == 0) return false;
    return std::visit([this](const auto& field) { return m_settings->*field.member == field.defaultValue; },
                      key.field);
}
