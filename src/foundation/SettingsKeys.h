#pragma once
// The configuration keys: for each key its name, the Settings field it fills and the
// field's default. One table serves both the defaults of the record and the store,
// which walks it in this order to load and save every key.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/Settings.h"

// One key's field and default. Texts default to a view, since the table is constant.
template <typename T, typename Default = T>
struct SettingField {
    T Settings::*member;
    Default defaultValue;

    bool operator==(const SettingField&) const = default;
};

// The field types the keys use; the alternative held tells the key's type.
using SettingFieldVariant = std::variant<SettingField<bool>, SettingField<int16_t>, SettingField<int32_t>,
                                         SettingField<int64_t>, SettingField<uint64_t>, SettingField<double>,
                                         SettingField<std::string, std::string_view>,
                                         SettingField<std::wstring, std::wstring_view>>;

struct SettingKey {
    std::string_view name;
    SettingFieldVariant field;
};

// Every configuration key, in the order the store reads and writes them.
std::span<const SettingKey> SettingKeys();

// Sets the key's field in `settings` to its default.
void ApplyDefault(const SettingKey& key, Settings& settings);
