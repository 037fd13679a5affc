#pragma once
// Flag combinations indexed by a result byte, built at compile time so that the
// instructions only look them up.
#include <array>
#include <cstdint>

namespace zude80::flags {

inline constexpr uint8_t S = 0x80;
inline constexpr uint8_t Z = 0x40;
inline constexpr uint8_t F5 = 0x20;
inline constexpr uint8_t H = 0x10;
inline constexpr uint8_t F3 = 0x08;
inline constexpr uint8_t PV = 0x04;
inline constexpr uint8_t N = 0x02;
inline constexpr uint8_t C = 0x01;
inline constexpr uint8_t F53 = F5 | F3;

using Table = std::array<uint8_t, 256>;

namespace detail {

constexpr bool EvenParity(uint32_t value)
{
    uint32_t bits = 0;
    for (; value != 0; value >>= 1) {
        bits += value & 1;
    }
    return (bits & 1) == 0;
}

template <typename Rule>
constexpr Table Build(Rule rule)
{
    Table table{};
    for (uint32_t value = 0; value < 256; ++value) {
        table[value] = rule(static_cast<uint8_t>(value));
    }
    return table;
}

constexpr uint8_t SignZero(uint8_t x) { return static_cast<uint8_t>((x & S) | (x == 0 ? Z : 0)); }
constexpr uint8_t SignZero53(uint8_t x) { return static_cast<uint8_t>(SignZero(x) | (x & F53)); }
constexpr uint8_t Parity(uint8_t x) { return EvenParity(x) ? PV : 0; }

} // namespace detail

// S and Z of x.
inline constexpr Table kSZ = detail::Build(detail::SignZero);
// S, Z and bits 5 and 3 of x.
inline constexpr Table kSZ53 = detail::Build(detail::SignZero53);
// S, Z, bits 5 and 3, and P/V set when x has an even number of set bits.
inline constexpr Table kSZ53P =
    detail::Build([](uint8_t x) { return static_cast<uint8_t>(detail::SignZero53(x) | detail::Parity(x)); });
// P/V alone, set for an even number of set bits.
inline constexpr Table kParity = detail::Build(detail::Parity);
// INC's flags by result (C excluded): half carry when the low nibble wrapped to 0,
// overflow when 0x7F became 0x80.
inline constexpr Table kInc = detail::Build([](uint8_t x) {
    return static_cast<uint8_t>(detail::SignZero53(x) | ((x & 0x0F) == 0 ? H : 0) | (x == 0x80 ? PV : 0));
});
// DEC's flags by result (C excluded): half borrow when the low nibble wrapped to 0x0F,
// overflow when 0x80 became 0x7F.
inline constexpr Table kDec = detail::Build([](uint8_t x) {
    return static_cast<uint8_t>(detail::SignZero53(x) | ((x & 0x0F) == 0x0F ? H : 0) | (x == 0x7F ? PV : 0) | N);
});

} // namespace zude80::flags
