#pragma once
// The search service's recommended-keyword document: anywhere below an element
// "recommend-keyword", elements "keyword" whose text is one keyword each.

#include "core/ez_xml.h"

#include <QStringList>

// Keywords at most, and characters a keyword at most: the ticker shows a handful of short words.
constexpr int kMaxRecommendedKeywords = 200;
constexpr int kMaxRecommendedKeywordLength = 128;

// The non-empty keywords in document order; false when no document is loaded.
bool ReadRecommendedKeywords(const CEzXml& document, QStringList& keywords);
