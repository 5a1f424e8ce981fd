// The console the program talks through: the interpreter writes results and complaints here and reads its
// lines from here, so that tests can script it.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvik {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
  // Reads like fgets: at most size-1 characters of one line, its line feed included when it fits, then a zero.
  // False at the end of input.
  virtual bool ReadLine(char* buffer, std::size_t size) = 0;
};

// Standard output, standard error and standard input. Standard output is flushed before every read and before
// anything goes to standard error, so the prompt is visible and the two streams stay in order.
class StdConsole final : public Console {
 public:
  void Out(std::string_view text) override;
  void Err(std::string_view text) override;
  bool ReadLine(char* buffer, std::size_t size) override;
};

}  // namespace morvik
