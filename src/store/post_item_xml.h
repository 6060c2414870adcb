#pragma once
// The post item: the one-element XML text a peer receives when it asks for a stored post.
// <item read=".." readon=".." pubdate=".." subject=".." guid=".." oguid=".." url=".." author=".."
// desc=".." hasEnc=".." />, values escaped so the text is always a well-formed document.

#include "core/ref_ptr.h"
#include "core/rss_post.h"

#include <QString>

// Empties `text`; false when the holder holds no post, else writes the item and returns true.
bool BuildPostItemXml(const CRefPtr<RSSPost>& post, QString& text);

// The text as a double-quoted XML attribute value: markup characters and the white space that
// attribute normalisation would change become references; characters XML cannot carry at all
// (most control characters, unpaired surrogates, U+FFFE, U+FFFF) are left out.
QString EscapeXmlAttribute(const QString& value);
