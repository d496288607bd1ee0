/*
 * Hosts the desktop program in the test process and plays its user, with every server it talks to
 * running on loopback. The constructor brings the peers up in dependency order and stops at the
 * first failure, leaving the reason in problem_; start() refuses to run while that text is set.
 * start() writes the environment before it creates the program, because the settings point at the
 * peers' ports and files. The remaining methods search the visible widgets afresh on each call, or
 * poll through waitFor, which keeps the event loop turning. quit() ends the program before the
 * destructor takes the peers away.
 */
#include "tests/e2e/support/program_driver.hpp"

#include "tests/ui/support/local_peers.hpp"

#include "tests/support/peer_process.hpp"
#include "tests/support/test_body_key.hpp"
#include "ui/connection/lines/lines_page.hpp"
#include "ui/connection/lines/lines_view.hpp"
#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/localized_text.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextDocumentFragment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kelvra::e2e {

namespace {

constexpr std::size_t kBigBody = 2 * 1024 * 1024;

// A file that cannot be opened gives the same empty array as an empty file. serviceChildren relies
// on this when a process ends between the listing of /proc and the read.
QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// send may take part of the data, so the loop advances by what was accepted. MSG_NOSIGNAL turns a
// write to a closed connection into an error; without it SIGPIPE would end the whole test process.
// A time-out also counts as failure.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

// The HTTP origin: a thread accepting on loopback, one thread per connection, each
// bounded by socket time-outs.
class ProgramDriver::Origin {
 public:
  Origin() : big_(kBigBody, '\0') {
    // The alphabet repeats every 26 bytes, so byte 0 and byte 26 are both 'a' and the last one,
    // 2097151, is 'r' (2097151 % 26 = 17). A lost or moved piece therefore usually shows when
    // bodies are compared.
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + i % 26);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address has port 0, so the kernel picks a free port and getsockname reads it back. On
    // failure port_ stays 0 and no thread starts; the driver's constructor takes port 0 as the
    // sign of that.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // The acceptor is joined first, so no worker can be added while the list is being joined. The
  // listening socket closes last because the acceptor polls it. A client that connected and sent
  // nothing can hold this up until its 10 s receive time-out.
  ~Origin() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) worker.join();
    if (fd_ >= 0) ::close(fd_);
  }

  quint16 port() const { return port_; }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      // The 100 ms limit lets the loop look at stop_ regularly; blocked in accept with no client
      // coming, the thread could not be joined.
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  // Answers one request and closes. It owns the client socket, which is closed on each path,
  // whether or not a complete request arrived.
  void serve(int client) {
    timeval limit{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string request;
    char buffer[4096];
    // A request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers. The size is checked before each read, so the text can reach 65535 + 4096 =
    // 69631 bytes at most.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop_) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
      // rfind with position 0 tests the start of the request. The space after the path makes the
      // match exact: "GET /2mb HTTP/1.1" gets the big body, while "/2mbx" or "/2mb?a" gets the
      // 13-byte page.
      const bool big = request.rfind("GET /2mb ", 0) == 0;
      const std::string body = big ? big_ : std::string("kelvra-origin");
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      if (sendAll(client, head.data(), head.size())) sendAll(client, body.data(), body.size());
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }

  // Filled before the acceptor starts and not changed afterwards, so the workers read it without
  // the lock.
  std::string big_;
  int fd_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  // Guards workers_, which the acceptor extends and the destructor walks. Finished threads stay in
  // the list until then.
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// Each early return leaves the later peers null, so the methods that use account_ need a driver
// whose problem() is empty.
ProgramDriver::ProgramDriver(ProgramOptions options) : options_(std::move(options)) {
  for (const char* program : {"ss-server", "curl", "openssl", "dnsmasq"}) {
    if (!kelvra::test::have_program(program)) {
      problem_ = QStringLiteral("%1 is needed (scripts/setup.sh installs it)").arg(program);
      return;
    }
  }
  // These ports are fixed in the engine, unlike the peers' ports, which are picked free at run
  // time. A listener already there is reported here, before anything is started.
  for (const quint16 port : {quint16(1053), kSocksPort, quint16(1088)}) {
    if (portOpen(port)) {
      problem_ = QStringLiteral("the engine's port %1 is taken").arg(port);
      return;
    }
  }
  temp_ = std::make_unique<kelvra::test::TempDir>("kelvra-e2e");
  dir_ = QString::fromStdString(temp_->path());
  kelvra::test::install_test_body_key();  // names the key file in KELVRA_BODY_KEY_FILE

  // The line's name server, as in the demo of scripts/run.sh: it answers kelvra.test
  // (127.0.0.1) and nothing else. The test runs in a network namespace of its own, so
  // no other program takes the port between the look-up and the start.
  const std::uint16_t dns_port = kelvra::test::free_tcp_port();
  names_ = std::make_unique<kelvra::test::ChildProcess>(std::vector<std::string>{
      "dnsmasq", "-k", "-C", "/dev/null", "--no-hosts", "--no-resolv", "--bind-interfaces",
      "--listen-address=127.0.0.1", "-p", std::to_string(dns_port),
      "--address=/" + std::string(kDemoHost) + "/127.0.0.1", "--pid-file=" + temp_->path() + "/dnsmasq.pid"});
  if (!kelvra::test::wait_for_tcp_port(dns_port, 30s, names_.get())) {
    problem_ = QStringLiteral("dnsmasq did not start: %1").arg(QString::fromStdString(names_->output()));
    return;
  }

  ss_port_ = kelvra::test::free_tcp_port();
  const QByteArray password = QByteArrayLiteral("e2e-line-password");
  // The -d option hands ss-server the name server started above, so names are looked up at the far
  // end of the line. That is how kelvra.test leads to the loopback origin.
  ss_ = std::make_unique<kelvra::test::ChildProcess>(std::vector<std::string>{
      "ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port_), "-k", password.toStdString(), "-m", "aes-256-gcm",
      "-d", "127.0.0.1:" + std::to_string(dns_port)});
  if (!kelvra::test::wait_for_tcp_port(ss_port_, 5s, ss_.get())) {
    problem_ = QStringLiteral("ss-server did not start: %1").arg(QString::fromStdString(ss_->output()));
    return;
  }
  const QByteArray user = QByteArray("aes-256-gcm:" + password).toBase64(QByteArray::OmitTrailingEquals);
  line_link_ = QStringLiteral("ss://%1@127.0.0.1:%2").arg(QString::fromLatin1(user)).arg(ss_port_);

  origin_ = std::make_unique<Origin>();
  if (origin_->port() == 0) {
    problem_ = QStringLiteral("the HTTP origin could not listen");
    return;
  }

  pki_ = std::make_unique<kelvra::test::TestPki>();
  if (!pki_->ok()) {
    problem_ = QStringLiteral("openssl could not make the test PKI");
    return;
  }
  kelvra::test::AccountServerOptions server{.require_client_cert = true, .reports_without_client_cert = true};
  // The local line goes first and the extra links follow it in the order given.
  server.demo.ss_links = {line_link_.toStdString()};
  server.demo.ss_links.insert(server.demo.ss_links.end(), options_.extraLinks.begin(), options_.extraLinks.end());
  server.demo.risk_notify = options_.riskNotify;
  // Name servers on loopback where nothing answers: no query leaves the machine.
  server.demo.dns_secure = "127.0.0.1:9";
  server.demo.dns_bare = "127.0.0.1:9";
  account_ = std::make_unique<kelvra::test::AccountServer>(*pki_, server);
}

// The program stops while its peers still answer. The temporary folder goes last, since the
// environment and dnsmasq's pid file point into it. The account service was built on pki_, which
// outlives it as a member.
ProgramDriver::~ProgramDriver() {
  quit();
  account_.reset();
  origin_.reset();
  ss_.reset();
  names_.reset();
  temp_.reset();
}

// Dereferences account_, pki_ and origin_, so it may run only after a constructor that reported no
// problem. It changes the environment of the whole process, and the values stay after the driver
// is gone.
void ProgramDriver::setEnvironment() {
  const auto path = [this](const QString& name) { return QFile::encodeName(dir_ + QLatin1Char('/') + name); };
  for (const char* folder : {"home", "config", "data", "run", "log"}) QDir(dir_).mkpath(QString::fromLatin1(folder));
  // The XDG rules ask for a runtime folder that its owner alone can enter, hence mode 0700.
  QFile::setPermissions(dir_ + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::setPermissions(dir_ + QStringLiteral("/log"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HOME", path(QStringLiteral("home")));
  qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")));
  qputenv("XDG_DATA_HOME", path(QStringLiteral("data")));
  qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("run")));
  qputenv("KELVRA_LOG_DIR", path(QStringLiteral("log")));
  // Values inherited from the shell or left by an earlier test would otherwise reach the hosted
  // program.
  qunsetenv("KELVRA_PIPE_PATH");
  qunsetenv("KELVRA_SERVICE_LAUNCHER");
  qunsetenv("KELVRA_QUIT_AFTER_MS");
  qunsetenv("KELVRA_API_PINS");
  qputenv("KELVRA_SERVICE_PATH", KELVRA_SERVICE_PROGRAM);
  qputenv("KELVRA_LANG", options_.language.toUtf8());
  const QByteArray host = QByteArray::fromStdString(account_->ip_url());
  qputenv("KELVRA_API_IP_HOST", host);
  qputenv("KELVRA_API_RESOURCE_HOST", "https://127.0.0.1:9");
  qputenv("KELVRA_API_RESOLVE_HOST", "https://127.0.0.1:9");
  qputenv("KELVRA_WEB_SITE", "https://127.0.0.1:9");
  qputenv("KELVRA_API_CA_FILE", QFile::encodeName(QString::fromStdString(pki_->ca.cert.string())));
  qputenv("KELVRA_API_CLIENT_CERT_FILE", QFile::encodeName(QString::fromStdString(pki_->client.cert.string())));
  qputenv("KELVRA_API_CLIENT_KEY_FILE", QFile::encodeName(QString::fromStdString(pki_->client.key.string())));
  qputenv("KELVRA_ACCOUNT_CA_FILE", QFile::encodeName(QString::fromStdString(pki_->ca.cert.string())));
  // The line test's probe goes to the local origin instead of a public page.
  qputenv("KELVRA_PROBE_HOST", "127.0.0.1");
  qputenv("KELVRA_PROBE_PORT", QByteArray::number(origin_->port()));
  qputenv("KELVRA_LOG", "info");
}

// A false result has two meanings: nothing was started, or the window did not show in time. In the
// second case program_ stays set, so another start() is refused until quit() has run.
bool ProgramDriver::start(std::chrono::milliseconds limit) {
  if (!problem_.isEmpty() || program_) return false;
  setEnvironment();
  // The language is read once per process: a later driver in the same test sets it here.
  ui::setAppLanguage(options_.language == QStringLiteral("zh") ? ui::Language::Chinese : ui::Language::English);
  host::DesktopProgram::applyApplicationSettings();
  program_ = std::make_unique<host::DesktopProgram>();
  program_->start();
  return waitFor([this] { return window() && window()->isVisible(); }, limit);
}

// Does nothing when no program is hosted, so the destructor can call it after a test already has.
// start() may follow it with the same peers.
void ProgramDriver::quit() {
  if (!program_) return;
  program_->shutdown();
  program_.reset();
  // Widgets the interface handed to deleteLater go now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ui::KelvraApp* ProgramDriver::app() const { return program_ ? program_->app() : nullptr; }

QWidget* ProgramDriver::window() const {
  ui::KelvraApp* running = app();
  return running ? &running->window() : nullptr;
}

namespace {

// Looks once, without waiting. Hidden windows are skipped with all they contain, so a closed
// dialog does not hide a visible widget of the same name. The window itself is compared separately
// because findChildren leaves it out.
QWidget* visibleNamed(const QString& objectName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (top->objectName() == objectName) return top;
    for (QWidget* widget : top->findChildren<QWidget*>(objectName))
      if (widget->isVisible()) return widget;
  }
  return nullptr;
}

ui::LinesPage* visibleLinesPage() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      for (auto* page : top->findChildren<ui::LinesPage*>())
        if (page->isVisible()) return page;
  return nullptr;
}

}  // namespace

// The page is looked up again at each poll, so the wait may begin before the lines page exists.
bool ProgramDriver::lineListed(const QString& tag, std::chrono::milliseconds limit) const {
  return waitFor(
      [&] {
        ui::LinesPage* page = visibleLinesPage();
        return page && page->row(tag).isValid();
      },
      limit);
}

// Does not wait. An unknown tag gives an invalid index, whose data is empty, so the result is
// empty as it is without a page. Non-breaking spaces become plain ones, so tests can compare with
// ordinary text.
QString ProgramDriver::lineDetail(const QString& tag) const {
  ui::LinesPage* page = visibleLinesPage();
  if (!page) return {};
  const QString html = page->row(tag).data(ui::LinesModel::DetailHtmlRole).toString();
  return QTextDocumentFragment::fromHtml(html).toPlainText().replace(QChar(0xa0), QLatin1Char(' '));
}

bool ProgramDriver::clickLine(const QString& tag, std::chrono::milliseconds limit) {
  if (!lineListed(tag, limit)) return false;
  ui::LinesPage* page = visibleLinesPage();
  const QModelIndex row = page->row(tag);
  // Scrolling comes before visualRect, which gives the row's place in the viewport at that moment;
  // for a row out of sight the click would miss. The click goes to the viewport because item views
  // take their mouse events there.
  page->view()->scrollTo(row);
  QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, Qt::NoModifier, page->view()->visualRect(row).center());
  QCoreApplication::processEvents();
  return true;
}

