#include "core/proxy/rule_target_connector.hpp"

#include "core/net/tcp_stream.hpp"
#include "core/routing/context.hpp"
#include "core/routing/route.hpp"
#include "core/common/error_kinds.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/proxy/auto_proxy_stream.hpp"
#include "core/proxy/connect_direct.hpp"

namespace kelvra {

namespace {

class RuleTargetConnector final : public TargetConnector {
 public:
  RuleTargetConnector(std::shared_ptr<AppContext> context, std::shared_ptr<FocusSlot> focus)
      : context_(std::move(context)), focus_(std::move(focus)) {}

  boost::asio::awaitable<Result<AutoProxyStream>> connect(const Address& target) override {
    const AppContext& ctx = *context_;
    // The focus outbound is read once, before the decision: with none, nothing is
    // connected, not even what the rules would send direct or refuse.
    auto focus = focus_->load();
    if (!focus) co_return fail(make_error(InboundErrorKind::NoFocusOutbound));
    auto deciding = decide_route(ctx, target);
    const RulePolicy policy = co_await std::move(deciding);
    if (policy == RulePolicy::Reject) co_return fail(io_other("block"));
    if (policy == RulePolicy::Direct) {
      auto connecting = connect_direct(*ctx.dns, target, ctx.options.connect);
      auto socket = co_await std::move(connecting);
      if (!socket) co_return fail(std::move(socket.error()));
      co_return AutoProxyStream{std::make_unique<TcpStream>(std::move(*socket)), false};
    }
    const OutboundEnv outbound_env{*ctx.dns, ctx.options.connect};
    auto stream = co_await connect_outbound(outbound_env, focus->settings, target);
    if (!stream) co_return fail(std::move(stream.error()));
    co_return AutoProxyStream{std::make_unique<CountedStream>(std::move(*stream), ctx.flow), true};
  }

 private:
  std::shared_ptr<AppContext> context_;
  std::shared_ptr<FocusSlot> focus_;
};

}  // namespace

std::shared_ptr<TargetConnector> make_rule_target_connector(std::shared_ptr<AppContext> context,
                                                            std::shared_ptr<FocusSlot> focus) {
  return std::make_shared<RuleTargetConnector>(std::move(context), std::move(focus));
}

}  // namespace kelvra
