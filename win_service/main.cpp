/*
 * Prints the usage text and exits, choosing stream and exit status by argument count alone.
 */
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  std::fputs(
      "usage: kelvra_service <environment document> <configuration document>\n"
      "       kelvra_service --env-file FILE --config-file FILE\n",
      argc == 3 ? stdout : stderr);
  return argc == 3 ? 0 : 2;
}
