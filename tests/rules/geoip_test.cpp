/*
 * Tests country and AS number lookups in a GeoIP database file, and the rules built on them.
 * GeoIpReader opens the file and answers for single addresses; GeoIpRules takes ownership of a
 * reader and matches its country rules before its AS number rules. Until a reader is set, the
 * rules match nothing. The same object also answers whether an address is in China, which needs
 * both a reader and a country rule.
 */
#include "core/rules/geoip_rule.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/ip/address.hpp>

namespace kelvra {
namespace {

using boost::asio::ip::make_address;

// Built by tests/data/rules/make_test_geoip.pl; its header lists the networks.
const std::filesystem::path kTestDb = KELVRA_SOURCE_DIR "/tests/data/rules/test-geoip.mmdb";

TEST(GeoIpReader, ReadsCountryAndAsNumberFromOneFile) {
  auto reader = rules::GeoIpReader::open(kTestDb);
  ASSERT_TRUE(reader) << reader.error().text();
  const auto& db = **reader;
  EXPECT_EQ(db.country_code(make_address("192.0.2.7")), "cn");
  EXPECT_EQ(db.asn(make_address("192.0.2.7")), 4134u);
  EXPECT_EQ(db.country_code(make_address("198.51.100.1")), "us");
  EXPECT_EQ(db.country_code(make_address("2001:db8:cc::5")), "cn");
  // An IPv4-mapped IPv6 address gets the answer of the IPv4 address inside it.
  EXPECT_EQ(db.country_code(make_address("::ffff:192.0.2.7")), "cn");
  EXPECT_EQ(db.country_code(make_address("203.0.113.200")), std::nullopt);  // AS only
  EXPECT_EQ(db.asn(make_address("203.0.113.200")), 64500u);
  EXPECT_EQ(db.country_code(make_address("10.0.0.1")), std::nullopt);
  EXPECT_EQ(db.asn(make_address("10.0.0.1")), std::nullopt);
}

TEST(GeoIpReader, RefusesMissingAndDamagedFiles) {
  EXPECT_FALSE(rules::GeoIpReader::open("/nonexistent/geo.mmdb"));
  const auto junk = std::filesystem::temp_directory_path() / "kelvra-junk.mmdb";
  // The file exists and can be read, so this refusal comes from its content, unlike the missing
  // path above.
  std::ofstream(junk) << "not a database";
  EXPECT_FALSE(rules::GeoIpReader::open(junk));
  std::filesystem::remove(junk);
}

TEST(GeoIpRules, CountryFirstThenAsNumber) {
  rules::GeoIpRules rules;
  // One call takes both kinds of rule: the text CN is a country, digits are an AS number. The
  // upper-case code still matches the lower-case "cn" that the reader returns.
  rules.add("CN", rules::RulePolicy::Direct);
  rules.add("64500", rules::RulePolicy::Reject);
  rules.add("4134", rules::RulePolicy::Proxy);                      // CN matches first for these addresses
  EXPECT_EQ(rules.match(make_address("192.0.2.1")), std::nullopt);  // no database yet
  rules.set_reader(std::move(*rules::GeoIpReader::open(kTestDb)));
  EXPECT_EQ(rules.match(make_address("192.0.2.1")), rules::RulePolicy::Direct);
  // This address has an AS number but no country, so the country rules pass it by and the AS rule
  // decides.
  EXPECT_EQ(rules.match(make_address("203.0.113.200")), rules::RulePolicy::Reject);
  EXPECT_EQ(rules.match(make_address("198.51.100.1")), std::nullopt);
  EXPECT_EQ(rules.match(make_address("10.0.0.1")), std::nullopt);
}

TEST(GeoIpRules, CountryTestNeedsDatabaseAndACountryRule) {
  rules::GeoIpRules only_asn;
  only_asn.add("4134", rules::RulePolicy::Proxy);
  only_asn.set_reader(std::move(*rules::GeoIpReader::open(kTestDb)));
  // The database places this address in China, but with AS number rules alone the country test
  // stays off.
  EXPECT_FALSE(only_asn.is_cn_address(make_address("192.0.2.1")));

  rules::GeoIpRules with_country;
  // The country rule need not name China: a US rule is enough to switch the test on once a reader
  // is set.
  with_country.add("US", rules::RulePolicy::Proxy);
  EXPECT_FALSE(with_country.is_cn_address(make_address("192.0.2.1")));
  with_country.set_reader(std::move(*rules::GeoIpReader::open(kTestDb)));
  EXPECT_TRUE(with_country.is_cn_address(make_address("192.0.2.1")));
  EXPECT_TRUE(with_country.is_cn_address(make_address("2001:db8:cc::1")));
  EXPECT_FALSE(with_country.is_cn_address(make_address("198.51.100.1")));
  // An address without a known country does not count as Chinese.
  EXPECT_FALSE(with_country.is_cn_address(make_address("203.0.113.200")));
}

}  // namespace
}  // namespace kelvra
