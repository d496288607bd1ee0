/*
 * Opens the stream for a client's destination by the route decision. connect loads the focus
 * outbound, asks decide_route for a policy and passes both to connect_by, which refuses, connects
 * directly or goes through the focus outbound. Back in connect, a failure is logged with its
 * decision, and a success gets a Placement when the connection log is on.
 */
#include "core/proxy/rule_target_connector.hpp"

#include "core/common/error_kinds.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/proxy/auto_proxy_stream.hpp"
#include "core/proxy/connect_direct.hpp"
#include "core/proxy/connection_log.hpp"
#include "core/routing/context.hpp"
#include "core/routing/route.hpp"

namespace kelvra::proxy {

namespace {

class RuleTargetConnector final : public TargetConnector {
 public:
  RuleTargetConnector(std::shared_ptr<routing::AppContext> context, std::shared_ptr<FocusSlot> focus)
      : context_(std::move(context)), focus_(std::move(focus)) {}

  boost::asio::awaitable<Result<AutoProxyStream>> connect(const Address& target) override {
    const routing::AppContext& ctx = *context_;
    // The focus outbound is read once, before the decision: with none, nothing is
    // connected, not even what the rules would send direct or refuse.
    auto focus = focus_->load();
    if (!focus) co_return fail(make_error(InboundErrorKind::NoFocusOutbound));
    auto deciding = routing::decide_route(ctx, target);
    const routing::RouteDecision decision = co_await std::move(deciding);
    // The focus loaded above stays in this frame across the wait, so the settings used here and
    // the tag logged below come from the same outbound even if the slot changes meanwhile.
    auto connecting = connect_by(decision.policy, target, *focus);
    auto connected = co_await std::move(connecting);
    if (!connected) {
      log_not_placed(target, decision, connected.error());
      co_return connected;
    }
    if (connection_log_on()) {
      connected->placement = std::make_unique<Placement>(
          Placement{target, decision, connected->proxied ? focus->tag : std::string("direct")});
    }
    co_return connected;
  }

 private:
  boost::asio::awaitable<Result<AutoProxyStream>> connect_by(rules::RulePolicy policy, const Address& target,
                                                             const FocusOutbound& focus) {
    const routing::AppContext& ctx = *context_;
    // A refusal is an ordinary error, so connect logs it the same way as a failed connection.
    if (policy == rules::RulePolicy::Reject) co_return fail(io_other("block"));
    if (policy == rules::RulePolicy::Direct) {
      auto connecting = connect_direct(*ctx.dns, target, ctx.options.connect);
      auto socket = co_await std::move(connecting);
      if (!socket) co_return fail(std::move(socket.error()));
      // The false marks the stream as not proxied: relay_tcp then skips its wait for the client's
      // first data, and connect logs "direct" instead of a tag.
      co_return AutoProxyStream{std::make_unique<net::TcpStream>(std::move(*socket)), false};
    }
    const outbound::OutboundEnv outbound_env{*ctx.dns, ctx.options.connect};
    auto stream = co_await outbound::connect_outbound(outbound_env, focus.settings, target);
    if (!stream) co_return fail(std::move(stream.error()));
    // Only this branch wraps the stream with ctx.flow, so direct traffic is not counted there. The
    // true makes relay_tcp send the first data, or an empty write, before it copies.
    co_return AutoProxyStream{std::make_unique<CountedStream>(std::move(*stream), ctx.flow), true};
  }

  std::shared_ptr<routing::AppContext> context_;
  // The slot is kept, not what it holds: each connect loads it anew, so a change of focus reaches
  // later calls and leaves open streams alone.
  std::shared_ptr<FocusSlot> focus_;
};

}  // namespace

std::shared_ptr<TargetConnector> make_rule_target_connector(std::shared_ptr<routing::AppContext> context,
                                                            std::shared_ptr<FocusSlot> focus) {
  return std::make_shared<RuleTargetConnector>(std::move(context), std::move(focus));
}

}  // namespace kelvra::proxy
