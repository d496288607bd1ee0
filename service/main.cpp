#include <cstdio>
#include <cstdlib>

#include "service/service_main.hpp"

int main(int argc, char** argv) {
  const int code = kelvra::service::run_service(argc, argv);
  // The engine has been stopped; the runtime's threads end with the process rather than
  // through static destructors that would race them.
  std::fflush(nullptr);
  std::_Exit(code);
}
