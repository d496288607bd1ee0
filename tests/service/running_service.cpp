/*
 * Makes the key and documents a service process needs, starts that process with its standard
 * streams redirected, and then watches it through its log file, its exit status and /proc. A
 * ServiceFolder comes first: the process gets its key file, log directory and documents from it,
 * so the folder must stay while the process runs. exit_code_ is set once the child has been
 * reaped, and from then on stop() and the destructor no longer signal or wait for that pid.
 */
#include "tests/service/running_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/account/body_cipher.hpp"

extern char** environ;

namespace kelvra::test {

namespace {

using namespace std::chrono_literals;

account::BodyKey fresh_key() {
  std::random_device random;
  account::BodyKey key{};
  for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
  return key;
}

// The key as its file holds it: 64 hexadecimal characters and a line end.
std::string key_file_text(const account::BodyKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : key) {
    // The high half of the byte goes first: 0xa3 gives 'a' (10), then '3'.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text + "\n";
}

}  // namespace

// dir_ is built from folder_, which is declared before it. Destruction runs the other way, so the
// key file goes before the folder that holds it.
ServiceFolder::ServiceFolder() : folder_("kelvra-service"), dir_(folder_.path()) {
  ::chmod(dir_.c_str(), 0755);  // others may reach the socket, as under /run
  std::filesystem::create_directories(dir_ + "/root/acl");
  std::ofstream(dir_ + "/root/acl/default.conf") << "";
  const account::BodyKey key = fresh_key();
  key_ = std::make_unique<PrivateFile>(key_file_text(key), "body-key", dir_);
  const std::string environment =
      R"({"host":"https://127.0.0.1:9","rpath":")" + dir_ +
      R"(/root","token":"0123456789abcdef",)"
      R"("user":{"uid":7,"flow":1000000,"pflow":0},)"
      R"("device":{"did":"d","host":"h","version":"1","app_version":"1","platform":"linux"}})";
  const std::string configuration =
      R"({"log":{"level":"info","output":"console"},"dns":{"platform":{"secure":"127.0.0.1:9","bare":"127.0.0.1:9"},)"
      R"("local_dns":{"strategy":"direct","direct_dns":"127.0.0.1:9"}}})";
  // The environment is encrypted with the same key the file holds, while the configuration stays
  // plain. The first line end is the border between them.
  documents_ = account::encrypt_text(environment, key) + "\n" + configuration;
}

RunningService::RunningService(const ServiceFolder& folder, const std::string& pipe,
                               std::vector<std::string> settings) {
  char log_name[] = "/tmp/kelvra-service-log-XXXXXX";
  const int log_fd = ::mkstemp(log_name);
  if (log_fd < 0) throw std::runtime_error("mkstemp failed");
  log_path_ = log_name;
  int input[2];
  // Close-on-exec keeps the write end out of the started program, which would otherwise hold its
  // own input open and never see it end. The copies made by dup2 do not inherit the flag.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // Everything the child needs is made before fork: a forked child of a threaded
  // program may only call async-signal-safe functions.
  settings.push_back("KELVRA_PIPE_PATH=" + pipe);
  settings.push_back("KELVRA_BODY_KEY_FILE=" + folder.key_path());
  settings.push_back("KELVRA_LOG_DIR=" + folder.dir() + "/log");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool overridden = false;
    // Whole names are compared, so an inherited KELVRA_LOG_DIR=/a is dropped when the settings
    // hold KELVRA_LOG_DIR=/b. With both present, a lookup could find the inherited one first.
    for (const auto& s : settings) overridden |= entry.substr(0, entry.find('=')) == s.substr(0, s.find('='));
    if (!overridden) environment.emplace_back(entry);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must not change from here until
  // the exec.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = KELVRA_BINARY_DIR "/service/kelvra_service";
  std::string stdin_flag = "--stdin";
  char* argv[] = {program.data(), stdin_flag.data(), nullptr};

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(log_fd, 2);
    ::dup2(log_fd, 1);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(log_fd);
  // Closing the write end afterwards is what tells the child that its input is complete.
  const std::string& text = folder.documents();
  (void)!::write(input[1], text.data(), text.size());
  ::close(input[1]);
}

RunningService::~RunningService() {
  // After wait_exit has reaped the child, its pid may belong to another process, so it is left
  // alone.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(log_path_.c_str());
}

std::string RunningService::output() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RunningService::wait_for_output(std::string_view text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look catches text that arrived during the final sleep, and gives a zero limit one
  // check.
  return output().find(text) != std::string::npos;
}

std::optional<int> RunningService::wait_exit(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // An ordinary exit keeps its code; death by signal is shifted, so SIGKILL (9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<int> RunningService::stop(int signal) {
  if (!exit_code_) ::kill(pid_, signal);
  return wait_exit();
}

// A line such as "VmRSS:  5120 kB" gives 5120, since stol skips the blanks and stops at the unit.
// A process that is gone has no such line and gives -1.
long RunningService::resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

test::RunResult kelvractl(const std::string& pipe, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
  std::vector<std::string> argv{KELVRA_BINARY_DIR "/tools/kelvractl", "--pipe", pipe};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, {}, limit);
}

}  // namespace kelvra::test
