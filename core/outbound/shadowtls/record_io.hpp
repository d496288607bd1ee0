// Record framing shared by the shadow-tls streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"

namespace kelvra::shadowtls {

inline constexpr std::uint8_t kApplicationData = 23;
inline constexpr std::uint8_t kServerHello = 2;
inline constexpr std::uint8_t kHandshake = 22;
// The record version of the data records both versions write.
inline constexpr std::array<std::uint8_t, 2> kDataRecordVersion{3, 3};
// The data bytes one record carries at most, as in real TLS; a longer write is
// split over several write calls.
inline constexpr std::size_t kMaxRecordData = 16384;

struct RecordHead {
  std::uint8_t type = 0;
  std::array<std::uint8_t, 2> version{};
  std::uint16_t length = 0;
};

// "unexpected eof" (end-of-stream kind): the stream ended where a record was due.
Error unexpected_eof();
// "failed to write whole data" (write-zero kind).
Error write_zero();

// Reads one whole record (head, then `length` body bytes into `body`); an end of
// stream anywhere gives unexpected_eof().
boost::asio::awaitable<Result<RecordHead>> read_record(AsyncStream& stream, std::vector<std::uint8_t>& body);

// Puts one record as on the wire into `wire` (replacing what it held): the head, with
// the length of `prefix` and `body` together, then `prefix`, then `body`.
void put_record(std::vector<std::uint8_t>& wire, std::uint8_t type, std::span<const std::uint8_t, 2> version,
                std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> body);

// Copies into `to` as much as it takes of `from` past its first `taken` bytes, and
// counts the copied bytes into `taken`; how many were copied.
std::size_t copy_out(std::span<const std::uint8_t> from, std::size_t& taken, std::span<std::uint8_t> to);

// Writes all of `bytes`; a layer that takes nothing gives write_zero().
boost::asio::awaitable<Status> write_record(AsyncStream& stream, std::span<const std::uint8_t> bytes);

}  // namespace kelvra::shadowtls
