// A read-only GeoIP database in the MaxMind DB format, mapped into memory.
//
// One file serves both questions the rules ask: the country of an address (GeoIP2 Country
// record: country.iso_code) and its autonomous system (GeoIP2 ASN record:
// autonomous_system_number). Lookups never fail loudly: an address outside the database, a
// damaged search tree or a record that does not decode all read as "nothing known".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"

struct MMDB_s;

namespace kelvra::rules {

class GeoIpReader {
 public:
  // Maps the file and checks its metadata. The error text is the database library's, e.g.
  // "Could not find MaxMind DB metadata in file.".
  static Result<std::unique_ptr<GeoIpReader>> open(const std::filesystem::path& path);

  ~GeoIpReader();
  GeoIpReader(const GeoIpReader&) = delete;
  GeoIpReader& operator=(const GeoIpReader&) = delete;

  // The country's ISO code, lower-cased.
  std::optional<std::string> country_code(const boost::asio::ip::address& address) const;
  std::optional<std::uint32_t> asn(const boost::asio::ip::address& address) const;

 private:
  explicit GeoIpReader(std::unique_ptr<MMDB_s> db);
  std::unique_ptr<MMDB_s> db_;
};

}  // namespace kelvra::rules
