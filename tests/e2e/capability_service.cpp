/*
 * Prepares a program to run as nobody with one file capability, and reads /proc to tell what a
 * running process holds. The folder is handed to nobody before the copy is made, because a change
 * of owner clears a file's capability. The /proc readers give no value, rather than a default,
 * when a field is missing or is not a number.
 */
#include "tests/e2e/capability_service.hpp"

#include "tests/support/peer_process.hpp"

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace kelvra::e2e {

namespace {

QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colon is part of the match, so a longer field name with the same start is not taken.
// "Uid:\t65534\t65534" gives "65534\t65534".
std::optional<QByteArray> statusField(qint64 pid, const QByteArray& name) {
  for (const QByteArray& line : readWhole(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
    if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed();
  return std::nullopt;
}

}  // namespace

std::optional<QString> capabilityRouteMissing() {
  if (::geteuid() != 0) return QStringLiteral("needs root to hand out a file capability");
  for (const char* program : {"setcap", "setpriv"})
    if (!kelvra::test::have_program(program)) return QStringLiteral("setcap and setpriv are needed");
  return std::nullopt;
}

QString capabilityCopy(const QString& folder) {
  const QString copy = QDir(folder).filePath(QStringLiteral("kelvra_service"));
  // QFile::copy does not overwrite, so a copy left from an earlier call has to go first.
  QFile::remove(copy);
  if (!QFile::copy(QStringLiteral(KELVRA_SERVICE_PROGRAM), copy)) return {};
  // Others need read and execute, since nobody does not own this copy.
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  const auto set = kelvra::test::run_program({"setcap", "cap_net_admin+ep", copy.toStdString()});
  return set.status == 0 ? copy : QString();
}

QStringList asNobody(const QStringList& argv) {
  return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kNobody),
                     QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"),
                     QStringLiteral("--inh-caps=-all")} +
         argv;
}

bool giveToNobody(const QString& path) {
  std::error_code error;
  const std::filesystem::path root(path.toStdString());
  if (::chown(root.c_str(), kNobody, kNobody) != 0) return false;
  // lchown changes a link itself and not its target. A failed step sets error and ends the loop,
  // which the last line reports.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) return false;
  return !error;
}

std::optional<quint64> effectiveCapabilities(qint64 pid) {
  const auto field = statusField(pid, "CapEff");
  bool ok = false;
  // The field is hexadecimal without a prefix: "0000000000001000" gives 4096, bit 12 alone.
  const quint64 value = field ? field->toULongLong(&ok, 16) : 0;
  return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<uid_t> realUser(qint64 pid) {
  const auto field = statusField(pid, "Uid");
  if (!field) return std::nullopt;
  bool ok = false;
  const uint uid = field->split('\t').value(0).toUInt(&ok);
  return ok ? std::optional<uid_t>(uid) : std::nullopt;
}

bool processEnded(qint64 pid) {
  int status = 0;
  if (::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == pid) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
  // A zombie still answers signal 0, so its state letter decides. The name in parentheses may
  // itself hold ")", so the last one is sought: "42 (a) b) Z 1" gives "Z". No ")" means the entry
  // vanished after the signal check.
  const QByteArray stat = readWhole(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close < 0 || stat.mid(close + 2, 1) == "Z";
}

}  // namespace kelvra::e2e
