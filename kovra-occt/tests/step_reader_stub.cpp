// A stand-in for the STEP reader helper that misbehaves as its file says: the tests give the
// bridge this program as the helper to see every way a helper can fail become an error text.
//   crash   ends with a segmentation fault
//   hang    never ends
//   memory  takes ever more memory
//   flood   writes without end
//   exit    ends with exit code 3 after a well-formed error answer
//   quiet   ends well without a word
// Anything else is answered as an error answer with the file's text.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string what((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (what == "crash") {
    // A sanitizer build's own handler would catch the signal and end with an exit code: the
    // stand-in dies of it as a helper without one does.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  } else if (what == "hang") {
    // Waits until the reader's time limit ends it.
    for (;;)
      ::pause();
  } else if (what == "memory") {
    std::vector<char*> kept;
    for (;;) {
      char* block = new char[std::size_t{16} << 20];
      std::memset(block, 1, std::size_t{16} << 20);
      kept.push_back(block);
    }
  } else if (what == "flood") {
    const std::string line(4096, 'x');
    for (;;)
      std::fwrite(line.data(), 1, line.size(), stdout);
  } else if (what == "exit") {
    std::fputs("KOVRA-STEP 1 error\nSTEP nejde přečíst", stdout);
    return 3;
  } else if (what == "quiet") {
    return 0;
  }
  std::fputs(("KOVRA-STEP 1 error\n" + what).c_str(), stdout);
  return 0;
}
