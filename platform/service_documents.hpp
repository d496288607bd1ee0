// The two documents the service starts from: the encrypted environment document and
// the configuration document. They come from two files (--env-file F --config-file F)
// that only their owner may read, or on standard input (--stdin: the first line is the
// environment document, the rest the configuration document). They are never taken
// as arguments: every local user can read a process's command line.
#pragma once

#include <cstdio>
#include <expected>
#include <string>

namespace kelvra::platform {

struct ServiceDocuments {
  std::string environment;
  std::string configuration;
};

// The answer to documents given as arguments, or to none at all.
inline constexpr const char* kDocumentWays =
    "the documents are not taken as arguments, which every local user can read; pass them in files of mode "
    "0600 (--env-file FILE --config-file FILE) or on standard input (--stdin)";

// The failure text names the argument or file, never a document's content.
std::expected<ServiceDocuments, std::string> read_service_documents(int argc, const char* const* argv,
                                                                    std::FILE* input = stdin);

// The whole file, when it is a regular file that group and others can neither read
// nor write. Symbolic links are not followed.
std::expected<std::string, std::string> read_private_file(const std::string& path);

}  // namespace kelvra::platform