int ProgramDriver::listedLines() const {
  ui::LinesPage* page = visibleLinesPage();
  return page ? page->model().lineCount() : 0;
}

QWidget* ProgramDriver::find(const QString& objectName, std::chrono::milliseconds limit) const {
  QWidget* found = nullptr;
  // The result of the wait is not needed: found holds what the last poll saw, null if nothing
  // matched.
  waitFor([&] { return (found = visibleNamed(objectName)) != nullptr; }, limit);
  return found;
}

bool ProgramDriver::visible(const QString& objectName) const { return visibleNamed(objectName) != nullptr; }

bool ProgramDriver::click(const QString& objectName, std::chrono::milliseconds limit) {
  QWidget* found = nullptr;
  waitFor(
      [&] {
        found = visibleNamed(objectName);
        return found && found->isEnabled();
      },
      limit);
  // After a time-out found may be null or a widget that is visible but still disabled, so both are
  // checked again.
  return found && found->isEnabled() && click(found);
}

bool ProgramDriver::click(QWidget* widget) {
  if (!widget || !widget->isVisible() || !widget->isEnabled()) return false;
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  QCoreApplication::processEvents();
  return true;
}

// Returns false when no QLineEdit of that name appears, and also when the field ends up with other
// text, as a validator or a length limit can cause.
bool ProgramDriver::type(const QString& objectName, const QString& text, std::chrono::milliseconds limit) {
  auto* edit = findAs<QLineEdit>(objectName, limit);
  if (!edit) return false;
  edit->setFocus(Qt::OtherFocusReason);
  edit->clear();
  QTest::keyClicks(edit, text);
  return edit->text() == text;
}

