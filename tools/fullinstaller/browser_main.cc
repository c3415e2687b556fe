// velkora: the stand-in browser program. It prints its version and its arguments and ends.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", VELKORA_STAND_IN_VERSION);
    return 0;
  }
  std::printf("Velkora %s (stand-in browser)\n", VELKORA_STAND_IN_VERSION);
  for (int i = 1; i < argc; ++i) std::printf("argument %d: %s\n", i, argv[i]);
  return 0;
}
