// DNS wire format (RFC 1035): decoding with loop-proof name decompression,
// encoding with name compression, and the id patch of raw pass-through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/error.hpp"
#include "core/dns/message.hpp"

namespace kelvra::dns {

// Reads one whole message. Bytes after the last record are ignored. Any
// malformed input gives a Decode error; nothing is read outside `wire`.
Result<Message> decode_message(std::span<const std::uint8_t> wire);

// Writes the message, compressing repeated names. Fails with an Encode error when
// a field cannot be represented (a section over 65535 entries, data over 65535
// bytes, a character-string over 255 bytes, a message over 65535 bytes).
Result<std::vector<std::uint8_t>> encode_message(const Message& message);
// The same into `out` (emptied first), reusing its storage; on failure `out` holds no message.
Status encode_message_into(const Message& message, std::vector<std::uint8_t>& out);

// Raw pass-through: the id of a message in wire form, and a change of only those
// two bytes. Both refuse input shorter than a header.
std::optional<std::uint16_t> read_message_id(std::span<const std::uint8_t> wire);
bool patch_message_id(std::span<std::uint8_t> wire, std::uint16_t id);

}  // namespace kelvra::dns
