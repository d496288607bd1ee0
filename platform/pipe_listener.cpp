#include "platform/pipe_listener.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/settings.hpp"

namespace kelvra::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code prepare_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return last_error();
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // Anyone else who can write here could swap the socket for their own.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

std::error_code remove_stale_socket(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code{} : last_error();
  if (!S_ISSOCK(st.st_mode)) return std::make_error_code(std::errc::file_exists);
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

}  // namespace

std::string pipe_path() { return setting_or("KELVRA_PIPE_PATH", kDefaultPipePath); }

std::expected<PipeListener, std::error_code> PipeListener::open(const boost::asio::any_io_executor& executor,
                                                                const std::string& path) {
  const auto dir = std::filesystem::path(path).parent_path();
  if (auto ec = prepare_directory(dir.empty() ? "." : dir.string())) return std::unexpected(ec);
  if (auto ec = remove_stale_socket(path)) return std::unexpected(ec);

  Acceptor acceptor(executor);
  boost::system::error_code ec;
  const boost::asio::local::stream_protocol::endpoint endpoint(path);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(std::error_code(ec.value(), std::system_category()));
  // Everyone may connect; the peer check on each connection decides who is served.
  if (::chmod(path.c_str(), 0666) != 0) return std::unexpected(last_error());
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return PipeListener(std::move(acceptor), path, st.st_ino);
}

PipeListener::PipeListener(Acceptor acceptor, std::string path, ino_t inode)
    : acceptor_(std::move(acceptor)), path_(std::move(path)), inode_(inode) {}

PipeListener::PipeListener(PipeListener&& other) noexcept
    : acceptor_(std::move(other.acceptor_)), path_(std::move(other.path_)), inode_(other.inode_) {
  other.inode_ = 0;
}

PipeListener::~PipeListener() {
  if (inode_ == 0) return;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) ::unlink(path_.c_str());
}

}  // namespace kelvra::platform
