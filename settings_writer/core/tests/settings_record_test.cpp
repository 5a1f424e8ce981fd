#include <gtest/gtest.h>

#include "zirkconf/settings_record.hpp"

namespace zirkconf {
namespace {

TEST(SettingsRecord, HasMagicAfterEncoding) {
    EXPECT_TRUE(HasRecordMagic(EncodeSettings(DeviceSettings{})));
}

}  // namespace
}  // namespace zirkconf
