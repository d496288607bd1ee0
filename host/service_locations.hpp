// Where the desktop program finds kelvra_service and where the service's socket lives.
//
//   KELVRA_SERVICE_PATH      the service program; default: kelvra_service beside this program
//   KELVRA_SERVICE_LAUNCHER  a program that starts the service with the rights TUN mode
//                            needs (for example one that runs it as root); it gets the
//                            service path and its arguments; default: none. The service
//                            watches this program's pid through the launcher as well
//   KELVRA_PIPE_PATH         the socket; default: kelvra/kelvra_service_pipe in the
//                            user's runtime folder ($XDG_RUNTIME_DIR)
#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace kelvra::host {

QString serviceProgramPath();

// The program to run and its arguments for a service that reads its documents from
// standard input and ends when this program does ("--stdin --watch-pid <this pid>",
// after the service path when a launcher runs it).
struct ServiceCommand {
  QString program;
  QStringList arguments;
};
ServiceCommand serviceCommand();

// The socket path. Without KELVRA_PIPE_PATH its folder is made (mode 0700) in the
// runtime folder; a folder that another user owns or that others may enter is refused.
std::expected<QString, QString> preparePipePath();

}  // namespace kelvra::host
