/*
 * Checks text conversions with fixed inputs and exact results: code pages, Base64, URL forms, HTML
 * entities, Unicode escapes, digests and the XOR cipher that writes hex. Most tests call free
 * functions that share no state, and where a function has an inverse, the output of one is fed to
 * the other. The option key is the exception: SetOptionKey changes a value that later calls of
 * OptionKey return, so a test that sets it must put the default back.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(Encoding, Cp1252RoundTripOfItalianLettersAndEuro) {
  const std::string utf8 = "àèéìòù ÀÈÉÌÒÙ € perché così";
  const std::string ansi = Utf8ToAnsi(utf8);
  EXPECT_EQ(ansi.substr(0, 15), "\xE0\xE8\xE9\xEC\xF2\xF9 \xC0\xC8\xC9\xCC\xD2\xD9 \x80");
  // Utf8Length counts characters, not bytes, and here each character takes exactly one ANSI byte.
  EXPECT_EQ(ansi.size(), Utf8Length(utf8));
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  // Every byte survives the trip through UTF-8.
  std::string all;
  // Includes the five byte values that Windows-1252 leaves undefined, such as 0x81; they too must
  // come back unchanged.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(Utf8ToAnsi("中 ok"), "? ok");
  EXPECT_EQ(Utf8ToAnsi("\xFF"), "?");  // broken UTF-8
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(WideToUtf8(Utf8ToWide("è € 😀")), "è € 😀");
  // Wide text is UTF-16, so this character takes a surrogate pair.
  EXPECT_EQ(Utf8ToWide("😀").size(), 2u);
}

TEST(Encoding, Base64Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [clear, coded] : vectors) {
    EXPECT_EQ(Base64EncodeString(clear), coded);
    EXPECT_EQ(Base64DecodeString(coded), clear);
  }
  EXPECT_EQ(Base64DecodeString("Zm9vY"), "");  // 5 characters
  EXPECT_EQ(Base64Decode("abc"), "");
  // The explicit length keeps the zero byte; without it the string would end after two bytes.
  std::string bytes("\xFF\xD8\x00\x01\x7F\x80", 6);
  EXPECT_EQ(Base64DecodeString(Base64EncodeString(bytes)), bytes);
}

TEST(Encoding, UrlEncodings) {
  EXPECT_EQ(UrlEncode("a b/c"), "a%20b/c");
  EXPECT_EQ(UrlEncodeUtf8Form("a b/c"), "a+b%2Fc");
  EXPECT_EQ(UrlEncode("é"), "%C3%A9");
  EXPECT_EQ(UrlEncodeUtf8Form("é"), "%C3%A9");
  EXPECT_EQ(UrlEncode("-._~:A9z&"), "-._~:A9z%26");
  EXPECT_EQ(UrlEncodeUtf8Form("!'()*-._~=&"), "!'()*-._~%3D%26");
}

struct EntityCase {
  const char* in;
  const char* out;
};

TEST(Encoding, DecodeHtmlEntities) {
  // Case matters where it tells two letters apart, so &EACUTE; stays as it is, while &AMP; and
  // &Euro; are accepted. Decoding is a single pass: the text &amp;lt; gives &lt; and is not
  // decoded again.
  const EntityCase cases[] = {
      {"&eacute;", "é"},
      {"&Eacute;", "É"},
      {"&EACUTE;", "&EACUTE;"},
      {"&AMP;", "&"},
      {"&#8364;", "€"},
      {"&#xE9;", "é"},
      {"&#150;", "–"},  // a byte value is read as Windows-1252
      {"&#128512;", "😀"},
      {"&unknown;", "&unknown;"},
      {"a & b", "a & b"},
      {"fine &amp", "fine &amp"},
      {"&verylongname; x", "&verylongname; x"},
      {"&#x;", "&#x;"},
      {"&#12a;", "&#12a;"},
      {"&amp;lt;", "&lt;"},
      {"Perch&egrave; 5&euro; &Euro; &nbsp;&deg;", "Perchè 5€ €  °"},
      {"&ldquo;ok&rdquo; &ndash; &#39;", "\"ok\" - '"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << c.in;
}

TEST(Encoding, BasicAndVclDecoders) {
  EXPECT_EQ(DecodeBasicHtmlEntities("&QUOT;a&#13;&#10;&amp;lt; &apos;"), "\"a\r\n&lt; '");
  EXPECT_EQ(UnescapeHtml("a &amp; b &lt;x&gt; &#233; &eacute; & c"), "a & b <x> é &eacute; & c");
}

TEST(Encoding, DecodeUnicodeEscapes) {
  // A high and a low surrogate join into one character; a high one alone becomes a question mark.
  const EntityCase cases[] = {
      {"\\u00e8", "è"},       {"\\u00E8", "è"},  {"\\u20", "\\u20"},       {"\\u20ac", "€"},
      {"\\u4e2d", "中"},      {"\\ud83d\\ude00", "😀"}, {"\\ud83d x", "? x"}, {"a\\nb", "a\\nb"},
      {"\\u00e8\\u0022", "è\""}, {"\\", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUnicodeEscapes(c.in), c.out) << c.in;
}

TEST(Encoding, EscapeTables) {
  EXPECT_EQ(ReplaceLatin1Escapes("\\u00e8\\u00E8\\u2013\\u20ac\\u0040\\u00d0\\u00a3"), "è\\u00E8-€@\\u00d0£");
  EXPECT_EQ(ReplaceLatin1EscapesNoCase("\\u00E8\\u00e8\\u2019\\u20ac"), "èè'\\u20ac");
  EXPECT_EQ(ReplaceCommonUnicodeEscapes("\\u00e0\\u0022\\u00e9"), "à\"\\u00e9");
}

TEST(Encoding, DigestsAndGuids) {
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  const std::string a = NewRandomGuid("seme", 1);
  const std::string b = NewRandomGuid("seme", 1);
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(Encoding, EncipherHexKnownVectors) {
  // 'A' ^ 'K' = 0x0A, 'b' ^ 'K' = 0x29.
  EXPECT_EQ(EncipherHex("Ab", "K"), "0A29");
  // The key repeats: a^x, b^y, c^x.
  EXPECT_EQ(EncipherHex("abc", "xy"), "191B1B");
  // With the built-in option key "Bv7q...": p^B, a^v, s^7, s^q.
  EXPECT_EQ(OptionKey(), kDefaultOptionKey);
  EXPECT_EQ(std::string(kDefaultOptionKey).size(), 25u);
  // In numbers: 0x70 ^ 0x42 = 0x32, 0x61 ^ 0x76 = 0x17, 0x73 ^ 0x37 = 0x44 and 0x73 ^ 0x71 = 0x02,
  // whose leading zero must be kept.
  EXPECT_EQ(EncipherHex("pass", OptionKey()), "32174402");
  EXPECT_EQ(DecipherHex("32174402", OptionKey()), "pass");
  EXPECT_EQ(DecipherHex("0a29", "K"), "Ab");
  EXPECT_EQ(DecipherHex("0A2", "K"), "AI");     // an odd last digit reads as one digit
  EXPECT_EQ(DecipherHex("0AZZ29", "K"), "A");  // stops at the first pair that is not hex
  EXPECT_EQ(EncipherHex("x", ""), "");
  EXPECT_EQ(DecipherHex("0A", ""), "");
  EXPECT_EQ(EncipherHex("", "K"), "");
}

TEST(Encoding, EncipherHexRoundTripWithTheOptionKey) {
  // The third text is longer than the 25-character key, so the key wraps; the fourth is given its
  // length because it holds a zero byte.
  const std::string texts[] = {"a", "password123", std::string(60, 'z') + "più lungo della chiave €",
                               std::string("zero\0byte", 9), "v1^0000K$ty"};
  for (const auto& text : texts) {
    const std::string hex = EncipherHex(text, OptionKey());
    EXPECT_EQ(hex.size(), text.size() * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecipherHex(hex, OptionKey()), text);
  }
}

TEST(Encoding, OptionKeyIsASetting) {
  SetOptionKey("UnaChiaveDiProva123456789");
  EXPECT_EQ(OptionKey(), "UnaChiaveDiProva123456789");
  const std::string hex = EncipherHex("segreto", OptionKey());
  // An empty key restores the default, which also cleans up for tests that run later in this
  // process.
  SetOptionKey("");
  EXPECT_EQ(OptionKey(), kDefaultOptionKey);
  EXPECT_NE(DecipherHex(hex, OptionKey()), "segreto");
}

}  // namespace
