// The service program as a foreground Linux program: reads its two documents, sets
// the engine up, serves the pipe, and on SIGTERM, SIGINT or the pipe's service stop
// stops the engine (bounded wait) and exits with 0. Bad arguments exit with 2, a
// failed set-up with 1 after printing the set-up code; no document is ever printed.
#pragma once

namespace kelvra::service {

int run_service(int argc, const char* const* argv);

}  // namespace kelvra::service
