#include "core/rules/geoip_reader.hpp"

#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

GeoIpReader::GeoIpReader(std::unique_ptr<MMDB_s> db) : db_(std::move(db)) {}

GeoIpReader::~GeoIpReader() { MMDB_close(db_.get()); }

Result<std::unique_ptr<GeoIpReader>> GeoIpReader::open(const std::filesystem::path& path) {
  auto db = std::make_unique<MMDB_s>();
  // A failed open releases whatever it had set up itself.
  const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, db.get());
  if (status != MMDB_SUCCESS) return fail(io_error(IoErrorKind::InvalidData, MMDB_strerror(status)));
  return std::unique_ptr<GeoIpReader>(new GeoIpReader(std::move(db)));
}

namespace {

// The record of `address`, or nothing on a miss or any lookup error.
std::optional<MMDB_entry_s> find_record(const MMDB_s* db, const boost::asio::ip::address& address) {
  sockaddr_storage storage{};
  if (address.is_v4()) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    const auto bytes = address.to_v4().to_bytes();
    std::memcpy(&in->sin_addr, bytes.data(), bytes.size());
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    const auto bytes = address.to_v6().to_bytes();
    std::memcpy(&in6->sin6_addr, bytes.data(), bytes.size());
  }
  int mmdb_error = MMDB_SUCCESS;
  MMDB_lookup_result_s result = MMDB_lookup_sockaddr(db, reinterpret_cast<const sockaddr*>(&storage), &mmdb_error);
  if (mmdb_error != MMDB_SUCCESS || !result.found_entry) return std::nullopt;
  return result.entry;
}

}  // namespace

std::optional<std::string> GeoIpReader::country_code(const boost::asio::ip::address& address) const {
  auto entry = find_record(db_.get(), address);
  if (!entry) return std::nullopt;
  MMDB_entry_data_s data{};
  if (MMDB_get_value(&*entry, &data, "country", "iso_code", nullptr) != MMDB_SUCCESS || !data.has_data ||
      data.type != MMDB_DATA_TYPE_UTF8_STRING)
    return std::nullopt;
  return lower_ascii(std::string_view(data.utf8_string, data.data_size));
}

std::optional<std::uint32_t> GeoIpReader::asn(const boost::asio::ip::address& address) const {
  auto entry = find_record(db_.get(), address);
  if (!entry) return std::nullopt;
  MMDB_entry_data_s data{};
  if (MMDB_get_value(&*entry, &data, "autonomous_system_number", nullptr) != MMDB_SUCCESS || !data.has_data)
    return std::nullopt;
  switch (data.type) {
    case MMDB_DATA_TYPE_UINT16: return data.uint16;
    case MMDB_DATA_TYPE_UINT32: return data.uint32;
    default: return std::nullopt;
  }
}

}  // namespace kelvra::rules
