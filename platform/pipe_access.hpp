// Who may talk to the service over its local socket.
//
// The peer's credentials come from the kernel (SO_PEERCRED). Root is always served;
// further users and one group are named by the settings KELVRA_PIPE_ALLOW_UIDS
// (comma-separated user ids) and KELVRA_PIPE_ALLOW_GROUP (a group name or id).
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/local/stream_protocol.hpp>

namespace kelvra::platform {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class PipeAccessPolicy {
 public:
  PipeAccessPolicy() = default;
  PipeAccessPolicy(std::vector<uid_t> uids, std::optional<gid_t> group) : uids_(std::move(uids)), group_(group) {}

  // From the settings. Fails with the text of the first entry it cannot read, so a
  // typo never widens or silently narrows who is served.
  static std::expected<PipeAccessPolicy, std::string> from_settings();

  // Root, an allowed uid, or a member of the allowed group (primary or supplementary).
  bool allows(const PeerCredentials& peer) const;

 private:
  std::vector<uid_t> uids_;
  std::optional<gid_t> group_;
};

std::expected<PeerCredentials, std::error_code> peer_credentials(boost::asio::local::stream_protocol::socket& socket);

}  // namespace kelvra::platform
