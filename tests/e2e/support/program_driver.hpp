// Drives the real desktop program inside a test process: host::DesktopProgram (its real
// bridge and a real kelvra_service child) against loopback peers the driver starts:
//   - the test account service (in process, HTTPS with the test PKI) serving the demo
//     account, whose shared line points at the local ss-server and whose site settings
//     ask for the user guide ("risk_notify") and name local name servers only;
//   - an ss-server on a free loopback port, whose name server (dnsmasq) answers
//     kelvra.test with 127.0.0.1 and nothing else;
//   - an HTTP origin on a free loopback port: "/2mb" answers 2 MiB, anything else a
//     short page "kelvra-origin".
// The program's KELVRA_* settings (docs/settings.md), HOME and the XDG folders are set in
// this process's environment, in a fresh temporary folder per driver. The QApplication
// must exist before the driver (a QtTest main makes it).
//
// Typical use in a QtTest slot:
//   ProgramDriver driver;                       // or ProgramDriver(ProgramOptions{.language = "zh"})
//   if (!driver.problem().isEmpty()) QSKIP(qPrintable(driver.problem()));
//   QVERIFY(driver.start());
//   QVERIFY(driver.click("chooserLogin"));
//   QVERIFY(driver.type("loginEmail", driver.demoEmail()));
//   QVERIFY(driver.waitFor([&] { return driver.status() == ui::KelvraStatus::Connected; }, 6s));
//   driver.saveWindow("05-connected");          // in a gallery run: build/screens/gallery/05-connected.<en|zh>.png
//   driver.quit();                              // the service stops with the program
#pragma once

#include "host/desktop_program.hpp"
#include "tests/support/account_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/foundation/bridge/connection_state.hpp"

#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvra::test {
class ChildProcess;
}

namespace kelvra::e2e {

using namespace std::chrono_literals;

struct ProgramOptions {
  // The program's language, "en" or "zh" (KELVRA_LANG, and the interface's language in this process).
  QString language = QStringLiteral("en");
  // Further shared lines after the local one ("Demo line 2", ...), as server links.
  std::vector<std::string> extraLinks;
  // The demo site settings' "risk_notify" (the user guide shows on the first home).
  bool riskNotify = true;
};

class ProgramDriver {
 public:
  explicit ProgramDriver(ProgramOptions options = {});
  ~ProgramDriver();
  ProgramDriver(const ProgramDriver&) = delete;
  ProgramDriver& operator=(const ProgramDriver&) = delete;

  // Why the driver cannot run here (a missing program such as ss-server or curl, a peer
  // that did not start, the engine's ports taken); empty when it can.
  QString problem() const { return problem_; }

  // Hosts the program and waits until its window is shown.
  bool start(std::chrono::milliseconds limit = 30s);
  // Closes the interface and stops the service (as quitting the program does).
  void quit();
  bool running() const { return program_ != nullptr; }
  host::DesktopProgram& program() { return *program_; }
  ui::KelvraApp* app() const;
  // The window, or null before start.
  QWidget* window() const;

  // The first visible widget called `objectName` in any top-level window (dialogs
  // included), waiting up to `limit`; null when none appeared.
  QWidget* find(const QString& objectName, std::chrono::milliseconds limit = 10s) const;
  template <class T>
  T* findAs(const QString& objectName, std::chrono::milliseconds limit = 10s) const {
    return qobject_cast<T*>(find(objectName, limit));
  }
  // Whether a visible widget called `objectName` exists now.
  bool visible(const QString& objectName) const;
  // Finds the widget (waiting up to `limit` for it to be visible and enabled) and
  // clicks its centre with the left mouse button.
  bool click(const QString& objectName, std::chrono::milliseconds limit = 10s);
  bool click(QWidget* widget);
  // The lines list's row of the line `tag` (waiting up to `limit` for a visible list
  // that shows it): whether it is listed, its bandwidth-and-delay text as shown, and a
  // click on it (scrolled into sight first). `listedLines` counts the lines shown.
  bool lineListed(const QString& tag, std::chrono::milliseconds limit = 10s) const;
  QString lineDetail(const QString& tag) const;
  bool clickLine(const QString& tag, std::chrono::milliseconds limit = 10s);
  int listedLines() const;
  // Finds a line edit, clears it and types `text` into it key by key.
  bool type(const QString& objectName, const QString& text, std::chrono::milliseconds limit = 10s);
  // Runs the event loop until `condition` holds or `limit` passes.
  static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

  // The router's current location ("/desktop_home", ...); empty before start.
  QString route() const;
  ui::KelvraStatus status() const;
  // The connection's counters in bytes as the interface shows them.
  qint64 received() const;
  qint64 sent() const;

  // In a gallery run (KELVRA_SCREENS_DIR set, as scripts/gallery.sh does), saves the
  // window to <that folder>/gallery/<name>.<en|zh>.png (the program's language) and
  // returns the path; otherwise, or when it could not, returns empty.
  QString saveWindow(const QString& name) const;
  // <KELVRA_SCREENS_DIR>/gallery, or empty outside a gallery run.
  static QString galleryDir();

  kelvra::test::AccountServer& accountService() { return *account_; }
  // Targets of the account service's requests so far, in order of arrival.
  QStringList requestTargets() const;
  QString demoEmail() const;
  QString demoPassword() const;
  // The server link of the local line.
  QString lineLink() const { return line_link_; }
  quint16 ssPort() const { return ss_port_; }
  quint16 originPort() const;
  // "http://<host>:<origin port><path>"; the host 127.0.0.1 or kDemoHost, the name the
  // line's name server answers with 127.0.0.1.
  QString originUrl(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
  static constexpr const char* kDemoHost = "kelvra.test";
  // The engine's SOCKS listener on loopback (the configuration's fixed port).
  static constexpr quint16 kSocksPort = 1086;

  // Moves this process into a network namespace of its own (root only; with a mount
  // namespace whose /sys shows it), so the engine's
  // fixed ports cannot meet other programs' and nothing can leave the machine: loopback
  // up, and one end of a veth pair with the default route as the service's "default
  // interface" (the other end, in the same namespace, leads nowhere). Call it first thing in main(), before
  // any thread starts: threads made earlier stay outside. Returns what failed, or empty.
  static QString isolateNetwork();
  // kelvra_service processes whose parent is this process.
  static QList<qint64> serviceChildren();
  // Whether something accepts TCP connections on 127.0.0.1:`port`.
  static bool portOpen(quint16 port);

 private:
  class Origin;
  void setEnvironment();

  ProgramOptions options_;
  QString problem_;
  std::unique_ptr<kelvra::test::TempDir> temp_;
  QString dir_;
  std::unique_ptr<kelvra::test::TestPki> pki_;
  std::unique_ptr<kelvra::test::AccountServer> account_;
  std::unique_ptr<kelvra::test::ChildProcess> names_;  // the line's name server
  std::unique_ptr<kelvra::test::ChildProcess> ss_;
  std::unique_ptr<Origin> origin_;
  quint16 ss_port_ = 0;
  QString line_link_;
  std::unique_ptr<host::DesktopProgram> program_;
};

}  // namespace kelvra::e2e
