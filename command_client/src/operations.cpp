/*
 * Builds each device operation on Exchange, which sends a request frame and an optional data
 * block, then reads one frame-sized response and judges it against the request's command. The
 * other operations put their arguments into param1 and param2. They unpack the response's params
 * into the caller's places only after every step has succeeded. SetOutputPort and ReadInputPort go
 * through WriteMemoryByte and ReadMemoryByte. ReadUnitId reads one more data block after its
 * exchange.
 */
#include "operations.hpp"

#include <cstring>

namespace morvik {

ClientStatus Exchange(FrameLink& link, const CommandFrame& request, CommandFrame* response, const std::uint8_t* data,
                      std::size_t dataLength) {
    // The request buffer is reused for the response, which is always read as exactly FRAME_SIZE
    // bytes.
    FrameBytes bytes = EncodeFrame(request);
    if (ClientStatus s = link.SendBlock(bytes.data(), bytes.size()); s != STATUS_OK) return s;
    // A null or empty data block sends nothing more, so an empty password goes out as a bare frame
    // with dataLength 0.
    if (data != nullptr && dataLength > 0) {
        if (ClientStatus s = link.SendBlock(data, dataLength); s != STATUS_OK) return s;
    }
    if (ClientStatus s = link.ReceiveBlock(bytes.data(), bytes.size()); s != STATUS_OK) return s;
    const CommandFrame answer = DecodeFrame(bytes);
    if (ClientStatus s = JudgeResponse(request.command, answer); s != STATUS_OK) return s;
    if (response != nullptr) *response = answer;
    return STATUS_OK;
}

ClientStatus Authenticate(FrameLink& link, const char* password) {
    if (password == nullptr) return ERR_INVALID_ARGUMENT;
    const std::size_t length = std::strlen(password);
    if (length > 0xFFFF) return ERR_INVALID_ARGUMENT;  // the encoder counts in 16 bits; no such password fits anyway
    char encoded[BASE64_MAX_OUTPUT];
    // The result fits BASE64_MAX_OUTPUT only up to 192 password bytes: 192 gives 4*64 = 256
    // characters, 193 gives 260, so EncodeBase64 returns -2, which becomes ERR_INVALID_ARGUMENT
    // here.
    const int n =
        EncodeBase64(reinterpret_cast<const std::uint8_t*>(password), static_cast<std::uint16_t>(length), encoded);
    if (n < 0) return ERR_INVALID_ARGUMENT;
    // dataLength announces the encoded length; the encoded text follows as its own block, without
    // a terminator.
    CommandFrame request{CMD_AUTH, static_cast<std::uint16_t>(n), 0, 0};
    return Exchange(link, request, nullptr, reinterpret_cast<const std::uint8_t*>(encoded),
                    static_cast<std::size_t>(n));
}

ClientStatus QueryVersion(FrameLink& link, std::uint32_t* version) {
    if (version == nullptr) return ERR_INVALID_ARGUMENT;
    CommandFrame response;
    if (ClientStatus s = Exchange(link, {CMD_VERSION, 0, 0, 0}, &response); s != STATUS_OK) return s;
    *version = response.param1;
    return STATUS_OK;
}

ClientStatus InitialiseCounters(FrameLink& link) {
    // Sent in this order; a failure stops the sequence, and steps already exchanged are not
    // undone.
    const CommandFrame steps[] = {
        {CMD_COUNTER_CONFIG, 0, 1, COUNTER_PAIR_01},
        {CMD_COUNTER_CONFIG, 0, 1, COUNTER_PAIR_23},
        {CMD_COUNTER_ENABLE, 0, COUNTER_PAIRS_ALL, 0},
    };
    for (const CommandFrame& step : steps) {
        if (ClientStatus s = Exchange(link, step, nullptr); s != STATUS_OK) return s;
    }
    return STATUS_OK;
}

ClientStatus ReadMemoryByte(FrameLink& link, std::uint32_t address, std::uint8_t* byte, std::uint8_t* companion) {
    CommandFrame response;
    // The address travels in param1. The byte comes back in the low 8 bits of param1 and the
    // companion byte in the low 8 bits of param2; either place may be null.
    if (ClientStatus s = Exchange(link, {CMD_MEM_READ, 0, address, 0}, &response); s != STATUS_OK) return s;
    if (byte != nullptr) *byte = static_cast<std::uint8_t>(response.param1);
    if (companion != nullptr) *companion = static_cast<std::uint8_t>(response.param2);
    return STATUS_OK;
}

ClientStatus WriteMemoryByte(FrameLink& link, std::uint32_t address, std::uint8_t data, std::uint8_t mask) {
    // A protected address is refused before anything is sent.
    if (IsProtectedAddress(address)) return ERR_INVALID_ARGUMENT;
    // The mask goes in bits 23-16 and the data in bits 7-0 of param2: mask 0x0F with data 0x05
    // gives 0x000F0005.
    const std::uint32_t maskAndData = (std::uint32_t{mask} << 16) | data;
    return Exchange(link, {CMD_MEM_WRITE, 0, address, maskAndData}, nullptr);
}

ClientStatus ReadInputPort(FrameLink& link, InputPort port, std::uint8_t* byte, std::uint8_t* latch) {
    std::uint8_t value = 0;
    std::uint8_t latched = 0;
    // Any port other than P1 reads ADDR_P2; the companion byte comes back as the latch.
    const std::uint32_t address = port == InputPort::P1 ? ADDR_P1 : ADDR_P2;
    if (ClientStatus s = ReadMemoryByte(link, address, &value, &latched); s != STATUS_OK) return s;
    if (byte != nullptr) *byte = value;
    if (latch != nullptr) *latch = latched;
    return STATUS_OK;
}

ClientStatus SetOutputPort(FrameLink& link, const OutputPort& port, std::uint8_t value, std::uint8_t mask,
                           std::uint8_t* state) {
    // On an inverted port a value of 0x01 is sent as 0xFE, so bit 0 is switched ON; a read back of
    // 0xFE is inverted again to 0x01.
    const auto data = static_cast<std::uint8_t>(port.inverted ? ~value : value);
    if (ClientStatus s = WriteMemoryByte(link, port.address, data, mask); s != STATUS_OK) return s;
    std::uint8_t readBack = 0;
    // The read back holds the whole register, not only the bits the mask let through.
    if (ClientStatus s = ReadMemoryByte(link, port.address, &readBack, nullptr); s != STATUS_OK) return s;
    if (state != nullptr) *state = static_cast<std::uint8_t>(port.inverted ? ~readBack : readBack);
    return STATUS_OK;
}

ClientStatus ReadAnalogInput(FrameLink& link, unsigned channel, int* value) {
    if (channel > 3 || value == nullptr) return ERR_INVALID_ARGUMENT;
    CommandFrame response;
    // The channel travels in param1; a response param1 of 0x0000FFC0 yields 1023.
    if (ClientStatus s = Exchange(link, {CMD_AD_READ, 0, channel, 0}, &response); s != STATUS_OK) return s;
    // The 10-bit result sits in bits 15-6; the shift is arithmetic on the signed word.
    *value = static_cast<std::int32_t>(response.param1) >> 6;
    return STATUS_OK;
}

ClientStatus WriteAnalogOutput(FrameLink& link, unsigned channel, std::uint8_t value) {
    // Any channel other than 0 goes to ADDR_DA1; the mask 0xFF writes all eight bits.
    return WriteMemoryByte(link, channel == 0 ? ADDR_DA0 : ADDR_DA1, value, 0xFF);
}

ClientStatus ReadCounter(FrameLink& link, std::uint32_t pair, std::int32_t* count) {
    if (count == nullptr) return ERR_INVALID_ARGUMENT;
    CommandFrame response;
    // param1 is taken as two's complement, so 0xFFFFFFFF reads as -1.
    if (ClientStatus s = Exchange(link, {CMD_COUNTER_READ, 0, pair, 0}, &response); s != STATUS_OK) return s;
    *count = static_cast<std::int32_t>(response.param1);
    return STATUS_OK;
}

ClientStatus WriteCounter(FrameLink& link, std::uint32_t pair, std::int32_t count) {
    // The count travels in param2 as its two's-complement bits, so -1 is sent as 0xFFFFFFFF.
    return Exchange(link, {CMD_COUNTER_WRITE, 0, pair, static_cast<std::uint32_t>(count)}, nullptr);
}

ClientStatus ReadUnitId(FrameLink& link, std::uint8_t (&id)[ID_MAX_LENGTH], std::size_t* length) {
    CommandFrame response;
    if (ClientStatus s = Exchange(link, {CMD_ID_READ, 0, 0, 0}, &response); s != STATUS_OK) return s;
    // The whole announced ID is read, so that the connection stays at a frame boundary; the rest is dropped.
    std::uint8_t data[0xFFFF];
    // The ID follows the response frame as a block of dataLength bytes; the buffer holds any
    // 16-bit length.
    if (ClientStatus s = link.ReceiveBlock(data, response.dataLength); s != STATUS_OK) return s;
    // An announced 40 bytes are all read and the first 32 kept; the copy gets no terminator.
    const std::size_t kept = response.dataLength < ID_MAX_LENGTH ? response.dataLength : ID_MAX_LENGTH;
    std::memcpy(id, data, kept);
    if (length != nullptr) *length = kept;
    return STATUS_OK;
}

}  // namespace morvik
