/*
 * Builds DNS errors by putting a fixed text for the kind in front of the caller's detail, so
 * callers pass only what is specific to the failure.
 */
#include "core/dns/dns_error.hpp"

namespace kelvra::dns {

namespace {

std::string_view prefix_of(DnsErrorKind kind) {
  switch (kind) {
    case DnsErrorKind::Decode: return "dns message decode error: ";
    case DnsErrorKind::Encode: return "dns message encode error: ";
    // Complete without a detail, unlike the prefixes that end in a space.
    case DnsErrorKind::NoNameServers: return "no name servers";
    case DnsErrorKind::Transport: return "dns transport error: ";
    case DnsErrorKind::ServerFailure: return "dns server failure: ";
    case DnsErrorKind::NoRecords: return "no records found for ";
  }
  return "dns error: ";
}

}  // namespace

Error dns_error(DnsErrorKind kind, std::string_view detail) {
  std::string text(prefix_of(kind));
  text.append(detail);
  return Error(kind, std::move(text));
}

}  // namespace kelvra::dns
