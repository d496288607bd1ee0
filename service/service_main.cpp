#include "service/service_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "core/account/body_key.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_setup.hpp"
#include "core/engine/engine_state.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/pipe_listener.hpp"
#include "platform/service_control.hpp"
#include "platform/service_documents.hpp"
#include "service/engine_commands.hpp"
#include "service/pipe_output.hpp"

namespace kelvra::service {

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitSetupFailed = 1;
constexpr auto kEngineStopLimit = std::chrono::seconds(5);
constexpr auto kPipeStopLimit = std::chrono::seconds(2);

void print_usage() {
  std::cerr << "usage: kelvra_service --env-file FILE --config-file FILE   (files of mode 0600)\n"
               "       kelvra_service --stdin   (first line: environment document; the rest: configuration)\n"
               "       either with --watch-pid PID: stop when the process PID (the starting program) ends\n";
}

// Cancels the pipe server and waits a little for it to end: its socket file goes with it.
void stop_pipe_server(const runtime::TaskHandle& pipe) {
  pipe.abort();
  const auto deadline = std::chrono::steady_clock::now() + kPipeStopLimit;
  while (!pipe.finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int run_service(int argc, const char* const* argv) {
  (void)platform::raise_descriptor_limit();  // best effort: a failure keeps the limit as it was
  auto control = platform::ServiceControl::install();
  if (!control) {
    std::cerr << "Error: " << control.error().message() << "\n";
    return kExitSetupFailed;
  }
  auto arguments = platform::take_watch_argument(argc, argv);
  if (!arguments) {
    std::cerr << "kelvra_service: " << arguments.error() << "\n";
    print_usage();
    return kExitBadArguments;
  }
  if (arguments->watch_pid) {
    auto parent = platform::ParentWatch::open(*arguments->watch_pid);
    if (!parent) {
      std::cerr << "kelvra_service: " << parent.error() << "\n";
      return kExitSetupFailed;
    }
    control->watch(std::move(*parent));
  }
  std::vector<const char*> rest;
  for (const auto& argument : arguments->rest) rest.push_back(argument.c_str());
  auto documents = platform::read_service_documents(static_cast<int>(rest.size()), rest.data());
  if (!documents) {
    std::cerr << "kelvra_service: " << documents.error() << "\n";
    print_usage();
    return kExitBadArguments;
  }
  if (auto key = account::load_body_key(); !key) {
    std::cerr << "kelvra_service: " << key.error().text() << "\n";
    return kExitBadArguments;
  }
  auto access = platform::PipeAccessPolicy::from_settings();
  if (!access) {
    std::cerr << "kelvra_service: " << access.error() << "\n";
    return kExitBadArguments;
  }

  const std::string path = platform::pipe_path();
  if (platform::pipe_answers(path)) {
    std::cerr << "kelvra_service: another service answers on " << path << "\n";
    return kExitSetupFailed;
  }

  auto slot = std::make_shared<ClientSenderSlot>();
  const std::int32_t code =
      engine::setup_engine(documents->environment, documents->configuration, std::make_shared<PipeOutput>(slot));
  *documents = {};  // the login secret is not kept around longer than needed
  if (code != engine::kSetupOk) {
    std::cerr << "kelvra_service: set-up failed with code " << code << "\n";
    return kExitSetupFailed;
  }

  PipeServerOptions options{path, std::move(*access)};
  options.on_listening = [](const std::string& at) { std::cerr << "kelvra_service: serving " << at << std::endl; };
  auto handler = std::make_shared<EngineCommands>([&control] { control->request_stop(); }, slot);
  runtime::TaskHandle pipe;
  {
    auto& shared = engine::engine_state();
    std::shared_lock lock(shared.lock);
    pipe = runtime::spawn(shared.state.runtime->executor(), run_pipe_server(slot, handler, std::move(options)));
  }

  if (control->wait() == platform::StopReason::ParentGone)
    std::cerr << "kelvra_service: the program that started the service is gone; stopping\n";
  if (!engine::stop_engine_and_wait(kEngineStopLimit)) std::cerr << "kelvra_service: the engine did not stop in time\n";
  stop_pipe_server(pipe);
  // The run has given back its ports; the runtime's threads end with the process, not
  // through destructors that would race them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kelvra::service
