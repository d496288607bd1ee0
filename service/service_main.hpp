// The service program as a foreground Linux program: reads its two documents (from
// private files or standard input, never from arguments), sets the engine up, serves
// the pipe, and on SIGTERM, SIGINT, SIGHUP, the pipe's service stop or the end of the
// process named by --watch-pid (the program that started it) stops the engine (bounded
// wait), closes the pipe (its socket file goes) and exits with 0. A --watch-pid process
// that is already gone at start exits with 1. Bad arguments exit
// with 2; a failed set-up, or another service answering on the pipe's path, with 1.
// No document is ever printed.
#pragma once

namespace kelvra::service {

int run_service(int argc, const char* const* argv);

}  // namespace kelvra::service
