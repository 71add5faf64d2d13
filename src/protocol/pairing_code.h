#pragma once

// Rules for the pairing code, the one secret host and device share. A code is shown as three
// groups of four alphabet characters joined by "-" (14 characters); its normalized form is the
// 12 characters alone, which feed the key derivation and validation.

#include <cstdint>
#include <string>
#include <string_view>

namespace deskling::FerrowickProtocol {

// 32 characters: the capital letters without I and O, then the digits 2 to 9.
inline constexpr std::string_view codeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The alphabet entry for one 64-bit random draw: its top 5 bits, i.e. floor(draw * 32 / 2^64).
constexpr char codeCharacter(std::uint64_t draw) { return codeAlphabet[draw >> 59]; }

// A fresh code in display form, drawn from the kernel's CSPRNG (getrandom). Throws
// std::system_error when the kernel cannot supply random bytes: no weaker source is used.
std::string newCode();

// Upper-cases the text with the full Unicode mapping and drops every user-perceived character
// that is white space (Unicode White_Space) or "-". Nothing else is removed; invalid UTF-8
// becomes U+FFFD, which then fails validation.
std::string normalizedCode(std::string_view text);

// True when the normalized text is exactly 12 user-perceived characters, all from the alphabet.
bool validCode(std::string_view text);

}  // namespace deskling::FerrowickProtocol
