// An in-memory unit behind the FrameLink interface: it decodes requests with the real codec, records them,
// and answers from a small register model. Tests can make it refuse, answer wrongly or fall silent.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console.hpp"
#include "link.hpp"
#include "operations.hpp"
#include "protocol.hpp"

namespace morvik::testing {

class FakeUnit final : public FrameLink {
public:
    // Per command: override the response code (0x8005 refuses, others are "wrong"), or stay silent.
    std::map<std::uint16_t, std::uint16_t> answerCode;
    std::map<std::uint16_t, bool> silent;
    std::map<std::uint32_t, std::uint8_t> memory;     // byte at an address, returned in param1
    std::map<std::uint32_t, std::uint8_t> companion;  // returned in param2 (latches)
    std::map<std::uint32_t, std::uint32_t> counters;
    std::uint32_t adParam1 = 0;
    std::uint32_t version = 0x01020304;
    std::string id;
    std::optional<std::uint16_t> idAnnounced;  // dataLength to announce instead of id.size()

    // Every request, as "CMD P1 P2" in hexadecimal, and the data after each.
    std::vector<std::string> log;
    std::vector<std::string> data;

    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        pending_.append(reinterpret_cast<const char*>(bytes), length);
        while (pending_.size() >= FRAME_SIZE) {
            FrameBytes raw;
            std::memcpy(raw.data(), pending_.data(), FRAME_SIZE);
            const CommandFrame request = DecodeFrame(raw);
            if (pending_.size() < FRAME_SIZE + request.dataLength) break;
            data.push_back(pending_.substr(FRAME_SIZE, request.dataLength));
            pending_.erase(0, FRAME_SIZE + request.dataLength);
            Record(request);
            Answer(request);
        }
        return STATUS_OK;
    }

    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        if (out_.size() < length) return ERR_TIMEOUT;  // nothing more is coming
        std::memcpy(buffer, out_.data(), length);
        out_.erase(0, length);
        return STATUS_OK;
    }

    std::size_t Unread() const { return out_.size(); }

private:
    void Record(const CommandFrame& r) {
        char text[40];
        std::snprintf(text, sizeof text, "%02X %08X %08X", r.command, static_cast<unsigned>(r.param1),
                      static_cast<unsigned>(r.param2));
        log.push_back(text);
    }

    void Answer(const CommandFrame& r) {
        if (silent.count(r.command) != 0) return;
        CommandFrame a{r.command, 0, 0, 0};
        std::string extra;
        switch (r.command) {
            case CMD_VERSION: a.param1 = version; break;
            case CMD_AD_READ: a.param1 = adParam1; break;
            case CMD_COUNTER_READ: a.param1 = counters[r.param1]; break;
            case CMD_COUNTER_WRITE: counters[r.param1] = r.param2; break;
            case CMD_MEM_READ:
                a.param1 = memory[r.param1];
                a.param2 = companion[r.param1];
                break;
            case CMD_MEM_WRITE: {
                const auto mask = static_cast<std::uint8_t>(r.param2 >> 16);
                auto& byte = memory[r.param1];
                byte = static_cast<std::uint8_t>((byte & ~mask) | (r.param2 & mask));
                break;
            }
            case CMD_ID_READ:
                a.dataLength = idAnnounced.value_or(static_cast<std::uint16_t>(id.size()));
                extra = id;
                break;
            default: break;
        }
        if (auto it = answerCode.find(r.command); it != answerCode.end()) {
            a.command = it->second;
            extra.clear();
        }
        const FrameBytes bytes = EncodeFrame(a);
        out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out_ += extra;
    }

    std::string pending_;
    std::string out_;
};

// A console fed from a script: ReadLine behaves like fgets on the script's bytes.
class ScriptConsole final : public Console {
public:
    explicit ScriptConsole(std::string input = {}) : input_(std::move(input)) {}
    std::string out;
    std::string err;
    void Out(std::string_view text) override { out += text; }
    void Err(std::string_view text) override { err += text; }
    bool FinishOutput() override { return !outputLost; }
    // Makes FinishOutput tell that some output could not be written.
    bool outputLost = false;
    std::size_t ReadLine(char* buffer, std::size_t size) override {
        if (input_.empty()) return 0;
        std::size_t n = 0;
        while (n + 1 < size && n < input_.size()) {
            if (input_[n++] == '\n') break;
        }
        std::memcpy(buffer, input_.data(), n);
        buffer[n] = '\0';
        input_.erase(0, n);
        return n;
    }

private:
    std::string input_;
};

}  // namespace morvik::testing
