// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "update/string_table.h"
#include "update/update_view.h"
#include "update/version_text.h"

namespace zmr {
namespace {

using platform::Language;

// Each id must resolve in both tables; ids missing from a table come back as an empty string
// instead of failing, which the two checks at the end rely on.
TEST(StringTable, EveryEntryExistsInBothLanguages) {
  const uint32_t ids[] = {101,  1000, 1001, 1003, 2000, 2001, 2002, 2003, 2004,
                          2005, 2006, 2007, 2008, 2020, 2021, 2022, 2023, 2024};
  for (uint32_t id : ids) {
    EXPECT_FALSE(LoadString(id, Language::kEnglish).empty()) << id;
    EXPECT_FALSE(LoadString(id, Language::kJapanese).empty()) << id;
  }
  EXPECT_EQ(LoadString(104, Language::kEnglish), "");
  EXPECT_EQ(LoadString(2009, Language::kJapanese), "");
}

TEST(StringTable, TextsAsWritten) {
  EXPECT_EQ(LoadString(2002, Language::kEnglish),
            "It is under printing.\nPlease end printing and download.");
  // The Japanese text is compared byte for byte, including its full-width punctuation and the line
  // break between the two sentences.
  EXPECT_EQ(LoadString(2002, Language::kJapanese),
            "印刷中です。\n印刷を完了して、ダウンロードを行ってください。");
  // No closing full stop in this one, unlike its neighbours.
  EXPECT_EQ(
      LoadString(2007, Language::kJapanese),
      "タイムアウトしました。\nプリンターの電源をOFF/ONして、再度ダウンロードを行ってください");
  EXPECT_EQ(LoadString(2024, Language::kEnglish),
            "Success!\nThis DATA was downloaded properly on printer.");
  // For some ids the Japanese table holds Latin text, ampersand included, and it is returned
  // exactly as stored.
  EXPECT_EQ(LoadString(1000, Language::kJapanese), "Upgrade");
  EXPECT_EQ(LoadString(101, Language::kJapanese), "&About...");
}

// MessageTitleText takes no language, so every title comes out the same whatever language is in
// use.
TEST(MessageTitle, FixedAndTheSameInEveryLanguage) {
  EXPECT_STREQ(MessageTitleText(MessageTitle::kError), "Error");
  EXPECT_STREQ(MessageTitleText(MessageTitle::kVersionCheck), "Version Check");
  EXPECT_STREQ(MessageTitleText(MessageTitle::kSuccess), "Success!");
}

// CheckSumText gives four upper-case hex digits with leading zeros, so 0xA6 becomes "00A6".
TEST(VersionText, CheckSumsAreFourUpperCaseDigits) {
  EXPECT_EQ(CheckSumText(0xA6), "00A6");
  EXPECT_EQ(CheckSumText(0x1A2B), "1A2B");
  EXPECT_EQ(CheckSumText(0), "0000");
  EXPECT_EQ(CheckSumText(0xFFFF), "FFFF");
}

// BoundedText takes the array size from the array itself and stops at the first NUL or at that
// size, whichever comes first; a null pointer gives an empty string.
TEST(VersionText, FieldsAreReadNoFurtherThanTheirSize) {
  const char unterminated[6] = {'3', '1', '6', 'B', '2', '0'};
  EXPECT_EQ(BoundedText(unterminated), "316B20");
  const char shortText[8] = {'D', '1', '1', 0, 'x', 'y', 'z', 0};
  EXPECT_EQ(BoundedText(shortText), "D11");
  EXPECT_EQ(BoundedText(nullptr, 8), "");
}

TEST(VersionText, RefusalMessageQuotesThePrinterWithoutInterpretingIt) {
  const std::string english = LoadString(2006, Language::kEnglish);
  EXPECT_EQ(FormatVersionMessage(english, "316D20", 0x1A2B),
            "This program is not applicable on this printer.\nDATA1(M) : 316D20 / 1A2B");
  EXPECT_EQ(FormatVersionMessage(LoadString(2006, Language::kJapanese), "316D20", 0xA6),
            "現在のDATAはバージョンアップできません。\nDATA1(M) : 316D20 / 00A6");
  // What the printer sends is text, never a format.
  EXPECT_EQ(FormatVersionMessage("%s / %04X", "%s%n%x", 1), "%s%n%x / 0001");
  // In the template, "%%" becomes "%", while an unknown "%d", a lone trailing "%" and an
  // unfinished "%04" are all left as they stand.
  EXPECT_EQ(FormatVersionMessage("100%% %d %", "v", 2), "100% %d %");
  EXPECT_EQ(FormatVersionMessage("%04", "v", 2), "%04");
}

}  // namespace
}  // namespace zmr
