/*
 * Opens the service's listening Unix socket and takes its file away again at the end. open()
 * checks the path and its directory, clears a stale socket file through remove_stale_socket() and
 * pipe_answers(), then binds, listens and widens the file's mode. The inode it notes last ties the
 * PipeListener to the file it made, and the destructor unlinks the path only while that inode
 * still matches.
 */
#include "platform/pipe_listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/owned_directory.hpp"
#include "platform/settings.hpp"

namespace kelvra::platform {

bool pipe_answers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most 107 characters into the 108-byte sun_path; the zeroed address supplies the
  // terminator.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                        errno == EAGAIN;  // a full backlog: a live server all the same
  ::close(fd);
  return answered;
}

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code remove_stale_socket(const std::string& path) {
  struct stat st{};
  // lstat does not follow a symbolic link, so a link at the path is refused below as something
  // other than a socket.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code{} : last_error();
  if (!S_ISSOCK(st.st_mode)) return std::make_error_code(std::errc::file_exists);
  // A socket someone still serves on belongs to another running service: leave it.
  if (pipe_answers(path)) return std::make_error_code(std::errc::address_in_use);
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

}  // namespace

std::string pipe_path() { return setting_or("KELVRA_PIPE_PATH", kDefaultPipePath); }

std::expected<PipeListener, std::error_code> PipeListener::open(const boost::asio::any_io_executor& executor,
                                                                const std::string& path) {
  // The path must leave room for the terminating zero: with a 108-byte sun_path, 107 characters
  // pass and 108 fail.
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path))
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  const auto dir = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path, so the current directory is checked instead.
  if (auto ec = ensure_owned_directory(dir.empty() ? "." : dir.string(), 0755)) return std::unexpected(ec);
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
  // Inode 0 marks the moved-from object as owning no file, so its destructor returns at once.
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
