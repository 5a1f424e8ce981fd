/*
 * Checks the settings record byte for byte. EncodeSettings must produce exact images assembled
 * with ImageBuilder. DecodeSettings must round-trip stored values, cut texts at their field width,
 * keep client values when the client flag is clear, and ignore the version and unused bits.
 * HasRecordMagic must accept only the exact magic bytes. Images are compared as hex dumps, so a
 * mismatch shows up as readable rows of 16 bytes.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "zirkconf/settings_record.hpp"

namespace zirkconf {
namespace {

// Builds an expected image from pieces: literal bytes, runs of one value, and text.
class ImageBuilder {
public:
    // Each int is cast to a byte, so -1 and 0xFF give the same byte.
    ImageBuilder& Bytes(std::initializer_list<int> values) {
        for (const int v : values) {
            bytes_.push_back(static_cast<std::uint8_t>(v));
        }
        return *this;
    }
    ImageBuilder& Run(std::size_t count, int value) {
        bytes_.insert(bytes_.end(), count, static_cast<std::uint8_t>(value));
        return *this;
    }
    ImageBuilder& Text(const std::string& text) {
        // One byte at a time: GCC 12 at -O3 misreads a range insert here as an overflow.
        for (const char c : text) {
            bytes_.push_back(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    SettingsRecord Build() const {
        // A wrong length is reported but still yields an image: extra bytes are dropped and
        // missing ones stay 0.
        EXPECT_EQ(bytes_.size(), SETTINGS_RECORD_SIZE);
        SettingsRecord image{};
        std::copy_n(bytes_.begin(), std::min(bytes_.size(), image.size()), image.begin());
        return image;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// The head every record shares: in use, version 1, magic.
ImageBuilder Head() {
    // Text returns a reference into the temporary builder; std::move makes the return
    // move-construct from it before that temporary ends.
    return std::move(ImageBuilder().Bytes({0x00, 0x00, 0x00, 0x01}).Text("ZKTL"));
}

// Prints two uppercase digits per byte with a space between and a newline after every 16th byte,
// so 0x1A prints as 1A.
std::string Hex(const SettingsRecord& image) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < image.size(); ++i) {
        out += digits[image[i] >> 4];
        out += digits[image[i] & 0x0F];
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

TEST(SettingsRecordEncode, ByteExactImages) {
    DeviceSettings clientOn;
    clientOn.clientEnabled = true;

    // Read off the images, each range alone sets one bit of byte 26: DA0 0x01, DA1 0x02, AD0 0x04,
    // AD1 0x08. All four together give 0x0F.
    DeviceSettings allBipolar;
    allBipolar.rangeAD0 = allBipolar.rangeAD1 = allBipolar.rangeDA0 = allBipolar.rangeDA1 = 1;
    DeviceSettings ad0Only;
    ad0Only.rangeAD0 = 1;
    DeviceSettings da0Only;
    da0Only.rangeDA0 = 1;
    DeviceSettings ad1Only;
    ad1Only.rangeAD1 = 1;
    DeviceSettings da1Only;
    da1Only.rangeDA1 = 1;

    DeviceSettings noneTicked;  // a pair with no button ticked stays unipolar
    noneTicked.rangeAD0 = noneTicked.rangeAD1 = noneTicked.rangeDA0 = noneTicked.rangeDA1 = -1;

    DeviceSettings poutWithoutClient;
    poutWithoutClient.statusToPout = true;
    poutWithoutClient.outputsReadOnly = true;
    // These client values are set while the client is off; the expected image shows none of them.
    poutWithoutClient.remoteServer = "server.example";
    poutWithoutClient.clientPassword = "secret";
    poutWithoutClient.clientPort = 4000;

    DeviceSettings full;
    full.serverPort = 0x1234;
    full.serverPassword = "0123456789ABCDEF";  // exactly 16: no terminator
    full.outputsReadOnly = true;
    full.clientEnabled = true;
    full.statusToPout = true;
    full.remoteServer = "host";
    full.clientPort = 65535;
    full.clientPassword = "ABCDEFGHIJKLMNOPQRST";  // 20: cut at 16
    full.monitorInterval = 100;

    // The numbers are 16-bit from the window's check to the record: nothing wider can reach it to be cut.
    static_assert(std::is_same_v<decltype(DeviceSettings::serverPort), std::uint16_t>);
    static_assert(std::is_same_v<decltype(DeviceSettings::clientPort), std::uint16_t>);
    static_assert(std::is_same_v<decltype(DeviceSettings::monitorInterval), std::uint16_t>);
    DeviceSettings largest;
    largest.serverPort = 65535;
    largest.clientEnabled = true;
    // 0x8001 has both its top and bottom bits set, so it must be stored as 80 01, high byte first.
    largest.clientPort = 0x8001;
    largest.monitorInterval = 65535;

    // Read off the images: bytes 0-7 are the head, 8-23 the server password, 24-25 the server port
    // high byte first, 26 the range bits and 27 the flags. Then come the client port, the monitor
    // interval, the 16-byte client password and the 64-byte remote server through byte 111,
    // followed by 16 bytes of 0xFF. With the client off, every byte from 28 is 0xFF. In that case
    // only flag 0x01 is set, although both statusToPout and outputsReadOnly are true.
    const struct {
        const char* name;
        DeviceSettings settings;
        SettingsRecord expected;
    } cases[] = {
        {"start values", DeviceSettings{}, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x00, 0x00}).Run(100, 0xFF).Build()},
        {"client on", clientOn,
         Head()
             .Run(16, 0x00)
             .Bytes({0x00, 0x17, 0x00, 0x02, 0x00, 0x17, 0x03, 0xE8})
             .Run(80, 0x00)
             .Run(16, 0xFF)
             .Build()},
        {"all bipolar", allBipolar, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x0F, 0x00}).Run(100, 0xFF).Build()},
        {"AD0 bipolar", ad0Only, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x04, 0x00}).Run(100, 0xFF).Build()},
        {"DA0 bipolar", da0Only, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x01, 0x00}).Run(100, 0xFF).Build()},
        {"AD1 bipolar", ad1Only, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x08, 0x00}).Run(100, 0xFF).Build()},
        {"DA1 bipolar", da1Only, Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x02, 0x00}).Run(100, 0xFF).Build()},
        {"no button of a pair ticked", noneTicked,
         Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x00, 0x00}).Run(100, 0xFF).Build()},
        {"status to POUT without client", poutWithoutClient,
         Head().Run(16, 0x00).Bytes({0x00, 0x17, 0x00, 0x01}).Run(100, 0xFF).Build()},
        {"16-byte server password, 20-byte client password", full,
         Head()
             .Text("0123456789ABCDEF")
             .Bytes({0x12, 0x34, 0x00, 0x07, 0xFF, 0xFF, 0x00, 0x64})
             .Text("ABCDEFGHIJKLMNOP")
             .Text("host")
             .Run(60, 0x00)
             .Run(16, 0xFF)
             .Build()},
        {"largest numbers", largest,
         Head()
             .Run(16, 0x00)
             .Bytes({0xFF, 0xFF, 0x00, 0x02, 0x80, 0x01, 0xFF, 0xFF})
             .Run(80, 0x00)
             .Run(16, 0xFF)
             .Build()},
    };
    // Comparing hex dumps rather than arrays makes a failure print both images row by row.
    for (const auto& c : cases) {
        const SettingsRecord actual = EncodeSettings(c.settings);
        EXPECT_EQ(Hex(actual), Hex(c.expected)) << c.name;
    }
}

TEST(SettingsRecordEncode, TextsAreCopiedByteForByteAndCutAtTheWidth) {
    DeviceSettings s;
    s.clientEnabled = true;
    s.serverPassword = "\xE3\x81\x82\xFF\x01";    // multi-byte and odd bytes, no conversion
    s.remoteServer = std::string(70, 'r');        // longer than the 64-byte field
    s.clientPassword = std::string("ab\0cd", 5);  // an embedded 0x00 ends the text on reading
    const SettingsRecord image = EncodeSettings(s);
    // The 5-byte password fills bytes 8-12, and byte 13 shows that the rest of the field is
    // zero-filled.
    EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 13), s.serverPassword);
    EXPECT_EQ(image[13], 0x00);
    // The remote server field spans bytes 48-111. The 70-character text is cut to 64, and byte
    // 112, the first of the trailing 0xFF run, is left alone.
    EXPECT_EQ(std::string(image.begin() + 48, image.begin() + 112), std::string(64, 'r'));
    EXPECT_EQ(image[112], 0xFF);

    DeviceSettings back;
    DecodeSettings(image, back);
    EXPECT_EQ(back.serverPassword, s.serverPassword);
    EXPECT_EQ(back.remoteServer, std::string(64, 'r'));
    // Reading stops at the embedded 0x00, so "ab\0cd" comes back as "ab".
    EXPECT_EQ(back.clientPassword, "ab");
}

TEST(SettingsRecordDecode, RoundTripsEveryStoredValue) {
    DeviceSettings s;
    s.serverPort = 10023;
    s.serverPassword = "0123456789ABCDEF";
    s.rangeAD0 = 1;
    s.rangeDA1 = 1;
    s.outputsReadOnly = true;
    s.clientEnabled = true;
    s.remoteServer = std::string(63, 'h');
    s.clientPort = 1;
    s.clientPassword = "pw16pw16pw16pw16";
    s.monitorInterval = 65535;
    s.statusToPout = true;
    DeviceSettings back;
    DecodeSettings(EncodeSettings(s), back);
    // Every value fits its field (63 characters of host, 16-byte passwords), so decoding must
    // restore all of them exactly.
    EXPECT_EQ(back, s);
}

// Decoding into settings that already hold other passwords: each field takes what was stored.
TEST(SettingsRecordDecode, PasswordsReplaceHeldOnesAsStored) {
    const struct {
        const char* name;
        std::string serverPassword;  // as typed
        std::string clientPassword;
        std::string serverDecoded;
        std::string clientDecoded;
    } cases[] = {
        {"empty server password", "", "client", "", "client"},
        {"20-byte client password", "server", "ABCDEFGHIJKLMNOPQRST", "server", "ABCDEFGHIJKLMNOP"},
        {"both empty", "", "", "", ""},
    };
    for (const auto& c : cases) {
        DeviceSettings typed;
        typed.clientEnabled = true;
        typed.serverPassword = c.serverPassword;
        typed.clientPassword = c.clientPassword;
        DeviceSettings held;
        held.serverPassword = "held-server";
        held.clientPassword = "held-client";
        // held starts with other passwords. The decoded ones replace them even when empty, so an
        // empty stored password clears a held one.
        DecodeSettings(EncodeSettings(typed), held);
        EXPECT_EQ(held.serverPassword, c.serverDecoded) << c.name;
        EXPECT_EQ(held.clientPassword, c.clientDecoded) << c.name;
    }
}

TEST(SettingsRecordDecode, ClearClientFlagKeepsTheClientValues) {
    DeviceSettings held;
    held.remoteServer = "kept.example";
    held.clientPort = 4321;
    held.clientPassword = "keep";
    held.monitorInterval = 777;
    held.statusToPout = true;
    held.clientEnabled = true;

    // A record with other server values and junk in the client fields, client flag clear.
    DeviceSettings other;
    other.serverPort = 80;
    other.serverPassword = "new";
    other.rangeAD1 = 1;
    SettingsRecord image = EncodeSettings(other);
    image[RECORD_FLAGS] = 0xFD;  // every bit but the client flag
    // Bytes 28-111, client port through remote server, get junk 'x'. With the client flag clear,
    // none of it may be taken.
    std::fill(image.begin() + 28, image.begin() + 112, std::uint8_t{'x'});

    DeviceSettings s = held;
    DecodeSettings(image, s);
    EXPECT_FALSE(s.clientEnabled);
    EXPECT_TRUE(s.outputsReadOnly);
    // The server-side fields still come from the record while the client fields keep their held
    // values.
    EXPECT_EQ(s.serverPort, 80u);
    EXPECT_EQ(s.serverPassword, "new");
    EXPECT_EQ(s.rangeAD1, 1);
    EXPECT_EQ(s.remoteServer, held.remoteServer);
    EXPECT_EQ(s.clientPort, held.clientPort);
    EXPECT_EQ(s.clientPassword, held.clientPassword);
    EXPECT_EQ(s.monitorInterval, held.monitorInterval);
    // statusToPout was true in held and stays true.
    EXPECT_TRUE(s.statusToPout);
}

TEST(SettingsRecordDecode, TakesValuesWithoutRangeChecksAndIgnoresUnusedBits) {
    DeviceSettings written;
    written.clientEnabled = true;
    SettingsRecord image = EncodeSettings(written);
    image[RECORD_VERSION] = 0x7F;  // version not examined
    image[RECORD_VERSION + 1] = 0x00;
    image[RECORD_SERVER_PORT] = 0x00;
    image[RECORD_SERVER_PORT + 1] = 0x00;
    image[RECORD_MONITOR_INTERVAL] = 0x00;
    image[RECORD_MONITOR_INTERVAL + 1] = 50;
    image[RECORD_ANALOG_RANGES] = 0xF5;  // high bits ignored: DA0 and AD0 bipolar
    image[RECORD_FLAGS] = 0xFA;          // client on, POUT off, read-only off, high bits ignored
    std::fill(image.begin() + 32, image.begin() + 48, std::uint8_t{'p'});  // no terminator: all 16 bytes

    // statusToPout starts true so the test can see decoding clear it.
    DeviceSettings s;
    s.statusToPout = true;
    DecodeSettings(image, s);
    // Port 0 and interval 50 are taken as stored, with no range check.
    EXPECT_EQ(s.serverPort, 0u);
    EXPECT_EQ(s.monitorInterval, 50u);
    EXPECT_EQ(s.rangeDA0, 1);
    EXPECT_EQ(s.rangeDA1, 0);
    EXPECT_EQ(s.rangeAD0, 1);
    EXPECT_EQ(s.rangeAD1, 0);
    EXPECT_FALSE(s.outputsReadOnly);
    EXPECT_TRUE(s.clientEnabled);
    EXPECT_FALSE(s.statusToPout);
    EXPECT_EQ(s.clientPassword, std::string(16, 'p'));
}

TEST(SettingsRecordMagic, OnlyTheExactFourBytesCount) {
    const SettingsRecord good = EncodeSettings(DeviceSettings{});
    EXPECT_TRUE(HasRecordMagic(good));

    SettingsRecord erased;
    // An erased record, all 0xFF, has no magic.
    erased.fill(0xFF);
    EXPECT_FALSE(HasRecordMagic(erased));

    // Bytes 4-7 hold the magic. Each one is broken in turn, first by zeroing it and then by
    // flipping its 0x20 bit.
    for (std::size_t i = 4; i < 8; ++i) {
        SettingsRecord image = good;
        image[i] = 0x00;
        EXPECT_FALSE(HasRecordMagic(image)) << "byte " << i;
        image[i] = static_cast<std::uint8_t>(good[i] ^ 0x20);  // case matters
        EXPECT_FALSE(HasRecordMagic(image)) << "byte " << i;
    }

    SettingsRecord foreignAround = erased;  // the magic alone decides
    std::copy(RECORD_MAGIC_BYTES.begin(), RECORD_MAGIC_BYTES.end(), foreignAround.begin() + 4);
    EXPECT_TRUE(HasRecordMagic(foreignAround));
}

}  // namespace
}  // namespace zirkconf
