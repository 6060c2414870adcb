#pragma once
// Markup text from feeds made into the plain texts and absolute links the program stores and
// shows: entity decoding, tag removal, link resolution, URL test, hand-made attribute text.
// All functions are reentrant.

#include <QString>

// Replaces the named entities the program knows (case-insensitively) and numeric character
// references (decimal and hexadecimal; above U+FFFF as a surrogate pair) to characters XML
// allows; anything else stays as it is.
QString DecodeHtmlEntities(const QString& text);

// Removes every tag (script elements with their content). With keepOtherTags only script
// elements go. A "<" without a closing ">" cuts the text there. True when something was removed.
bool StripTags(QString& text, bool keepOtherTags = false);

// StripTags, then DecodeHtmlEntities; `text` holds the stripped text afterwards.
QString StripTagsAndDecode(QString& text);

// Resolves `link` against `base` (RFC 3986: scheme, port and dot segments count) into `out`.
// An empty link gives the base. A result without an http or https scheme gets "https://" (flag
// set) or "http://" in front. False, with `out` untouched, when neither parses as a URL.
bool MakeAbsoluteUrl(const QString& link, const QString& base, QString& out, bool https);

// True when the text is an internet URL with scheme and host.
bool IsValidUrl(const QString& text);

// name + '"' + value + '"'; the value is not escaped (the caller escapes it).
QString MakeXmlAttribute(const QString& name, const QString& value);