bool ProgramDriver::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

QString ProgramDriver::route() const {
  ui::KelvraApp* running = app();
  return running && running->scope().router ? running->scope().router->currentLocation() : QString();
}

// Idle is also the answer before start(), so it does not prove that a program is running. The two
// counters below give 0 in the same way.
ui::KelvraStatus ProgramDriver::status() const {
  ui::KelvraApp* running = app();
  return running && running->scope().connectionState ? running->scope().connectionState->status()
                                                     : ui::KelvraStatus::Idle;
}

qint64 ProgramDriver::received() const {
  ui::KelvraApp* running = app();
  return running && running->scope().connectionState ? running->scope().connectionState->rx() : 0;
}

qint64 ProgramDriver::sent() const {
  ui::KelvraApp* running = app();
  return running && running->scope().connectionState ? running->scope().connectionState->tx() : 0;
}

QString ProgramDriver::galleryDir() {
  const QString screens = qEnvironmentVariable("KELVRA_SCREENS_DIR");
  return screens.isEmpty() ? QString() : screens + QStringLiteral("/gallery");
}

QString ProgramDriver::saveWindow(const QString& name) const {
  QWidget* shown = window();
  if (!shown || galleryDir().isEmpty()) return {};
  // Layouts and repaints asked for by the last changes are done first, as a screen would
  // show them.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QDir().mkpath(galleryDir());
  // One arg call fills the three places together, so a percent sign in the folder or name is not
  // taken for a placeholder.
  const QString file = QStringLiteral("%1/%2.%3.png").arg(galleryDir(), name, options_.language);
  return shown->grab().save(file) ? file : QString();
}

