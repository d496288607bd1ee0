/*
 * Supplies the built-in site settings and converts settings to and from JSON. SiteSettings::read
 * hands each nested object to its own small reader and folds that reader's failure into the outer
 * one, so a single bad field rejects the whole document. toJson writes a form that read accepts.
 */
#include "ui/foundation/api/site_settings.hpp"

namespace kelvra::ui {

DnsPair builtInDnsPair() {
  return {QStringLiteral("doh://223.5.5.5:443#dns.alidns.com"), QStringLiteral("180.76.76.76")};
}

SiteSettings defaultSiteSettings() {
  SiteSettings settings;
  // Only the contact details are set here; the other parts keep their member defaults.
  settings.sys = {QStringLiteral("support@kelvra.app"), QStringLiteral("@kelvra_support"),
                  QStringLiteral("https://www.kelvra.app")};
  return settings;
}

namespace {

ReadResult<ContactInfo> readContact(const nlohmann::json& value) {
  JsonFields f(value);
  ContactInfo c;
  c.email = f.text("email");
  c.telegram = f.text("telegram");
  c.webSide = f.text("web_side");
  return f.finish(c);
}

// All three switches are required once the object is present: a "control" without "ios_pay" fails
// instead of reading as false.
ReadResult<SiteControl> readControl(const nlohmann::json& value) {
  JsonFields f(value);
  SiteControl c;
  c.specialNodeNullNotice = f.boolean("special_node_null_notice");
  c.iosPay = f.boolean("ios_pay");
  c.riskNotify = f.boolean("risk_notify");
  return f.finish(c);
}

ReadResult<VersionInfo> readVersion(const nlohmann::json& value) {
  JsonFields f(value);
  VersionInfo v;
  v.os = f.text("os");
  v.version = f.text("version");
  v.note = f.text("note");
  v.url = f.text("url");
  v.md5 = f.text("md5");
  return f.finish(v);
}

ReadResult<RuleFileInfo> readRuleFile(const nlohmann::json& value) {
  JsonFields f(value);
  RuleFileInfo r;
  r.url = f.text("url");
  r.md5 = f.text("md5");
  return f.finish(r);
}

ReadResult<DnsPair> readDns(const nlohmann::json& value) {
  JsonFields f(value);
  DnsPair d;
  d.secure = f.text("secure");
  d.bare = f.text("bare");
  return f.finish(d);
}

}  // namespace

ReadResult<SiteSettings> SiteSettings::read(const nlohmann::json& value) {
  JsonFields f(value);
  SiteSettings s;
  // The one required part: record() fails when "sys" is absent or null.
  s.sys = f.record<ContactInfo>("sys", readContact);
  // The optional parts are tested first because record() would fail on an absent one. When
  // skipped, the part keeps its default; when present, take() passes on a nested failure.
  if (f.has("control")) s.control = f.take(readControl(f.member("control")));
  if (f.has("version")) s.version = f.take(readVersion(f.member("version")));
  // Absent or null gives an empty list, but one entry that is not a text fails the settings.
  s.backup = f.list<QString>("backup", readText);
  if (f.has("acl")) s.acl = f.take(readRuleFile(f.member("acl")));
  if (f.has("dns")) s.dns = f.take(readDns(f.member("dns")));
  return f.finish(s);
}

nlohmann::ordered_json SiteSettings::toJson() const {
  nlohmann::ordered_json out;
  // A braced list of two-element pairs that start with a string becomes a JSON object, not an
  // array.
  out["sys"] = {{"email", toUtf8(sys.email)}, {"telegram", toUtf8(sys.telegram)}, {"web_side", toUtf8(sys.webSide)}};
  out["control"] = {{"special_node_null_notice", control.specialNodeNullNotice},
                    {"ios_pay", control.iosPay},
                    {"risk_notify", control.riskNotify}};
  if (version)
    out["version"] = {{"os", toUtf8(version->os)},
                      {"version", toUtf8(version->version)},
                      {"note", toUtf8(version->note)},
                      {"url", toUtf8(version->url)},
                      {"md5", toUtf8(version->md5)}};
  else out["version"] = nullptr;
  // Created up front, since the loop alone would leave the key out when there are no hosts.
  out["backup"] = nlohmann::ordered_json::array();
  for (const auto& host : backup) out["backup"].push_back(toUtf8(host));
  out["acl"] = {{"url", toUtf8(acl.url)}, {"md5", toUtf8(acl.md5)}};
  out["dns"] = {{"secure", toUtf8(dns.secure)}, {"bare", toUtf8(dns.bare)}};
  return out;
}

}  // namespace kelvra::ui
