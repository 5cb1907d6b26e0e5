// SPDX-License-Identifier: MIT
#include "core/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "core/environment_locale.h"
#include "core/port_settings.h"
#include "tests/support/test_support.h"

namespace kt7150 {
namespace {

using test::ScopedEnv;

TEST(CodePage, EveryByteSurvivesDecodeAndEncode) {
  for (const char* name : {"WINDOWS-1252", "ISO-8859-1", "KOI8-R", "ISO-8859-7"}) {
    SCOPED_TRACE(name);
    CodePage page(name);
    for (int b = 0x01; b <= 0xFF; ++b) {
      std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(page.Encode(page.Decode(byte)), byte) << "byte 0x" << std::hex << b;
    }
  }
}

// Every name `iconv -l` lists on this machine.
std::vector<std::string> IconvNames() {
  std::vector<std::string> names;
  std::string name;
  for (char c : kt7150::test::Run({"iconv", "-l"}).out + "\n") {
    if (c == '/' || c == ',' || c == '\n' || c == ' ') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// What iconv alone makes of each byte 0x00..0xFF ("" for one it cannot
// decode), for a page where every byte decodes on its own (none starts a
// longer character or a shift) and printable ASCII encodes as itself;
// nullopt for any other page.
std::optional<std::vector<std::string>> BytesOfAnAsciiBased8BitPage(const std::string& name) {
  iconv_t decode = iconv_open("UTF-8", name.c_str());
  if (decode == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::vector<std::string> texts;
  for (int b = 0; b <= 0xFF; ++b) {
    char in = static_cast<char>(b), out[32];
    char *src = &in, *dst = out;
    size_t srcLeft = 1, dstLeft = sizeof out;
    size_t rc = iconv(decode, &src, &srcLeft, &dst, &dstLeft);
    if (rc == static_cast<size_t>(-1) && errno != EILSEQ) break;
    iconv(decode, nullptr, nullptr, &dst, &dstLeft);
    texts.emplace_back(out, dst);
  }
  iconv_close(decode);
  if (texts.size() != 256) return std::nullopt;
  iconv_t encode = iconv_open(name.c_str(), "UTF-8");
  if (encode == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string ascii;
  for (char c = 0x20; c < 0x7F; ++c) ascii += c;
  std::string encoded(4 * ascii.size() + 16, '\0');
  char *src = ascii.data(), *dst = encoded.data();
  size_t srcLeft = ascii.size(), dstLeft = encoded.size();
  const bool converted = iconv(encode, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                         iconv(encode, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  encoded.resize(encoded.size() - dstLeft);
  iconv_close(encode);
  if (!converted || encoded != ascii) return std::nullopt;
  return texts;
}

// Each byte alone, and all of them in one text (where a page that combines
// characters would hold one back), come back through Decode and Encode.
// Not exact, by the page's own table: a byte that decodes to the same
// character as another byte (ARMSCII-8 0xA4 and 0x29 are both ")"); text
// cannot tell them apart, so the page's usual byte goes out.
TEST(CodePage, EveryByteSurvivesDecodeAndEncodeInEvery8BitPage) {
  size_t pages = 0;
  for (const std::string& name : IconvNames()) {
    std::optional<std::vector<std::string>> texts = BytesOfAnAsciiBased8BitPage(name);
    if (!texts) continue;
    SCOPED_TRACE(name);
    ++pages;
    std::string all;
    for (int b = 0x01; b <= 0xFF; ++b) {
      const std::string& text = (*texts)[b];
      if (text.empty() || std::count(texts->begin(), texts->end(), text) == 1) all += static_cast<char>(b);
    }
    CodePage page(name);
    EXPECT_EQ(page.Encode(page.Decode(all)), all);
    for (char b : all) {
      const std::string byte(1, b);
      EXPECT_EQ(page.Encode(page.Decode(byte)), byte) << "byte 0x" << std::hex << (b & 0xFF);
    }
  }
  if (pages == 0) GTEST_SKIP() << "iconv -l lists no 8-bit code page here";
}

TEST(CodePage, UnassignedWindows1252BytesDecodeToTheirC1Twins) {
  CodePage page("WINDOWS-1252");
  EXPECT_EQ(page.Decode("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(page.Decode("\x80\xE9"), "\u20AC\u00E9");
}

// Texts that came back changed: a page that combines characters held the
// last letter back, and an undecodable byte after it swallowed it; a byte
// whose Latin-1 twin the page has elsewhere had no way back; iconv composed
// a letter and an accent byte into one character of another byte.
TEST(CodePage, TextsComeBackWhole) {
  const std::pair<const char*, std::string> cases[] = {
      {"CP1258", "TOTAL \x90"}, {"CP1255", "\xE0\xDB"}, {"ISO-8859-8", "\xD7"},
      {"CP1258", "A\xCC"},      {"CP1046", "\x83"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CodePage page(name);
    EXPECT_EQ(page.Encode(page.Decode(bytes)), bytes);
  }
}

TEST(CodePage, CharactersThePageLacksBecomeQuestionMarks) {
  CodePage page("WINDOWS-1252");
  EXPECT_EQ(page.Encode("caf\u00E9 \u20AC5 \u65E5\u672C \U0001F600!"),
            "caf\xE9 \x80"
            "5 ?? ?!");
  // U+0080 is no twin: 0x80 is the euro sign here.
  EXPECT_EQ(page.Encode("\u0080"), "?");
  // Pages without "\u00E9" once sent it as its Latin-1 byte; a stateful page
  // shifts back before the "?".
  EXPECT_EQ(CodePage("ASCII").Encode("caf\u00E9"), "caf?");
  EXPECT_EQ(CodePage("ISO-2022-JP").Encode("\u65E5\u00E9"), "\x1B$BF|\x1B(B?");
}

// The printer's codes and the receipt's own text are ASCII: a page that
// does not send each printable ASCII character as that one byte is refused.
TEST(CodePage, PagesThatAreNot8BitTextAreRefused) {
  for (const char* name : {"UTF-16", "UTF-16LE", "UCS-4", "UTF-7", "IBM037"}) {
    SCOPED_TRACE(name);
    try {
      CodePage page(name);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("code page ") + name +
                                           " is not 8-bit text: it does not send each printable "
                                           "ASCII character as that one byte");
    }
  }
}

// A refusal from the setting names it; a blank name is shown in quotes.
TEST(CodePage, RefusedSettingsAreNamed) {
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-16",
       "KT7150_CODEPAGE: code page UTF-16 is not 8-bit text: it does not send each "
       "printable ASCII character as that one byte"},
      {"NO-SUCH-PAGE", "KT7150_CODEPAGE: unknown code page NO-SUCH-PAGE"},
      {" ", "KT7150_CODEPAGE: unknown code page \" \""},
  };
  for (const auto& [setting, message] : cases) {
    SCOPED_TRACE(setting);
    ScopedEnv env("KT7150_CODEPAGE", setting);
    // Read alone, and with the ports' other settings, as a job reads it.
    for (const std::function<void()>& read : {std::function<void()>(CodePage::FromEnvironment),
                                              std::function<void()>([] { EnvironmentSettings().Page(); })}) {
      try {
        read();
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), message);
      }
    }
  }
}

// iconv's UTF-8 to UTF-8 passes forms beyond U+10FFFF, which the editor
// would not take as they are.
TEST(CodePage, DecodedTextIsWellFormedUtf8) {
  CodePage utf8("UTF-8");
  EXPECT_EQ(utf8.Decode("a\xFD\x93\x94\x95\x96\x97"
                        "b\xF4\x90\x80\x80\u00E9"),
            "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
            "b\uFFFD\uFFFD\uFFFD\uFFFD\u00E9");
}

TEST(CodePage, Big5KnowsItsLeadBytes) {
  CodePage big5("BIG5");
  EXPECT_EQ(big5.Decode("\xAA\x60\xAD\xB5"), "\u6CE8\u97F3");
  EXPECT_TRUE(big5.IsLeadByte(0xAA));
  EXPECT_FALSE(big5.IsLeadByte('\n'));
  EXPECT_FALSE(CodePage("WINDOWS-1252").IsLeadByte(0xAA));
}

// A lead byte with no trail it can start a character with once became the
// replacement character, and "?" at the printer.
TEST(CodePage, ALeadByteThatStartsNoCharacterSurvives) {
  struct Case {
    const char* page;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      // Big5 has U+F7A4 (0xC7 0xF7).
      {"BIG5", "A\xA4\rB", "A\U0010F7A4\rB"},  {"BIG5", "A\xA4\nB", "A\U0010F7A4\nB"},
      {"BIG5", "A\xA4", "A\U0010F7A4"},        {"BIG5", "\xA4\xA1\xA4\x0D", "\u4E11\U0010F7A4\r"},
      {"SHIFT_JIS", "\x82\r\n", "\u0082\r\n"}, {"SHIFT_JIS", "\xE0\n", "\uF7E0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.text);
    CodePage page(c.page);
    EXPECT_EQ(page.Decode(c.bytes), c.text);
    EXPECT_EQ(page.Encode(c.text), c.bytes);
  }
}

TEST(CodePage, UnknownNameIsRefused) { EXPECT_THROW(CodePage("NO-SUCH-PAGE"), std::invalid_argument); }

TEST(CodePage, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> setting, lcAll;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "C", "WINDOWS-1252"},
      {std::nullopt, "C.UTF-8", "WINDOWS-1252"},
      {std::nullopt, "no_SUCH.locale", "WINDOWS-1252"},
      {"CP437", "C.UTF-8", "CP437"},
      {"", "C", "WINDOWS-1252"},
      // Not installed here, the locale still names the language.
      {std::nullopt, "ru_RU.UTF-8", "WINDOWS-1251"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv setting("KT7150_CODEPAGE", c.setting);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    EXPECT_EQ(CodePage::FromEnvironment().Name(), c.expected);
  }
}

// Each row of Windows' choice, with the forms a locale name takes around
// it: a territory, a codeset, a modifier, none of them.
TEST(CodePage, TheLocalesLanguageChoosesTheAnsiPage) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_TW.UTF-8", "BIG5"},
      {"zh_HK.UTF-8", "BIG5"},
      {"zh_MO", "BIG5"},
      {"zh_CN.UTF-8", "GBK"},
      {"zh_SG.utf8", "GBK"},
      {"ja_JP.UTF-8", "SHIFT_JIS"},
      {"ko_KR.UTF-8", "CP949"},
      {"ru_RU.UTF-8", "WINDOWS-1251"},
      {"uk_UA.UTF-8", "WINDOWS-1251"},
      {"be_BY.UTF-8", "WINDOWS-1251"},
      {"bg_BG.UTF-8", "WINDOWS-1251"},
      {"sr_RS.UTF-8", "WINDOWS-1251"},
      {"sr_RS.UTF-8@latin", "WINDOWS-1250"},
      {"mk_MK.UTF-8", "WINDOWS-1251"},
      {"pl_PL.UTF-8", "WINDOWS-1250"},
      {"cs_CZ.UTF-8", "WINDOWS-1250"},
      {"sk_SK.UTF-8", "WINDOWS-1250"},
      {"hu_HU.UTF-8", "WINDOWS-1250"},
      {"hr_HR.UTF-8", "WINDOWS-1250"},
      {"sl_SI.UTF-8", "WINDOWS-1250"},
      {"ro_RO.UTF-8", "WINDOWS-1250"},
      {"el_GR.UTF-8", "WINDOWS-1253"},
      {"el_CY", "WINDOWS-1253"},
      {"tr_TR.UTF-8", "WINDOWS-1254"},
      {"az_AZ.UTF-8", "WINDOWS-1254"},
      {"he_IL.UTF-8", "WINDOWS-1255"},
      {"ar_EG.UTF-8", "WINDOWS-1256"},
      {"fa_IR.UTF-8", "WINDOWS-1256"},
      {"ur_PK.UTF-8", "WINDOWS-1256"},
      {"lt_LT.UTF-8", "WINDOWS-1257"},
      {"lv_LV.UTF-8", "WINDOWS-1257"},
      {"et_EE.UTF-8", "WINDOWS-1257"},
      {"vi_VN.UTF-8", "WINDOWS-1258"},
      {"th_TH.UTF-8", "CP874"},
      {"en_US.UTF-8", "WINDOWS-1252"},
      {"de_DE.UTF-8@euro", "WINDOWS-1252"},
      {"pt_BR", "WINDOWS-1252"},
      {"ca_ES.UTF-8@valencia", "WINDOWS-1252"},
      {"C.UTF-8", "WINDOWS-1252"},
      {"POSIX", "WINDOWS-1252"},
      {"", "WINDOWS-1252"},
      // A language code that only starts like one of the table's.
      {"zho_TW", "WINDOWS-1252"},
  };
  for (const auto& [locale, page] : cases) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(AnsiCodePageOf(locale), page);
    EXPECT_NO_THROW(CodePage{AnsiCodePageOf(locale)});
  }
}

// Under a UTF-8 locale that is installed, the language's page, and the
// settings over it; the locale is named as the environment gives it.
TEST(CodePage, AUtf8LocaleTakesItsLanguagesPage) {
  test::CompiledLocale zhTW("zh_TW", "UTF-8");
  if (zhTW.Name().empty()) GTEST_SKIP() << "localedef cannot build zh_TW.UTF-8 here";
  ScopedEnv lcAll("LC_ALL", std::nullopt);
  ScopedEnv lang("LANG", "en_US.UTF-8");
  ScopedEnv ctype("LC_CTYPE", zhTW.Name());
  ScopedEnv noPage("KT7150_CODEPAGE", std::nullopt);
  ASSERT_STREQ(nl_langinfo_l(CODESET, EnvironmentLocale(LC_CTYPE_MASK)), "UTF-8");
  const LocaleCodePage found = LocalePage();
  EXPECT_EQ(found.locale, zhTW.Name());
  EXPECT_EQ(found.page, "BIG5");
  EXPECT_EQ(CodePage::FromEnvironment().Name(), "BIG5");
  EXPECT_EQ(CodePage::FromEnvironment().Encode("\u6708"), "\xA4\xEB");
  {
    ScopedEnv page("KT7150_CODEPAGE", "CP437");
    EXPECT_EQ(CodePage::FromEnvironment().Name(), "CP437");
  }
  PortSettings settings;
  settings.codePage = "CP850";
  EXPECT_EQ(settings.Page().Name(), "CP850");
}

// Loading a locale reads files, and leaks a little with LOCPATH set: the
// codeset is loaded once per change of the settings, not once per receipt.
TEST(EnvironmentLocale, LoadedOncePerChangeOfTheSettings) {
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  locale_t loaded = EnvironmentLocale(LC_CTYPE_MASK);
  ASSERT_NE(loaded, static_cast<locale_t>(0));
  EXPECT_EQ(EnvironmentLocale(LC_CTYPE_MASK), loaded);
  EXPECT_STREQ(nl_langinfo_l(CODESET, loaded), "UTF-8");
  ScopedEnv c("LC_ALL", "C");
  EXPECT_STREQ(nl_langinfo_l(CODESET, EnvironmentLocale(LC_CTYPE_MASK)), "ANSI_X3.4-1968");
}

}  // namespace
}  // namespace kt7150
