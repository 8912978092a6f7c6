// Placeholder for the program's frame: the window engine and the frame are
// not built yet, so the program says so and ends.
#include <cstdio>

int main() {
  std::puts("Penwick: the main frame is not built yet; use penwick-cli (see README).");
  return 0;
}
