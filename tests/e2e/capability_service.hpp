// The route the README gives for TUN without root: a copy of kelvra_service holding
// CAP_NET_ADMIN as a file capability (setcap cap_net_admin+ep), run by an ordinary user
// ("nobody", through setpriv) that holds no capability of its own. The kernel treats
// such a start as a gain of rights: it drops the parent-death signal, and helper
// programs the service starts do not get the capability.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

namespace kelvra::e2e {

inline constexpr uid_t kNobody = 65534;

// Why the route cannot be taken here (not root, setcap or setpriv missing), or nothing.
std::optional<QString> capabilityRouteMissing();

// Copies the service program into `folder` and gives the copy the capability; the
// copy's path, or an empty text when the file system cannot hold file capabilities.
QString capabilityCopy(const QString& folder);

// The arguments that run `argv` as nobody with no capability but what the program's
// file grants.
QStringList asNobody(const QStringList& argv);

// Gives `path` and everything under it to nobody (a service running as nobody writes
// its socket, log and rule folder there).
bool giveToNobody(const QString& path);

// The capabilities a process holds in effect (CapEff of /proc/<pid>/status), and its
// real user.
std::optional<quint64> effectiveCapabilities(qint64 pid);
std::optional<uid_t> realUser(qint64 pid);

// Whether the process has ended: gone, or a zombie. Reaps it when it is a child of this
// process (the test makes itself the subreaper, so an orphaned service becomes one).
bool processEnded(qint64 pid);

}  // namespace kelvra::e2e
