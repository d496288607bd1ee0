// TEMPORARY stand-in until the shared body cipher is merged; deleted then.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>
namespace kelvra {
std::string encrypt_text(std::string_view text);
std::expected<std::string, std::int32_t> decrypt_text(std::string_view text);
std::expected<std::vector<std::uint8_t>, std::int32_t> standin_base64_decode(std::string_view text);
}  // namespace kelvra
