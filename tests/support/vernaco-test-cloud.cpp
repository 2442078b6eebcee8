// The test cloud service as a program of its own, for tests that drive the
// real window: prints its address on the first line and serves until its
// standard input closes.
//
//   vernaco-test-cloud [port]
#include <cstdlib>
#include <iostream>
#include <string>

#include "cloud_service.hpp"

int main(int argc, char** argv) {
  vernaco::testing::CloudService service(argc > 1 ? std::atoi(argv[1]) : 0);
  std::cout << service.url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
