#include "host/service_process.hpp"

#include "host/service_locations.hpp"

#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <linux/capability.h>

namespace kelvra::host {

std::expected<QByteArray, QString> serviceStandardInput(const QString& environment, const QString& configuration) {
  if (environment.contains(QLatin1Char('\n')) || environment.contains(QLatin1Char('\r')))
    return std::unexpected(QStringLiteral("the environment document spans several lines"));
  return environment.toUtf8() + '\n' + configuration.toUtf8();
}

ServiceProcess::ServiceProcess(QObject* parent) : QObject(parent) {
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  // Should this program die without stopping it, the service goes too (its routes and
  // DNS are then restored by its own SIGTERM handling). The kernel drops this signal for
  // a service with file capabilities or behind a set-user-ID launcher; the service's own
  // watch on this program (--watch-pid) covers those routes.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(&process_, &QProcess::started, this, [this] {
    process_.write(standard_input_);
    process_.closeWriteChannel();
    standard_input_.fill('\0');
    standard_input_.clear();
    emit started();
  });
  // Queued: whoever hears exited() may delete this object, and QProcess still works on
  // itself after it has emitted these signals.
  connect(&process_, &QProcess::finished, this, &ServiceProcess::exited, Qt::QueuedConnection);
  connect(
      &process_, &QProcess::errorOccurred, this,
      [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) emit exited();
      },
      Qt::QueuedConnection);
}

ServiceProcess::~ServiceProcess() {
  process_.disconnect();  // no callbacks into an object being destroyed
  stopAndWait(std::chrono::seconds(5));
}

void ServiceProcess::start(const QByteArray& standard_input, const QString& pipe_path) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KELVRA_PIPE_PATH"), pipe_path);
  // Root is always served; besides it only this user, whatever the caller's settings say.
  environment.insert(QStringLiteral("KELVRA_PIPE_ALLOW_UIDS"), QString::number(::getuid()));
  environment.remove(QStringLiteral("KELVRA_PIPE_ALLOW_GROUP"));
  process_.setProcessEnvironment(environment);
  const ServiceCommand command = serviceCommand();
  process_.setProgram(command.program);
  process_.setArguments(command.arguments);
  standard_input_ = standard_input;
  process_.start(QIODevice::ReadWrite);
}

void ServiceProcess::stop(std::chrono::milliseconds limit, std::function<void()> done) {
  if (!running()) {
    if (done) QTimer::singleShot(0, this, std::move(done));
    return;
  }
  auto* killer = new QTimer(this);
  killer->setSingleShot(true);
  connect(killer, &QTimer::timeout, this, [this] { process_.kill(); });
  auto finished = std::make_shared<QMetaObject::Connection>();
  *finished = connect(&process_, &QProcess::finished, this, [killer, finished, done = std::move(done)] {
    QObject::disconnect(*finished);
    killer->deleteLater();
    if (done) done();
  });
  process_.terminate();
  killer->start(limit);
}

void ServiceProcess::stopAndWait(std::chrono::milliseconds limit) {
  if (!running()) return;
  process_.terminate();
  if (!process_.waitForFinished(static_cast<int>(limit.count()))) {
    process_.kill();
    process_.waitForFinished(-1);
  }
}

bool ServiceProcess::mayAdministerNetwork() const {
  if (!running()) return false;
  QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
  if (!status.open(QIODevice::ReadOnly)) return false;
  // A /proc file reports size 0 (so atEnd() holds at once): read it to its end instead.
  for (const QByteArray& raw : status.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith("CapEff:")) continue;
    bool ok = false;
    const qulonglong capabilities = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (capabilities & (1ULL << CAP_NET_ADMIN)) != 0;
  }
  return false;
}

}  // namespace kelvra::host
