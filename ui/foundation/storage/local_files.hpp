// The root folder R of the files the interface keeps for the service and itself:
// R/acl (the rule files the service reads) and R/conf (the site-settings cache).
// R is the application's data folder. Every file is written to a temporary file and
// renamed into place (owned_file.hpp), so the service never reads a half-written rule
// file and no file is written through a symbolic link.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

#include "ui/foundation/storage/owned_file.hpp"

namespace kelvra::ui {

class HostServices;

class LocalFiles {
 public:
  // The packaged rule files, installed into R/acl when missing, in this order.
  static constexpr const char* kRuleFiles[] = {"acl_default.conf", "acl_manual.conf", "acl_auto_white.conf",
                                               "geoip-cn-private.mmdb"};
  static constexpr char kManualRules[] = "acl_manual.conf";

  explicit LocalFiles(QString root) : root_(std::move(root)) {}
  // The first folder the host offers: its data folder, else its fallbacks.
  static std::expected<LocalFiles, FileError> fromHost(const HostServices& host);

  // R, without a trailing separator.
  const QString& rootPath() const { return root_; }
  // R + "/acl/", created when missing.
  QString ruleDir() const;

  // Creates the missing files of R/acl: acl_manual.conf with "[Rule]", the others
  // copied from the packaged assets. Existing files are never touched.
  std::expected<void, FileError> installRuleFiles() const;
  // Writes the packaged asset's bytes to `path`.
  static std::expected<void, FileError> copyAssetFile(const QString& assetPath, const QString& path);
  // The rule lines of acl_manual.conf (lines of exactly three comma-separated fields).
  QStringList readManualRules() const;

 private:
  QString root_;
};

}  // namespace kelvra::ui
