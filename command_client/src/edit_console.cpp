#include "edit_console.hpp"

#include "history_file.hpp"
#include "interpreter.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#ifdef MORVIK_LINE_EDITING
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>
#endif

namespace morvik {

std::string HistoryPath(const char* xdgStateHome, const char* home) {
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/morvik/history";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/morvik/history";
    return {};
}

std::vector<std::string> CommandsStartingWith(std::string_view prefix) {
    const bool lower = std::any_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                       std::none_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    std::vector<std::string> found;
    for (std::string candidate : CommandNames()) {
        if (candidate.size() < prefix.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < prefix.size() && match; ++i) {
            match = std::toupper(static_cast<unsigned char>(prefix[i])) == candidate[i];
        }
        if (!match) continue;
        if (lower) {
            for (char& c : candidate) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        found.push_back(std::move(candidate));
    }
    return found;
}

#ifdef MORVIK_LINE_EDITING
namespace {

constexpr const char* PASTE_BEGIN_KEY = "\\e[200~";
constexpr const char* PASTE_END_KEY = "\\e[201~";
constexpr char PASTE_MARKS_ON[] = "\x1b[?2004h";
constexpr char PASTE_MARKS_OFF[] = "\x1b[?2004l";

// A terminal that is dumb, or of no known type, would show the marks as text.
bool TakesPasteMarks() {
    const char* type = std::getenv("TERM");
    return type != nullptr && type[0] != '\0' && std::strcmp(type, "dumb") != 0;
}

// The key that the terminal uses for `which` (VINTR, VSUSP, VQUIT) in the editor's notation ("^C"), or `usual`.
std::string KeyName(int which, char usual) {
    termios mode{};
    char key = usual;
    if (tcgetattr(STDIN_FILENO, &mode) == 0 && mode.c_cc[which] != _POSIX_VDISABLE)
        key = static_cast<char>(mode.c_cc[which]);
    if (key == 0x7F) return "^?";
    if (static_cast<unsigned char>(key) < 0x20) return std::string("^") + static_cast<char>(key + '@');
    return std::string(1, key);
}

// The terminal shows UTF-8 (every text of the program is UTF-8); the editor must count characters in it.
void UseUtf8Characters() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Continue and window-size signals, caught while a console exists: the handler only notes the signal in a
// pipe, and the editor deals with it between two keys, where it may redraw.
int signalPipe[2] = {-1, -1};

void NoteSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

// The signals that end the program. Whatever the editor had done to the terminal is undone first, as the
// shell after us may not do it (dash and scripts do not): the mode the terminal had before the editor took it,
// and no marks on pasted text. Then the signal ends the program as it would have, so the exit status tells it.
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
termios foundMode{};  // set before the handler is installed, never after
volatile std::sig_atomic_t modeFound = 0;
volatile std::sig_atomic_t pasteMarksOn = 0;  // the terminal was asked to mark pasted text

// Only async-signal-safe calls here. In the background the terminal is the shell's: it is left alone.
void EndBySignal(int signal) {
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        if (pasteMarksOn != 0) {
            [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, PASTE_MARKS_OFF, sizeof PASTE_MARKS_OFF - 1);
        }
        if (modeFound != 0) tcsetattr(STDIN_FILENO, TCSANOW, &foundMode);
    }
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

// A key that no keyboard sends (U+009B: the bytes C2 9B in UTF-8); the key reader hands it to the editor when
// the line must be drawn anew.
constexpr wchar_t REDRAW_KEY = 0x9B;
constexpr const char* REDRAW_KEY_TEXT = "\xC2\x9B";

class EditConsole final : public StdConsole {
public:
    // Takes over `editor` (see OpenEditor); `found` is the terminal's mode from before the editor was made, if
    // known.
    EditConsole(EditLine* editor, const termios* found)
        : editor_(editor), history_(history_init()), path_(StatePath()), pasteMarks_(TakesPasteMarks()) {
        HistEvent event;
        history(history_, &event, H_SETSIZE, HISTORY_MAX_LINES);
        history(history_, &event, H_SETUNIQUE, 1);
        LoadKeptLines();

        el_set(editor_, EL_CLIENTDATA, this);
        el_set(editor_, EL_EDITOR, "emacs");
        el_set(editor_, EL_PROMPT, &EditConsole::PromptText);
        el_set(editor_, EL_HIST, history, history_);
        el_set(editor_, EL_ADDFN, "morvik-complete", "Complete a command name", &EditConsole::Complete);
        el_set(editor_, EL_BIND, "^I", "morvik-complete", nullptr);
        // While a line is typed, the interrupt, suspend and quit keys come to the editor as keys, not as signals
        // that could arrive between two reads and be lost: the interrupt key abandons the line, the others do
        // what the terminal would have done. Outside the editor (during an exchange) they are signals as ever.
        el_set(editor_, EL_SETTY, "-d", "-isig", nullptr);
        el_set(editor_, EL_ADDFN, "morvik-abandon", "Abandon the line", &EditConsole::Abandon);
        el_set(editor_, EL_ADDFN, "morvik-suspend", "Suspend the program", &EditConsole::Suspend);
        el_set(editor_, EL_ADDFN, "morvik-quit", "Quit the program", &EditConsole::Quit);
        el_set(editor_, EL_BIND, KeyName(VINTR, 0x03).c_str(), "morvik-abandon", nullptr);
        el_set(editor_, EL_BIND, KeyName(VSUSP, 0x1A).c_str(), "morvik-suspend", nullptr);
        el_set(editor_, EL_BIND, KeyName(VQUIT, 0x1C).c_str(), "morvik-quit", nullptr);
        // After a stop and continue, and after a resize, the key reader has the line drawn anew.
        el_set(editor_, EL_ADDFN, "morvik-redraw", "Draw the line anew", &EditConsole::Redraw);
        el_set(editor_, EL_BIND, REDRAW_KEY_TEXT, "morvik-redraw", nullptr);
        if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction action {};
            action.sa_handler = NoteSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(SIGCONT, &action, &oldContinue_);
            sigaction(SIGWINCH, &action, &oldResize_);
            el_set(editor_, EL_GETCFN, &EditConsole::ReadKey);
            watching_ = true;
        }
        if (found != nullptr) {
            foundMode = *found;
            modeFound = 1;
        }
        struct sigaction ending {};
        ending.sa_handler = EndBySignal;
        sigemptyset(&ending.sa_mask);
        for (int signal : ENDING_SIGNALS) sigaddset(&ending.sa_mask, signal);
        sigaddset(&ending.sa_mask, SIGTTOU);  // the shell taking the terminal meanwhile never stops us there
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
            // A signal the program was started to ignore (nohup, a background job) stays ignored.
            sigaction(ENDING_SIGNALS[i], nullptr, &oldEnding_[i]);
            if (oldEnding_[i].sa_handler != SIG_IGN) sigaction(ENDING_SIGNALS[i], &ending, nullptr);
        }
        // What the keys do in most other programs, whichever sequence the terminal sends.
        el_set(editor_, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
        el_set(editor_, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
        for (const char* home : {"\\e[H", "\\eOH", "\\e[1~", "\\e[7~"})
            el_set(editor_, EL_BIND, home, "ed-move-to-beg", nullptr);
        for (const char* end : {"\\e[F", "\\eOF", "\\e[4~", "\\e[8~"})
            el_set(editor_, EL_BIND, end, "ed-move-to-end", nullptr);
        el_set(editor_, EL_BIND, "\\e[3~", "ed-delete-next-char", nullptr);
        // A terminal marks pasted text when asked to (bracketed paste): its Tabs are never taken for completion.
        el_set(editor_, EL_ADDFN, "morvik-paste-begin", "Pasted text begins", &EditConsole::PasteBegins);
        el_set(editor_, EL_ADDFN, "morvik-paste-end", "Pasted text ends", &EditConsole::PasteEnds);
        el_set(editor_, EL_BIND, PASTE_BEGIN_KEY, "morvik-paste-begin", nullptr);
        el_set(editor_, EL_BIND, PASTE_END_KEY, "morvik-paste-end", nullptr);
        el_source(editor_, nullptr);  // the user's own ~/.editrc, if any
    }
    ~EditConsole() override {
        // Held by another process, the file is cut back by the next session instead: the lines are in it.
        if (appended_ > 0 && !path_.empty()) {
            const HistoryAccess trimmed = TrimHistory(path_, HISTORY_MAX_LINES);
            if (trimmed != HistoryAccess::Ready && trimmed != HistoryAccess::Busy) TellSaveFailure();
        }
        if (watching_) {
            sigaction(SIGCONT, &oldContinue_, nullptr);
            sigaction(SIGWINCH, &oldResize_, nullptr);
        }
        el_end(editor_);  // the terminal's mode as the editor found it
        for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i)
            sigaction(ENDING_SIGNALS[i], &oldEnding_[i], nullptr);
        history_end(history_);
    }
    EditConsole(const EditConsole&) = delete;
    EditConsole& operator=(const EditConsole&) = delete;

    void Prompt(std::string_view text) override { prompt_.assign(text); }

    std::size_t ReadLine(char* buffer, std::size_t size) override {
        if (size == 0) return 0;
        if (next_ == line_.size() && !Edit()) return 0;
        std::size_t n = 0;
        while (n + 1 < size && next_ < line_.size()) {
            buffer[n] = line_[next_++];
            if (buffer[n++] == '\n') break;
        }
        buffer[n] = '\0';
        return n;
    }

    void Accepted(std::string_view line) override {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (line.empty()) return;
        HistEvent event;
        history(history_, &event, H_ENTER, std::string(line).c_str());
        if (path_.empty()) return;
        // Appended at once, so that a session that ends any way at all keeps what was typed, and a session
        // beside it keeps its own lines; cut back to the last lines now and then, and at the end.
        ++appended_;
        const HistoryAccess saved = AppendHistory(path_, line, appended_ % HISTORY_TRIM_EVERY == 0, HISTORY_MAX_LINES);
        if (saved == HistoryAccess::Busy) {
            LeaveBusyHistory();
        } else if (saved != HistoryAccess::Ready) {
            TellSaveFailure();
        }
    }

    // An editor for the terminal, or null when the editor cannot drive it (its type is unknown): what the
    // editor would say about that, in English, is kept from the user.
    static EditLine* OpenEditor(const char* programName) {
        char* said = nullptr;
        std::size_t length = 0;
        std::FILE* complaints = open_memstream(&said, &length);
        if (complaints == nullptr) return el_init(programName, stdin, stdout, stderr);
        EditLine* editor = el_init(programName, stdin, stdout, complaints);
        std::fflush(complaints);
        const bool complained = length > 0;
        if (editor != nullptr) el_set(editor, EL_SETFP, 2, stderr);
        std::fclose(complaints);
        std::free(said);
        if (editor != nullptr && complained) {
            el_end(editor);
            return nullptr;
        }
        return editor;
    }

private:
    void LoadKeptLines() {
        if (path_.empty()) return;
        std::vector<std::string> lines;
        const HistoryAccess access = LoadHistory(path_, &lines, HISTORY_MAX_LINES);
        if (access == HistoryAccess::Busy) {
            LeaveBusyHistory();
            return;
        }
        if (access != HistoryAccess::Ready) {
            Err(access == HistoryAccess::NotAFile ? path_ + " は通常のファイルではないため、履歴を使いません。\n"
                                                  : path_ + " から履歴を読み込めませんでした。\n");
            if (access == HistoryAccess::NotAFile) path_.clear();
            return;
        }
        HistEvent event;
        for (const std::string& line : lines) history(history_, &event, H_ENTER, line.c_str());
    }

    // Another process keeps the file locked (a session that hangs, say): rather than wait for it again and
    // again, this session goes on without the file.
    void LeaveBusyHistory() {
        Err(path_ + " は他のプロセスが使用中のため、履歴を使いません。\n");
        path_.clear();
    }

    void TellSaveFailure() {
        if (saveFailureTold_) return;
        saveFailureTold_ = true;
        Err(path_ + " に履歴を保存できませんでした。\n");
    }

    static std::string StatePath() {
        std::string path = HistoryPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        if (path.empty()) return path;
        std::error_code error;
        const auto folder = std::filesystem::path(path).parent_path();
        std::filesystem::create_directories(folder, error);
        return path;
    }

    static char* PromptText(EditLine* editor) { return Self(editor).prompt_.data(); }

    static EditConsole& Self(EditLine* editor) {
        void* self = nullptr;
        el_get(editor, EL_CLIENTDATA, &self);
        return *static_cast<EditConsole*>(self);
    }

    static unsigned char Abandon(EditLine* editor, int) {
        Self(editor).abandoned_ = true;
        return CC_NEWLINE;
    }

    // The terminal is handed back in the mode the editor found it; once continued, the key reader sets the
    // editor's mode again and redraws (the shell restores its own mode meanwhile).
    static unsigned char Suspend(EditLine* editor, int) {
        EditConsole& self = Self(editor);
        self.MarkPastes(false);
        el_set(editor, EL_PREP_TERM, 0);
        raise(SIGTSTP);
        el_set(editor, EL_PREP_TERM, 1);
        self.MarkPastes(true);
        return CC_NORM;
    }

    // Asks the terminal to mark pasted text, or no more, when it takes the marks.
    void MarkPastes(bool on) {
        if (!pasteMarks_) return;
        if (on) pasteMarksOn = 1;
        std::fputs(on ? PASTE_MARKS_ON : PASTE_MARKS_OFF, stdout);
        std::fflush(stdout);
        if (!on) pasteMarksOn = 0;
    }

    static unsigned char Redraw(EditLine* editor, int) {
        el_resize(editor);
        return CC_REDISPLAY;
    }

    // Drains the signal pipe; true when a signal there asks for a redraw. After a stop, whoever had the terminal
    // meanwhile (the shell, after Ctrl-Z or kill -STOP) has set its own mode: the editor's is set again.
    bool TakeSignals() {
        bool redraw = false;
        unsigned char signals[64];
        for (int rounds = 0; rounds < 16; ++rounds) {
            const ssize_t n = read(signalPipe[0], signals, sizeof signals);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (signals[i] == SIGCONT) {
                    el_set(editor_, EL_PREP_TERM, 0);
                    el_set(editor_, EL_PREP_TERM, 1);
                }
                redraw = true;
            }
        }
        return redraw;
    }

    // The editor's key reader, as its own but for the signals noted meanwhile: one character of the UTF-8 input
    // (bytes that form none are dropped); 1, 0 at the end of input, -1 on failure. The signals are taken as
    // soon as they come (a pipe left full would wake every wait at once); the redraw they ask for waits until
    // a character begun is whole.
    static int ReadKey(EditLine* editor, wchar_t* key) {
        EditConsole& self = Self(editor);
        char bytes[MB_LEN_MAX];
        std::size_t count = 0;
        for (;;) {
            if (count == 0 && self.redrawOwed_) {
                self.redrawOwed_ = false;
                *key = REDRAW_KEY;
                return 1;
            }
            pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            if (poll(watch, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if ((watch[1].revents & POLLIN) != 0 && self.TakeSignals()) self.redrawOwed_ = true;
            if (watch[0].revents == 0 || (count == 0 && self.redrawOwed_)) continue;
            const ssize_t n = read(STDIN_FILENO, bytes + count, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *key = L'\0';
                return n == 0 ? 0 : -1;
            }
            ++count;
            if (Decode(bytes, &count, key)) return 1;
        }
    }

    // A character from the first `count` bytes: true when they form one; otherwise false, with what may still
    // begin one kept (an incomplete sequence, or the last byte after bytes that form none).
    static bool Decode(char* bytes, std::size_t* count, wchar_t* key) {
        for (int tries = 0; tries < 2; ++tries) {
            std::mbstate_t state{};
            const std::size_t length = std::mbrtowc(key, bytes, *count, &state);
            if (length == static_cast<std::size_t>(-2) && *count < MB_LEN_MAX) return false;  // more to come
            if (length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2)) {
                if (length == 0) *key = L'\0';
                *count = 0;
                return true;
            }
            if (*count == 1) break;
            bytes[0] = bytes[*count - 1];
            *count = 1;
        }
        *count = 0;
        return false;
    }

    static unsigned char PasteBegins(EditLine* editor, int) {
        Self(editor).pasting_ = true;
        return CC_NORM;
    }

    static unsigned char PasteEnds(EditLine* editor, int) {
        Self(editor).pasting_ = false;
        return CC_NORM;
    }

    static unsigned char Quit(EditLine*, int) {
        raise(SIGQUIT);
        return CC_REDISPLAY;
    }

    // Tab completes the command word while the cursor is in it; anywhere else, and in pasted text, it is part
    // of the line (it parts a mask from its value), exactly as in piped input.
    static unsigned char Complete(EditLine* editor, int) {
        const LineInfo* info = el_line(editor);
        std::string_view before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
        const std::size_t start = before.find_first_not_of(" \t");
        const std::string_view word = start == std::string_view::npos ? std::string_view{} : before.substr(start);
        if (word.find_first_of(" \t") != std::string_view::npos || Self(editor).pasting_) {
            el_insertstr(editor, "\t");
            return CC_REFRESH;
        }
        if (info->cursor != info->lastchar) return CC_ERROR;
        const std::vector<std::string> names = CommandsStartingWith(word);
        if (names.empty()) return CC_ERROR;
        std::size_t common = names.front().size();
        for (const std::string& name : names) {
            std::size_t i = 0;
            while (i < common && i < name.size() && name[i] == names.front()[i]) ++i;
            common = i;
        }
        if (names.size() == 1) {
            el_insertstr(editor, (names.front().substr(word.size()) + " ").c_str());
            return CC_REFRESH;
        }
        if (common > word.size()) {
            el_insertstr(editor, names.front().substr(word.size(), common - word.size()).c_str());
            return CC_REFRESH;
        }
        std::string list = "\n";
        for (const std::string& name : names) list += name + "  ";
        list += "\n";
        std::fputs(list.c_str(), stdout);
        std::fflush(stdout);
        return CC_REDISPLAY;
    }

    // One edited line into line_; false at the end of input (Ctrl-D on an empty line, or a failed read).
    bool Edit() {
        if (watching_) TakeSignals();  // what came during an exchange: the editor sets up the terminal anyway
        redrawOwed_ = false;           // and draws the new line for the terminal's size
        MarkPastes(true);
        const bool edited = EditOnce();
        MarkPastes(false);
        return edited;
    }

    bool EditOnce() {
        for (int attempts = 0; attempts < 1000000; ++attempts) {
            abandoned_ = false;
            int count = 0;
            const char* text = el_gets(editor_, &count);
            if (abandoned_) {
                std::fputs("^C\n", stdout);
                continue;
            }
            if (text != nullptr && count > 0) {
                line_.assign(text, static_cast<std::size_t>(count));
                next_ = 0;
                return true;
            }
            if (count < 0 && errno == EINTR) continue;
            break;
        }
        // The shell's prompt that follows starts on a line of its own.
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return false;
    }

    EditLine* editor_ = nullptr;
    History* history_;
    std::string path_;
    std::string prompt_;
    std::string line_;
    std::size_t next_ = 0;
    bool saveFailureTold_ = false;
    std::size_t appended_ = 0;
    bool abandoned_ = false;
    bool pasting_ = false;
    bool pasteMarks_ = false;
    bool watching_ = false;
    bool redrawOwed_ = false;
    struct sigaction oldContinue_ {};
    struct sigaction oldResize_ {};
    struct sigaction oldEnding_[std::size(ENDING_SIGNALS)]{};
};

}  // namespace
#endif

std::unique_ptr<Console> MakeConsole([[maybe_unused]] const char* programName) {
#ifdef MORVIK_LINE_EDITING
    if (isatty(STDIN_FILENO) != 0) {
        UseUtf8Characters();
        termios found{};
        const bool known = tcgetattr(STDIN_FILENO, &found) == 0;
        if (EditLine* editor = EditConsole::OpenEditor(programName); editor != nullptr)
            return std::make_unique<EditConsole>(editor, known ? &found : nullptr);
        auto console = std::make_unique<StdConsole>();
        const char* type = std::getenv("TERM");
        console->Err(std::string("端末の種類 ") + (type != nullptr ? type : "") +
                     " を扱えないため、行編集なしで続けます。\n");
        return console;
    }
#endif
    return std::make_unique<StdConsole>();
}

}  // namespace morvik
