/*
 * Turns the service's environment and configuration documents into the process-wide engine state.
 * setup_engine accepts both documents before it stores anything, then installs the account link,
 * the link key and the event output, and last has init_context build the context. Each store takes
 * its lock for itself and releases it before the next, so the state lock and the key lock are not
 * held together. The account link is made before the context and asks for the direct path later,
 * through current_direct_path.
 */
#include "core/engine/engine_setup.hpp"

#include "core/account/account_reporter.hpp"
#include "core/account/body_cipher.hpp"
#include "core/account/engine_connector.hpp"
#include "core/common/diagnostic_log.hpp"
#include "core/config/surface_env.hpp"
#include "core/routing/context.hpp"
#include "core/runtime/task.hpp"
#include "platform/interfaces.hpp"

namespace kelvra::engine {

namespace {

// The task is spawned detached, so the by-value pointer keeps the output alive until the call has
// ended; its result is dropped.
boost::asio::awaitable<void> output_ready_task(std::shared_ptr<proxy::EngineOutput> output) {
  (void)co_await output->output_ready();
}

// The direct path of the context the engine state holds now (none before the set-up
// has built one).
std::optional<account::DirectPath> current_direct_path() {
  auto& shared = engine_state();
  // Resolver and connect options are read under one lock, so both come from the same context even
  // if a set-up replaces it meanwhile.
  std::shared_lock lock(shared.lock);
  const auto& context = shared.state.context;
  if (!context || !context->dns) return std::nullopt;
  return account::DirectPath{context->dns, context->options.connect};
}

}  // namespace

std::shared_ptr<account::AccountReporter> make_account_link(const config::SurfaceEnv& env) {
  account::ReporterOptions options;
  // The function is passed, not its result: during a first set-up no context exists yet, and a
  // later set-up may replace it.
  options.connect = account::engine_direct_connector(current_direct_path);
  return std::make_shared<account::AccountReporter>(
      env.host, env.device, account::UserQuota{env.user.uid, env.user.flow, env.user.pflow}, std::move(options));
}

Status init_context(EngineEnv env, const config::Config& config, std::optional<std::uint32_t> interface_index) {
  auto& shared = engine_state();
  std::unique_lock lock(shared.lock);
  // Copied first, because env is moved into the state before the context build needs the path.
  const auto rpath = env.rpath;
  shared.state.env = std::move(env);
  auto options = routing::default_socket_options(interface_index.value_or(0));
  if (!interface_index) options.connect.interface_index.reset();  // sockets not pinned
  auto context = routing::build_app_context(std::move(options), rpath, config);
  if (!context) return fail(std::move(context.error()));
  // Reached only after a successful build, so a failed one leaves the earlier context, if there is
  // one, in place.
  shared.state.context = std::move(*context);
  return {};
}

std::int32_t setup_engine(std::string_view environment, std::string_view configuration,
                          std::shared_ptr<proxy::EngineOutput> output) {
  auto plain = account::decrypt_text(environment);
  if (!plain) {
    const auto code = plain.error();
    diagnostic::write(diagnostic::Level::Error, "setup",
                      "environment document not decrypted (code " + std::to_string(code) + ")");
    if (code == account::kDecryptNotBase64) return kSetupBadEnvironment;
    if (code == account::kDecryptNotUtf8) return kSetupEnvironmentNotUtf8;
    return kSetupEnvironmentUndecryptable;
  }
  auto env = config::read_surface_env(*plain);
  if (!env) {
    diagnostic::write(diagnostic::Level::Error, "setup", "environment document refused: " + env.error().text());
    return kSetupBadEnvironment;
  }
  auto config = config::read_config(configuration);
  if (!config) {
    diagnostic::write(diagnostic::Level::Error, "setup", "configuration refused: " + config.error().text());
    return kSetupBadConfig;
  }
  diagnostic::set_configured_level(config->log.level);

  // From here on the shared state changes: a document refused above leaves the earlier link, key,
  // output and context as they were, while a failed context build below leaves the new link, key
  // and output installed.
  auto reporter = make_account_link(*env);
  auto& shared = engine_state();
  {
    std::unique_lock lock(shared.lock);
    shared.state.flow = std::move(reporter);
  }
  {
    std::unique_lock lock(link_key().lock);
    link_key().text = env->token;
  }
  {
    std::unique_lock lock(shared.lock);
    shared.state.output = output;
    runtime::spawn_detached(shared.state.runtime->executor(), output_ready_task(output));
  }
  // A machine without a usable interface (no default route yet) is still set up: the
  // context's sockets are then not pinned, and a start refuses to run on it (the
  // service says why) until a set-up finds an interface.
  std::optional<std::uint32_t> interface_index;
  if (auto found = platform::find_default_interface()) {
    interface_index = *found;
  } else {
    diagnostic::write(diagnostic::Level::Warn, "setup",
                      std::string("no default interface: ") + platform::interface_error_text(found.error()));
  }
  EngineEnv engine_env{env->token, std::filesystem::path(env->rpath), env->user.uid};
  if (auto built = init_context(std::move(engine_env), *config, interface_index); !built) {
    diagnostic::write(diagnostic::Level::Error, "setup", "engine context not built: " + built.error().text());
    return kSetupFailed;
  }
  return kSetupOk;
}

}  // namespace kelvra::engine
