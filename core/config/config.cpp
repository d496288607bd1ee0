/*
 * Turns the configuration text into a Config by describing each record as a table of members,
 * which the generic record reader follows from Config down into the nested records. The default
 * functions fill in members that the document leaves out. The order of a table's entries is part
 * of the format, because a record may also be written as an array of values in that order.
 */
#include "core/config/config.hpp"

#include "core/config/record_reader.hpp"

namespace kelvra::config {

// Used only when `acl` is absent as a whole. An `acl` that is present but lacks `manual_rule_name`
// leaves that field unset instead of taking the name given here.
Acl default_acl_config() {
  Acl acl;
  acl.main_rule_name = "default.conf";
  acl.manual_rule_name = "acl_manual.conf";
  acl.platform_rule_name = "acl_platform.conf";
  return acl;
}

LocalDns default_local_dns() { return LocalDns{"fake_dns", "223.5.5.5", "8.8.8.8"}; }

// Here `proxy_mode` is 1, whereas a `ctl` that is present without `proxy_mode` gets 0 from
// default_proxy_mode, so leaving out the record and leaving out the member are different settings.
ControlPanel default_control_panel() { return ControlPanel{true, false, 1}; }

namespace {
std::int8_t default_proxy_mode() { return 0; }
}  // namespace

// The shape of a nested record must stand above the shape that holds it, because the outer table
// instantiates the nested reader.
template <>
struct RecordShape<Log> {
  static constexpr std::string_view name = "Log";
  static constexpr std::array members = {required<&Log::level>("level"), required<&Log::output>("output")};
};

template <>
struct RecordShape<Acl> {
  static constexpr std::string_view name = "Acl";
  // Optional members may be missing from an object but not from an array, where they must be
  // written as null: `["main.conf"]` is refused with "invalid length 1, expected struct Acl with 6
  // elements".
  static constexpr std::array members = {
      required<&Acl::main_rule_name>("main_rule_name"),
      optional<&Acl::manual_rule_name>("manual_rule_name"),
      optional<&Acl::platform_rule_name>("platform_rule_name"),
      optional<&Acl::geoip_name>("geoip_name"),
      optional<&Acl::module>("module"),
      optional<&Acl::white_host>("white_host"),
  };
};

template <>
struct RecordShape<DnsPair> {
  static constexpr std::string_view name = "DnsPair";
  static constexpr std::array members = {required<&DnsPair::secure>("secure"), required<&DnsPair::bare>("bare")};
};

template <>
struct RecordShape<LocalDns> {
  static constexpr std::string_view name = "LocalDns";
  static constexpr std::array members = {required<&LocalDns::strategy>("strategy"),
                                         optional<&LocalDns::direct_dns>("direct_dns"),
                                         optional<&LocalDns::proxy_dns>("proxy_dns")};
};

template <>
struct RecordShape<Dns> {
  static constexpr std::string_view name = "Dns";
  // The default covers an absent `local_dns` only; an explicit null is refused as an invalid type,
  // unlike null for `setting`.
  static constexpr std::array members = {
      required<&Dns::platform>("platform"),
      optional<&Dns::setting>("setting"),
      with_default<&Dns::local_dns, default_local_dns>("local_dns"),
  };
};

template <>
struct RecordShape<ControlPanel> {
  static constexpr std::string_view name = "ControlPanel";
  static constexpr std::array members = {
      required<&ControlPanel::report_flow>("report_flow"),
      required<&ControlPanel::report_log>("report_log"),
      with_default<&ControlPanel::proxy_mode, default_proxy_mode>("proxy_mode"),
  };
};

template <>
struct RecordShape<Config> {
  static constexpr std::string_view name = "Config";
  // In array form only `ctl` can be left off, since the required `dns` follows `acl`.
  static constexpr std::array members = {
      required<&Config::log>("log"),
      with_default<&Config::acl, default_acl_config>("acl"),
      required<&Config::dns>("dns"),
      with_default<&Config::ctl, default_control_panel>("ctl"),
  };
};

Result<Config> read_config(std::string_view text) { return read_document<Config>(text); }

}  // namespace kelvra::config
