#include "console.hpp"

#include <cstdio>

namespace morvik {

void StdConsole::Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::Err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool StdConsole::ReadLine(char* buffer, std::size_t size) {
  std::fflush(stdout);
  return std::fgets(buffer, static_cast<int>(size), stdin) != nullptr;
}

}  // namespace morvik