QStringList ProgramDriver::requestTargets() const {
  QStringList targets;
  for (const auto& request : account_->requests()) targets.append(QString::fromStdString(request.target));
  return targets;
}

QString ProgramDriver::demoEmail() const {
  QString email;
  // The text is copied into a local string, so the result does not depend on the demo account
  // after the callback.
  account_->with_demo(
      [&](kelvra::test::DemoAccount& demo) { email = QString::fromStdString(demo.options().user_name); });
  return email;
}

QString ProgramDriver::demoPassword() const {
  QString password;
  account_->with_demo(
      [&](kelvra::test::DemoAccount& demo) { password = QString::fromStdString(demo.options().password); });
  return password;
}

quint16 ProgramDriver::originPort() const { return origin_ ? origin_->port() : 0; }

QString ProgramDriver::originUrl(const QString& path, const QString& host) const {
  return QStringLiteral("http://%1:%2%3").arg(host).arg(originPort()).arg(path);
}

QList<qint64> ProgramDriver::serviceChildren() {
  QList<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    const QByteArray stat = readWhole(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype open = stat.indexOf('(');
    // The name in brackets may itself hold a bracket, so the last one ends it. In "412
    // (kelvra_service) S 400 ..." the brackets are at 4 and 19, and the text from 21 on splits
    // into the state "S" and the parent "400".
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < 0 || !stat.mid(open + 1, close - open - 1).startsWith("kelvra_service")) continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // A zombie child (state Z) has ended already.
    if (fields.size() > 1 && fields[1].toLongLong() == ::getpid() && fields[0] != "Z") found.append(pid);
  }
  return found;
}

