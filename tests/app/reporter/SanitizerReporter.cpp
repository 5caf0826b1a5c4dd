// A stand-in for the gamehost child, started the same way (`--config WHAT`), whose undefined
// behaviour sanitizer (built into it in every build) writes a real report when WHAT is
// "overflow": the runner must fail its test on that report although the program ends with 0.
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* what = argc == 3 && std::strcmp(argv[1], "--config") == 0 ? argv[2] : "";
  volatile int largest = INT_MAX;
  volatile int step = std::strcmp(what, "overflow") == 0 ? 1 : 0;
  const int sum = largest + step;  // past INT_MAX only when asked: the sanitizer reports it
  std::printf("reporter: %s ran, %d\n", what, sum);
  return 0;
}
