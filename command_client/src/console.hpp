// The console the program talks through: the interpreter writes results and complaints here and reads its
// lines from here, so that tests can script it.
#pragma once

#include <cstddef>
#include <functional>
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

// Cuts lines out of an input exactly as fgets does, through a buffer of its own, so that many lines cost one
// system read. The end of input and a failed read are final, as for a stream.
class LineReader {
public:
    // Fills at most `size` bytes and returns their number; 0 at the end of input, negative on failure.
    using Source = std::function<long(char* bytes, std::size_t size)>;

    // `beforeRead` runs before every call of `source`, that is before every read that may have to wait.
    explicit LineReader(Source source, std::function<void()> beforeRead = {})
        : source_(std::move(source)), beforeRead_(std::move(beforeRead)) {}
    bool ReadLine(char* line, std::size_t size);

private:
    bool Fill();

    Source source_;
    std::function<void()> beforeRead_;
    char buffer_[8192];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// Standard output, standard error and standard input. Standard output is flushed before a read of standard
// input that may wait, so the prompt is visible then, and before anything goes to standard error, so the two
// streams stay in order; between lines that are already read it is not, which saves a write per command.
class StdConsole final : public Console {
public:
    StdConsole();
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;
    bool ReadLine(char* buffer, std::size_t size) override;

private:
    LineReader input_;
};

}  // namespace morvik
