// kelvractl: talks to kelvra_service over its local socket.
//
//   kelvractl [--pipe PATH] [--until PREFIX] [--timeout SECONDS] COMMAND
//   COMMAND: start-proxy [FILE|-] | start-tun [FILE|-] | ping FILE... | set-mode N
//            | stop | stop-service | events
//
// Outbound documents come from the files named, or from standard input ("-" or no
// file). After the command, event texts are printed one per line as they arrive:
// until one starts with PREFIX (--until), until the time-out passes, or, for
// "events", until the service closes the connection.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/pipe_listener.hpp"
#include "service/app_msg.hpp"

namespace {

namespace asio = boost::asio;
using kelvra::service::AppMsg;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotSeen = 3;

// How long the service may take to read a command: it reads the next one once the
// command before it has been carried out.
constexpr auto kCommandReadLimit = std::chrono::seconds(15);

int usage() {
  std::cerr << "usage: kelvractl [--pipe PATH] [--until PREFIX] [--timeout SECONDS] COMMAND\n"
               "  start-proxy [FILE|-]   start a proxy run with an outbound document\n"
               "  start-tun [FILE|-]     start a TUN run with an outbound document\n"
               "  ping FILE...           test the latency of several outbound documents\n"
               "  set-mode N             set the proxy mode (0 to 255)\n"
               "  stop                   stop the engine\n"
               "  stop-service           stop the service\n"
               "  events                 print event texts until the service closes\n";
  return kExitUsage;
}

std::optional<std::string> read_document(const std::string& name) {
  std::ostringstream text;
  if (name == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream file(name, std::ios::binary);
    if (!file) return std::nullopt;
    text << file.rdbuf();
  }
  std::string doc = text.str();
  while (!doc.empty() && (doc.back() == '\n' || doc.back() == '\r')) doc.pop_back();
  return doc;
}

struct Options {
  std::string pipe = kelvra::platform::pipe_path();
  std::optional<std::string> until;
  std::chrono::milliseconds timeout{0};  // 0: as long as the connection lasts
  std::string command;
  std::vector<std::string> args;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--pipe" || a == "--until" || a == "--timeout") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--pipe") o.pipe = v;
      if (a == "--until") o.until = v;
      if (a == "--timeout") {
        double seconds = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
        if (ec != std::errc{} || end != v.data() + v.size() || seconds < 0) return std::nullopt;
        o.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
      }
    } else {
      break;
    }
  }
  if (i >= argc) return std::nullopt;
  o.command = argv[i++];
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  return o;
}

// The message of the command, or nothing when the command line is wrong.
std::optional<std::optional<AppMsg>> message_of(const Options& o) {
  using namespace kelvra::service;
  auto one_document = [&]() -> std::optional<std::string> {
    if (o.args.size() > 1) return std::nullopt;
    return read_document(o.args.empty() ? "-" : o.args[0]);
  };
  if (o.command == "start-proxy" || o.command == "start-tun") {
    auto doc = one_document();
    if (!doc) return std::nullopt;
    if (o.command == "start-tun") return AppMsg{StartTun{*doc}};
    return AppMsg{StartProxy{*doc}};
  }
  if (o.command == "ping") {
    if (o.args.empty()) return std::nullopt;
    std::string joined;
    for (const auto& name : o.args) {
      auto doc = read_document(name);
      if (!doc) return std::nullopt;
      if (!joined.empty()) joined += '|';
      joined += *doc;
    }
    return AppMsg{PingOutbounds{joined}};
  }
  if (o.command == "set-mode") {
    unsigned mode = 0;
    if (o.args.size() != 1) return std::nullopt;
    const auto& t = o.args[0];
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), mode);
    if (ec != std::errc{} || end != t.data() + t.size() || mode > 255) return std::nullopt;
    return AppMsg{SetProxyMode{static_cast<std::uint8_t>(mode)}};
  }
  if (o.args.empty() && o.command == "stop") return AppMsg{StopEngine{}};
  if (o.args.empty() && o.command == "stop-service") return AppMsg{StopService{}};
  if (o.args.empty() && o.command == "events") return std::optional<AppMsg>{};
  return std::nullopt;
}

// Waits for readable data until the deadline; false on time-out.
bool wait_readable(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  int wait_ms = -1;
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    wait_ms = static_cast<int>(left.count());
  }
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, wait_ms) > 0;
}

// The error pending on the socket, which reading it clears; 0 when there is none.
int pending_error(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Waits until the service has read every byte written on the connection. A service
// that closes the connection with bytes of ours unread (it refused us, or it ended)
// leaves a reset on our side; the kernel sets it before it drops those bytes, so it is
// checked again once nothing is left unread.
bool command_was_read(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kCommandReadLimit;
  for (;;) {
    if (pending_error(fd) != 0) return false;
    int unread = 0;
    if (::ioctl(fd, SIOCOUTQ, &unread) != 0) return false;
    if (unread == 0) return pending_error(fd) == 0;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return usage();
  auto msg = message_of(*options);
  if (!msg) return usage();

  asio::io_context io;
  asio::local::stream_protocol::socket socket(io);
  boost::system::error_code ec;
  socket.connect(asio::local::stream_protocol::endpoint(options->pipe), ec);
  if (ec) {
    std::cerr << "kelvractl: cannot connect to " << options->pipe << ": " << ec.message() << "\n";
    return kExitFailed;
  }
  if (*msg) {
    auto frame = kelvra::service::encode_frame(**msg);
    if (!frame) {
      std::cerr << "kelvractl: " << frame.error().text() << "\n";
      return kExitFailed;
    }
    asio::write(socket, asio::buffer(*frame), ec);
    if (ec) {
      std::cerr << "kelvractl: send failed: " << ec.message() << "\n";
      return kExitFailed;
    }
    if (!command_was_read(socket.native_handle())) {
      std::cerr
          << "kelvractl: the service did not read the command (it closed the connection first, or took too long)\n";
      return kExitFailed;
    }
  }
  const bool follow = options->command == "events" || options->until || options->timeout.count() > 0;
  if (!follow) return kExitOk;

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (options->timeout.count() > 0) deadline = std::chrono::steady_clock::now() + options->timeout;
  for (;;) {
    if (!wait_readable(socket.native_handle(), deadline)) break;
    std::array<std::uint8_t, kelvra::service::kFrameHeaderSize> header{};
    asio::read(socket, asio::buffer(header), ec);
    if (ec) break;
    const auto length = kelvra::service::frame_payload_length(header);
    if (length > kelvra::service::kMaxFramePayload) break;
    std::vector<std::uint8_t> payload(length);
    asio::read(socket, asio::buffer(payload), ec);
    if (ec) break;
    auto event = kelvra::service::decode_app_msg(payload);
    if (!event || !std::holds_alternative<kelvra::service::Event>(*event)) continue;
    const auto& text = std::get<kelvra::service::Event>(*event).text;
    std::cout << text << std::endl;
    if (options->until && text.starts_with(*options->until)) return kExitOk;
  }
  return options->until ? kExitNotSeen : kExitOk;
}
