/*
 * Picks a connector by the type held in the settings variant and builds the protocol layers from
 * the TCP connection outwards. Each layer takes ownership of the one below, so returning early
 * with an error destroys the partly built stack. Shadowsocks and AnyTLS share the TCP step with
 * its time limit and error texts, while SOCKS5 runs its whole exchange under one limit.
 */
#include "core/outbound/connect_outbound.hpp"

#include <optional>

#include "core/common/error_kinds.hpp"
#include "core/common/timeout.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/outbound/anytls/handshake.hpp"
#include "core/outbound/obfs/http_stream.hpp"
#include "core/outbound/plugin_options.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"
#include "core/outbound/shadowtls/connect.hpp"
#include "core/outbound/socks/tcprelay.hpp"

namespace kelvra::outbound {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

Error connect_failure(std::string text) { return io_other(std::move(text)); }

// An OutboundError carried by an I/O error: the text stays the OutboundError's.
Error carried(OutboundErrorKind kind, std::string_view detail) {
  // Used where the failure has an OutboundErrorKind of its own, which connect_failure's plain text
  // would not carry.
  return make_error(kind, detail).wrap(IoErrorKind::Other);
}

// The TCP connection to a server: name resolution and connect under `limit`.
asio::awaitable<Result<StreamPtr>> connect_server(const OutboundEnv& env, const Address& server,
                                                  std::chrono::milliseconds limit, std::string_view prefix) {
  auto socket = co_await net::connect_by_name_within(env.dns, server, env.connect_opts, limit);
  if (socket) co_return std::make_unique<net::TcpStream>(std::move(*socket));
  // The prefix names the connector, giving texts such as "connect remote ss server[", the server,
  // then "] timeout".
  const std::string where = std::string(prefix) + "[" + to_string(server) + "]";
  if (socket.error().is(IoErrorKind::TimedOut)) co_return fail(connect_failure(where + " timeout"));
  co_return fail(connect_failure(where + " err:" + socket.error().text()));
}

asio::awaitable<Result<OutboundStream>> connect_socks5(const OutboundEnv& env, const Socks5Config& config,
                                                       const Address& destination) {
  auto connecting =
      with_timeout(env.limits.socks5, socks::socks5_connect(env.dns, env.connect_opts, config.server, destination));
  auto stream = co_await std::move(connecting);
  if (stream) co_return std::move(*stream);
  if (stream.error().is(IoErrorKind::TimedOut)) co_return fail(connect_failure("connect remote socks5 server timeout"));
  co_return fail(connect_failure("connect remote socks5 server err:" + stream.error().text()));
}

asio::awaitable<Result<OutboundStream>> connect_shadowsocks(const OutboundEnv& env, const SsServerConfig& config,
                                                            const Address& destination) {
  // A time-out in the server's own config wins over the general one. It covers name resolution and
  // the TCP connect, not the plugin handshake below.
  const auto limit = config.connect_timeout.value_or(env.limits.tcp);
  auto tcp_stream = co_await connect_server(env, config.server, limit, "connect remote ss server");
  if (!tcp_stream) co_return fail(std::move(tcp_stream.error()));
  StreamPtr inner = std::move(*tcp_stream);

  // The plugin layer must go on before the shadowsocks stream is made, since shadowsocks traffic
  // travels inside it. Without a plugin, `inner` stays the bare TCP stream.
  if (config.plugin) {
    const std::string_view plugin = *config.plugin;
    // Only the start of the string is compared, because the same string also holds the options
    // that the parser reads next.
    if (plugin.starts_with("obfs")) {
      const auto options = parse_obfs_options(plugin);
      if (!options) co_return fail(connect_failure("parese plugin failed"));
      inner = std::make_unique<obfs::ObfsHttpStream>(std::move(inner), *options);
    } else if (plugin.starts_with("stls")) {
      const auto options = parse_shadowtls_options(plugin);
      if (!options) co_return fail(connect_failure("plugin conf err"));
      // This mode is refused before any handshake byte is sent on the open connection.
      if (options->mode == ShadowTlsMode::V2Strict)
        co_return fail(carried(OutboundErrorKind::NotSupportProtocol, "stls v2"));
      auto wrapped = co_await shadowtls::connect_shadowtls(std::move(inner), *options);
      // The error is passed on as connect_shadowtls gave it, with no text added here.
      if (!wrapped) co_return fail(std::move(wrapped.error()));
      inner = std::move(*wrapped);
    } else {
      co_return fail(connect_failure("not support ss plugin"));
    }
  }
  // A plain call, not awaited: it wraps `inner` without suspending this coroutine. Its failure is
  // reduced to its text.
  auto stream = shadowsocks::new_ss_client_stream(std::move(inner), config, destination);
  if (!stream) co_return fail(connect_failure(stream.error().text()));
  co_return std::move(*stream);
}

asio::awaitable<Result<OutboundStream>> connect_anytls(const OutboundEnv& env, const AnyTlsConfig& config,
                                                       const Address& destination) {
  auto tcp_stream = co_await connect_server(env, config.server, env.limits.tcp, "anytls connect remote ss server");
  if (!tcp_stream) co_return fail(std::move(tcp_stream.error()));
  // Only the TCP step above runs under limits.tcp; the session opening takes over the stream and
  // returns its own errors unchanged.
  co_return co_await anytls::open_anytls_session(std::move(*tcp_stream), config, destination);
}

}  // namespace

// `env` is taken by value and so lives in the coroutine frame, but the objects it refers to, the
// settings and the destination must outlive the awaited call.
asio::awaitable<Result<OutboundStream>> connect_outbound(OutboundEnv env, const OutboundSettings& settings,
                                                         const Address& destination) {
  if (const auto* socks = std::get_if<Socks5Config>(&settings))
    co_return co_await connect_socks5(env, *socks, destination);
  if (const auto* ss = std::get_if<SsServerConfig>(&settings))
    co_return co_await connect_shadowsocks(env, *ss, destination);
  // std::get throws if the variant holds another type, so a new kind of settings needs its own
  // branch above.
  co_return co_await connect_anytls(env, std::get<AnyTlsConfig>(settings), destination);
}

}  // namespace kelvra::outbound
