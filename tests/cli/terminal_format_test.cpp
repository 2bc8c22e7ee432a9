// SPDX-License-Identifier: MIT
#include "ui/cli/terminal_format.h"

#include <gtest/gtest.h>

#include "ui/cli/terminal_text.h"
#include "update/string_table.h"

namespace zmr::cli {
namespace {

ProgressWindowState State(std::string caption, std::string message, std::string percent) {
  return ProgressWindowState{std::move(caption), std::move(message), std::move(percent)};
}

// The bar has twenty cells with one '#' per whole five percent, so 25% fills 5, 9% fills 1 and
// -20% fills none. The label is right-aligned in four columns after the bar, and an empty caption
// or message drops its " - " separator.
TEST(StatusLine, ShowsCaptionFirstMessageLineBarAndPercentage) {
  struct Case {
    ProgressWindowState state;
    std::string expected;
  };
  // The first case's second message line never appears, because only the text up to the first line
  // break is used.
  const Case cases[] = {
      {State("Upgrade", "Loading DATA1(M)...\nDo not power off the printer during download.",
             "25%"),
       "Upgrade - Loading DATA1(M)... [#####---------------]  25%"},
      {State("Initializing...", "Please wait.", "100%"),
       "Initializing... - Please wait. [####################] 100%"},
      // A new window's label, before any position was set.
      {State("Version Check...", "", " 0 %"), "Version Check... [--------------------]  0 %"},
      {State("", "Please wait.", "9%"), "Please wait. [#-------------------]   9%"},
      // A position past the range wraps in the label; the bar follows the label.
      {State("Upgrade", "x", "50%"), "Upgrade - x [##########----------]  50%"},
      {State("Upgrade", "x", "-20%"), "Upgrade - x [--------------------] -20%"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLine(c.state), c.expected);
}

TEST(StatusLine, NeverCarriesControlCharactersFromTheMessage) {
  const std::string line = StatusLine(State("Upgrade\x1b[1m", "a\rb\x07", "5%"));
  // Each control byte turns into one '?' and the printable bytes after it stay, so nothing from
  // the caption or message reaches the terminal as a control sequence.
  EXPECT_EQ(line, "Upgrade?[1m - a?b? [#-------------------]   5%");
}

TEST(StatusLine, FitsTheTerminalWithoutWrapping) {
  const ProgressWindowState japanese =
      State("Upgrade", LoadString(IDS_LOADING_DATA1, platform::Language::kJapanese), "40%");
  // The widths run from roomy down to 12 columns, which is narrower than the caption and bar
  // together. The three checks below must hold at each one.
  for (size_t columns : {200u, 80u, 60u, 40u, 30u, 20u, 12u}) {
    const std::string line = StatusLine(japanese, columns);
    // The width stays strictly below the column count, so the last column is left empty and the
    // line is not wrapped.
    EXPECT_LT(DisplayWidth(line), columns) << line;
    // PrintableText leaves the line unchanged, which shows that the cut did not leave part of a
    // multibyte character behind.
    EXPECT_EQ(PrintableText(line), line) << "cut inside a character at " << columns;
    EXPECT_NE(line.find("40%"), std::string::npos) << "the percentage goes last";
  }
  // Wide enough: nothing is cut.
  EXPECT_EQ(StatusLine(japanese, 200), StatusLine(japanese));
  // Narrow: the message gives way before the bar does.
  const std::string at60 = StatusLine(japanese, 60);
  // At 60 columns the bar is still drawn in full, with 40% filling 8 of its 20 cells.
  EXPECT_NE(at60.find("[########------------]"), std::string::npos) << at60;
  // At the same width, the message's first line no longer appears whole.
  EXPECT_EQ(at60.find(FirstLine(japanese.message)), std::string::npos) << at60;
}

Message Make(uint32_t id, platform::Language language, MessageTitle title) {
  return Message{id, LoadString(id, language), title, MessageIcon::kWarning};
}

// The title comes first, then ": " and the text's first line, then each further line on its own
// line. Every line ends with a newline.
TEST(MessageLines, TitleColonTextThenTheFurtherLines) {
  EXPECT_EQ(MessageLines(Make(IDS_PRINTING, platform::Language::kEnglish, MessageTitle::kError)),
            "Error: It is under printing.\nPlease end printing and download.\n");
  EXPECT_EQ(MessageLines(Make(IDS_NEWEST_VERSION, platform::Language::kEnglish,
                              MessageTitle::kVersionCheck)),
            "Version Check: DATA in the printer is the newest version.\n");
  // The expected output is the title, ": ", the whole loaded Japanese text and one newline.
  EXPECT_EQ(MessageLines(Make(IDS_PRINTING, platform::Language::kJapanese, MessageTitle::kError)),
            "Error: " + LoadString(IDS_PRINTING, platform::Language::kJapanese) + "\n");
  // "Success!" is the title and the English text's first line: said once.
  EXPECT_EQ(MessageLines(Make(IDS_SUCCESS, platform::Language::kEnglish, MessageTitle::kSuccess)),
            "Success!\nThis DATA was downloaded properly on printer.\n");
  // This text does not begin with the title, so "Success!: " is put in front as for any other
  // title.
  EXPECT_EQ(MessageLines(Make(IDS_SUCCESS, platform::Language::kJapanese, MessageTitle::kSuccess)),
            "Success!: " + LoadString(IDS_SUCCESS, platform::Language::kJapanese) + "\n");
}

TEST(MessageLines, PrinterTextInTheMessageCannotControlTheTerminal) {
  const Message message{IDS_NOT_APPLICABLE,
                        "This program is not applicable on this printer.\nDATA1(M) : 3\x1b]0;x\x07"
                        " / 1A2B\n",
                        MessageTitle::kVersionCheck, MessageIcon::kInformation};
  // The escape byte and the bell inside the printer's text each become '?'. The text's own
  // trailing newline yields no empty extra line.
  EXPECT_EQ(MessageLines(message),
            "Version Check: This program is not applicable on this printer.\n"
            "DATA1(M) : 3?]0;x? / 1A2B\n");
}

TEST(FieldTable, RowsOnlyForWhatTheProcedureFilled) {
  DisplayFields fields;
  // With no row filled, the table is empty, header included.
  EXPECT_EQ(FieldTable(fields), "");

  fields.beforeVersion = {"316B20", "318C20", "D10"};
  fields.beforeCheckSum = {"1A2B", "3C4D", "5E6F"};
  // The label column is ten wide. Each data column is as wide as its widest cell plus two spaces
  // (13 + 2 = 15 for "316B20 / 1A2B"), and the last column has no padding.
  EXPECT_EQ(FieldTable(fields),
            "          DATA1(M)       DATA2(T)       DATA3(F)\n"
            "Before    316B20 / 1A2B  318C20 / 3C4D  D10 / 5E6F\n");

  fields.afterVersion = {"316G21", "318C21", "D11"};
  fields.afterCheckSum = {"08A6", "AF7C", "EE03"};
  EXPECT_EQ(FieldTable(fields),
            "          DATA1(M)       DATA2(T)       DATA3(F)\n"
            "Before    316B20 / 1A2B  318C20 / 3C4D  D10 / 5E6F\n"
            "After     316G21 / 08A6  318C21 / AF7C  D11 / EE03\n");
}

TEST(FieldTable, EmptyCellsAndPrinterTextsStayInTheirColumns) {
  DisplayFields fields;
  fields.afterVersion = {"316G21", "", "\x1b[2J"};
  fields.afterCheckSum = {"08A6", "", "0000"};
  // With both version and checksum empty, the cell shows "-" and the column shrinks to its
  // header's width plus two (8 + 2 = 10). There is no Before row because nothing filled it, and
  // the escape byte in the third version becomes '?'.
  EXPECT_EQ(FieldTable(fields),
            "          DATA1(M)       DATA2(T)  DATA3(F)\n"
            "After     316G21 / 08A6  -         ?[2J / 0000\n");
}

}  // namespace
}  // namespace zmr::cli
