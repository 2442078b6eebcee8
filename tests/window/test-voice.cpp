// Installs a natural voice made of random numbers into a folder, for the
// window cases that read aloud: vernaco-test-voice FOLDER VOICE-ID...
#include <cstdio>
#include <string>
#include <vector>

#include "voice_folder.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER VOICE-ID...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> voices(argv + 2, argv + argc);
  if (auto st = murrel::testkit::write_voice_folder(argv[1], voices); !st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
