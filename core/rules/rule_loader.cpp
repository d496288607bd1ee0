#include "core/rules/rule_loader.hpp"

#include <array>
#include <fstream>

#include "core/common/error_kinds.hpp"
#include "core/rules/rule_file.hpp"

namespace kelvra::rules {

namespace {

constexpr std::size_t kReadBufferSize = 8192;

// Reads one rule file into `tables`; false when it cannot be opened.
bool read_rule_file(RuleTables& tables, const std::filesystem::path& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return false;
  std::array<char, kReadBufferSize> buffer;
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
  in.open(folder / name, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  load_rule_file(tables, in);
  return true;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::shared_ptr<RuleSet>> load_rule_set(const config::Acl& acl, const std::filesystem::path& root) {
  const auto folder = root / "acl";
  const auto module_folder = folder / "module";

  RuleTables tables;
  if (acl.geoip_name) tables.geoip.emplace();

  if (acl.manual_rule_name) read_rule_file(tables, folder, *acl.manual_rule_name);
  if (acl.platform_rule_name) read_rule_file(tables, folder, *acl.platform_rule_name);
  if (acl.module)
    for (const auto& name : *acl.module) read_rule_file(tables, module_folder, name);
  if (!read_rule_file(tables, folder, acl.main_rule_name))
    return fail(make_error(EngineErrorKind::LoadAclRule, "load main rule failed!"));

  if (acl.geoip_name && is_plain_file_name(*acl.geoip_name)) {
    if (auto reader = GeoIpReader::open(folder / *acl.geoip_name)) tables.geoip->set_reader(std::move(*reader));
  }

  std::optional<WhiteHosts> white_hosts;
  if (acl.white_host) white_hosts.emplace(*acl.white_host);

  return std::make_shared<RuleSet>(std::move(tables), std::move(white_hosts));
}

}  // namespace kelvra::rules
