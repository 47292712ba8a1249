#pragma once
// Encodings: base64, URL encodings, entity and \u decoders, UTF-8 / Windows-1252 conversion,
// MD5, random GUIDs and the hex text scrambler. Texts are UTF-8 unless a name says otherwise;
// byte strings (photo data, cipher input) travel in std::string and may hold any byte.
#include <cstddef>
#include <string>
#include <string_view>

// ---- UTF-8 and Windows-1252 ---------------------------------------------------------------

// Reads one code point at `pos` and moves `pos` behind it; an invalid sequence reads one byte
// as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values out of range).
void AppendUtf8(std::string& out, char32_t code_point);
// The number of code points.
std::size_t Utf8Length(std::string_view text);
// The first n code points.
std::string Utf8Left(std::string_view text, std::size_t n);

// UTF-8 -> Windows-1252 bytes; characters the code page lacks become "?".
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 bytes -> UTF-8 (the five unassigned bytes map to U+0081 etc., so it round-trips).
std::string AnsiToUtf8(std::string_view ansi);
// The Windows-1252 byte of a code point, or -1 when the code page lacks it.
int CodePointToCp1252(char32_t code_point);
// The code point of a Windows-1252 byte.
char32_t Cp1252ToCodePoint(unsigned char byte);
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// ---- Base64 (RFC 4648 alphabet, "=" padding, one line) -------------------------------------

std::string Base64EncodeString(std::string_view bytes);
// Empty when the length is 0 or not a multiple of 4; characters outside the alphabet read as 0.
std::string Base64DecodeString(std::string_view text);
std::string Base64Decode(std::string_view text);

// ---- URL encodings -------------------------------------------------------------------------

// Query-string values: bytes - . / 0-9 : A-Z _ a-z ~ kept, others "%XX" (UTF-8 bytes, so é is
// %C3%A9).
std::string UrlEncode(std::string_view text);
// Form bodies: IsUrlSafeChar bytes kept, blank as "+", others "%XX" of the UTF-8 bytes.
std::string UrlEncodeUtf8Form(std::string_view text);
// 0-9 A-Z a-z and ! ' ( ) * - . _ ~
bool IsUrlSafeChar(char c);

// ---- Entity and escape decoders ------------------------------------------------------------

// &quot; &lt; &gt; &#39; &apos; &#13; &#10; then &amp; (in that order, any case).
std::string DecodeBasicHtmlEntities(std::string_view text);
// Full decoder: numeric references (decimal and &#x..;) and the named entities of Italian and
// Western texts; unknown or unterminated entities stay as they are.
std::string DecodeHtmlEntities(std::string_view text);
// &amp; &lt; &gt; &quot; and numeric references; other ampersand sequences stay as they are.
std::string UnescapeHtml(std::string_view text);
// Every \uXXXX (surrogate pairs joined) as its character; a short escape stays as it is.
std::string DecodeUnicodeEscapes(std::string_view json);
// The fixed table of Latin-1 and punctuation escapes (lower-case hex digits only).
std::string ReplaceLatin1Escapes(std::string_view text);
// The accented-letter escapes with hex digits of any case, plus \u2013 and \u2019.
std::string ReplaceLatin1EscapesNoCase(std::string_view text);
// \u00e0 \u00e8 \u00ec \u00f2 \u00f9 \u0026 \u0025 \u0022 only.
std::string ReplaceCommonUnicodeEscapes(std::string_view text);

// ---- Digests and identifiers ---------------------------------------------------------------

// MD5 of the bytes as 32 upper-case hex digits (callers convert to Windows-1252 first where a
// stored digest was made from those bytes).
std::string Md5Hex(std::string_view bytes);
// A random identifier "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case hex) from an MD5.
std::string NewRandomGuid(std::string_view seed, long long number);

// ---- Text scrambler ------------------------------------------------------------------------

// Each byte XOR the next key byte (the key repeats), as two upper-case hex digits. Empty for an
// empty text or key.
std::string EncipherHex(std::string_view clear, std::string_view key);
// The inverse; stops at the first pair that is not hex; an odd last digit reads as one digit.
std::string DecipherHex(std::string_view hex, std::string_view key);

// The 25-character key of the enciphered option values (the eBay rows of table_opzioni and the
// eBay application values). A setting: the built-in default unless set; an empty key
// restores the default.
std::string OptionKey();
void SetOptionKey(const std::string& key);
extern const char* const kDefaultOptionKey;
