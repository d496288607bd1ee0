// Loading the rule set of an engine context from the rule folder.
//
// The rule folder is "<root>/acl", module files lie in its sub-folder "module". Files are read
// in this order, all into one set: the manual file, the platform file, each module in list
// order, and the main file last. So for DOMAIN and DOMAIN-SUFFIX keys (first one wins) the
// earliest file decides, for IP-CIDR, GEOIP and IP-ASN keys (last one wins) the latest.
//
// The names come from the configuration document, which the root service must not trust with
// paths: only plain file names are used (no absolute names, no path separators, not "." or
// ".."). A refused name counts as a file that cannot be opened.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/common/error.hpp"
#include "core/config/config.hpp"
#include "core/rules/rule_set.hpp"

namespace kelvra::rules {

// Missing optional files, an unusable GeoIP database and unusable white hosts are skipped
// silently. A main file that cannot be opened fails with the `LoadAclRule` engine error
// "load acl rule file failed:load main rule failed!".
Result<std::shared_ptr<RuleSet>> load_rule_set(const config::Acl& acl, const std::filesystem::path& root);

// True for a name that stays inside the folder it is joined to.
bool is_plain_file_name(std::string_view name);

}  // namespace kelvra::rules
