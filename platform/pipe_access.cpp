/*
 * Decides who may use the pipe. from_settings() turns two settings into a policy of user ids and
 * an optional group, peer_credentials() asks the kernel who is at the other end of a connected
 * socket, and allows() compares the two. A setting that cannot be understood is an error and not a
 * skipped entry, so a typing mistake does not silently change who gets in.
 */
#include "platform/pipe_access.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/settings.hpp"

namespace kelvra::platform {

namespace {

template <class Id>
std::optional<Id> parse_id(std::string_view text) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // For a 32-bit id, 4294967294 is the largest value accepted; 4294967295, which is -1 in that
  // type, and larger numbers are refused before the cast could wrap them.
  if (value > static_cast<unsigned long>(static_cast<Id>(-1)) - 1) return std::nullopt;  // -1 is "no id"
  return static_cast<Id>(value);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<gid_t> lookup_group(const std::string& name) {
  // A number is taken as the group id as it stands, without asking whether such a group exists;
  // other text is looked up by name.
  if (auto id = parse_id<gid_t>(name)) return id;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  return found->gr_gid;
}

// Supplementary groups of the peer's user, from the group database.
bool user_in_group(uid_t uid, gid_t group_id) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  // getgrouplist sets `count` to the number of groups (never negative), also when there
  // are more than room for.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With 70 groups the first call returns -1 and sets `count` to 70, so the second has room for
  // them.
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) == -1) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) == -1) return false;
  }
  // Cuts off the unused entries, which are zero and would otherwise match group 0.
  groups.resize(static_cast<std::size_t>(count));
  return std::ranges::find(groups, group_id) != groups.end();
}

}  // namespace

std::expected<PipeAccessPolicy, std::string> PipeAccessPolicy::from_settings() {
  std::vector<uid_t> uids;
  if (auto list = setting("KELVRA_PIPE_ALLOW_UIDS")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto item = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      // Blank items are skipped, so "1000, 1001," gives two ids.
      if (item.empty()) continue;
      auto uid = parse_id<uid_t>(item);
      if (!uid) return std::unexpected("KELVRA_PIPE_ALLOW_UIDS: not a user id: " + std::string(item));
      uids.push_back(*uid);
    }
  }
  std::optional<gid_t> group_id;
  if (auto name = setting("KELVRA_PIPE_ALLOW_GROUP")) {
    group_id = lookup_group(*name);
    if (!group_id) return std::unexpected("KELVRA_PIPE_ALLOW_GROUP: no such group: " + *name);
  }
  return PipeAccessPolicy(std::move(uids), group_id);
}

bool PipeAccessPolicy::allows(const PeerCredentials& peer) const {
  if (peer.uid == 0) return true;
  if (std::ranges::find(uids_, peer.uid) != uids_.end()) return true;
  // The peer's own group is compared first; the group database is read only when that one differs.
  if (group_ && (peer.gid == *group_ || user_in_group(peer.uid, *group_))) return true;
  return false;
}

std::expected<PeerCredentials, std::error_code> peer_credentials(boost::asio::local::stream_protocol::socket& socket) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
    return std::unexpected(std::error_code(errno, std::system_category()));
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

}  // namespace kelvra::platform