QString ProgramDriver::isolateNetwork() {
  // Both checks come before unshare, so failing them leaves the process as it was. A later failure
  // leaves it in the new namespaces, perhaps half set up.
  if (::geteuid() != 0) return QStringLiteral("needs root");
  if (!kelvra::test::have_program("ip")) return QStringLiteral("ip (iproute2) is needed");
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return QStringLiteral("unshare(CLONE_NEWNET | CLONE_NEWNS) failed");
  // /sys/class/net shows the namespace of whoever mounted /sys: a private mount table
  // with a fresh sysfs shows this one (as "ip netns exec" does), seen by nobody else.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return QStringLiteral("cannot make the mounts private");
  ::umount2("/sys", MNT_DETACH);
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return QStringLiteral("cannot mount a fresh /sys");
  // The order matters: the pair must exist before it gets addresses, and the kernel refuses a
  // route through a link that is down, so the default route comes last.
  const std::vector<std::vector<std::string>> steps{
      {"ip", "link", "set", "lo", "up"},
      {"ip", "link", "add", "kelvra-e2e", "type", "veth", "peer", "name", "kelvra-e2e-end"},
      // A fixed address the service takes for a network card's.
      {"ip", "link", "set", "kelvra-e2e", "address", "52:54:00:4b:e2:01"},
      {"ip", "address", "add", "10.213.0.1/24", "dev", "kelvra-e2e"},
      {"ip", "link", "set", "kelvra-e2e-end", "up"},
      {"ip", "link", "set", "kelvra-e2e", "up"},
      {"ip", "route", "add", "default", "dev", "kelvra-e2e"},
  };
  // Stops at the first failure, since later steps build on earlier ones. The message takes the
  // second and third words, as in "link add failed: ...", so a step needs at least three.
  for (const auto& step : steps) {
    const auto result = kelvra::test::run_program(step, {}, 10s);
    if (!result.ok())
      return QStringLiteral("%1 failed: %2")
          .arg(QString::fromStdString(step[1] + " " + step[2]), QString::fromStdString(result.err));
  }
  return {};
}

// The full qualification is needed: a plain portOpen here would name this member and call itself
// without end.
bool ProgramDriver::portOpen(quint16 port) { return kelvra::ui::test::portOpen(port); }

}  // namespace kelvra::e2e
