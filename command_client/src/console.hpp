// The console the program talks through: the interpreter writes results and complaints here and reads its
// lines from here, so that tests can script it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

namespace morvik {

class Console {
public:
    virtual ~Console() = default;
    virtual void Out(std::string_view text) = 0;
    virtual void Err(std::string_view text) = 0;
    // Shows the prompt for the next line. A console that edits lines shows it itself, when it reads.
    virtual void Prompt(std::string_view text) { Out(text); }
    // Reads like fgets: at most size-1 characters of one line, its line feed included when it fits, then a zero.
    // Returns the number of characters read (a zero byte among them included), 0 at the end of input. `size`
    // is at least 2.
    virtual std::size_t ReadLine(char* buffer, std::size_t size) = 0;
    // A line was read whole and taken as a command line (not refused); a console with a history keeps it.
    virtual void Accepted(std::string_view line) { (void)line; }
    // Writes out what the output side still holds, at the end. False when some output could not be written:
    // the console has then said so on its error side, once.
    virtual bool FinishOutput() { return true; }
};

// A command line: at most 255 characters (bytes), its line end not counted, and a zero.
inline constexpr std::size_t LINE_BUFFER_SIZE = 256;
inline constexpr std::size_t LINE_MAX_CHARACTERS = LINE_BUFFER_SIZE - 1;
// The same with room for the line feed, which belongs to the line as read.
using CommandLine = char[LINE_BUFFER_SIZE + 1];

enum class LineResult { Line, TooLong, End };

// Reads one whole line through `console`. A line of at most LINE_MAX_CHARACTERS is stored in `line` with its
// line feed (if it had one) and a zero; a carriage return right before the line feed belongs to the line end
// and is dropped. A longer line is read to its end and refused whole (TooLong, `line` untouched), so that no
// piece of it can run as a command. End when the input ends before any character of a line.
LineResult ReadCommandLine(Console& console, CommandLine& line);

// Cuts lines out of an input exactly as fgets does, through a buffer of its own, so that many lines cost one
// system read. The end of input and a failed read are final, as for a stream.
class LineReader {
public:
    // Fills at most `size` bytes and returns their number; 0 at the end of input, negative on failure.
    using Source = std::function<long(char* bytes, std::size_t size)>;

    // `beforeRead` runs before every call of `source`, that is before every read that may have to wait.
    explicit LineReader(Source source, std::function<void()> beforeRead = {})
        : source_(std::move(source)), beforeRead_(std::move(beforeRead)) {}
    // `length`, when given, receives the number of characters stored (a zero byte among them included).
    bool ReadLine(char* line, std::size_t size, std::size_t* length = nullptr);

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
// The first write to standard output that fails (a full disk) is reported on standard error with the
// system's reason, and nothing more is written there: the results after it would only leave a gap. A failed
// write to standard error has nowhere to be reported and changes nothing.
// On Windows standard input is read as bytes, as on Linux (no CR LF translation, 0x1A is no end), and an
// output stream that is a console gets the text through the console's wide-character interface.
class StdConsole : public Console {
public:
    StdConsole();
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;
    std::size_t ReadLine(char* buffer, std::size_t size) override;
    bool FinishOutput() override;

private:
    // False when the stream did not take all of `text`, errno telling why.
    static bool Write(std::FILE* stream, void* console, std::string_view text);
    void FlushOut();
    // Notes the first failed write to standard output and reports it, `error` being its errno.
    void LoseOut(int error);

    bool outLost_ = false;
    LineReader input_;
    [[maybe_unused]] void* outConsole_ = nullptr;  // Windows: the console behind standard output, if it is one
    [[maybe_unused]] void* errConsole_ = nullptr;
};

}  // namespace morvik
