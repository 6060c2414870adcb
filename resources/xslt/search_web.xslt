<?xml version="1.0" encoding="UTF-8"?>
<!-- The result page of the web search service. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="search_items.xsl"/>
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="img" select="/searchlist/@imagedir"/>

<xsl:template match="/">
<xsl:variable name="list" select="searchlist"/>
<html>
<head>
<title>통합검색결과</title>
<style type="text/css">
body { margin: 0; padding: 10px 14px; color: #333333; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
a:hover { text-decoration: underline; }
img { border: 0; vertical-align: middle; }
b { color: #D9480F; }
h2 { margin: 14px 0 6px 0; padding: 0 0 4px 0; font-size: 14px; color: #1F3B63; border-bottom: 2px solid #C9D4E3; }
h2 .state, h2 .credit { font-size: 11px; font-weight: normal; color: #7A8594; margin-left: 8px; }
.item { margin: 0 0 10px 0; overflow: hidden; }
.thumb { float: left; margin: 0 8px 4px 0; }
.thumb img { width: 98px; height: 73px; border: 1px solid #D5DEEA; }
.title { font-size: 13px; font-weight: bold; }
.date { color: #8A94A3; font-size: 11px; margin-left: 6px; }
.desc { margin: 3px 0; line-height: 1.5; color: #555555; }
.tail { color: #3C8A3C; font-size: 11px; }
.tail a { color: #3C8A3C; }
.more { text-align: right; margin: 4px 0 10px 0; }
.noresult { padding: 12px 6px; color: #55657A; line-height: 1.8; }
.sort { margin: 0 0 6px 0; color: #55657A; }
.sort a, .sort span { margin-left: 8px; }
.pagenum { text-align: center; padding: 10px 0; }
.pagenum a, .pagenum span { margin: 0 3px; }
.pagenum .current { color: #D9480F; font-weight: bold; }
</style>
</head>
<body>
<xsl:call-template name="sortline"><xsl:with-param name="sort" select="$list/@sort"/></xsl:call-template>
<div id="Tembra_Section">
<xsl:call-template name="heading"><xsl:with-param name="type" select="'Tembra'"/></xsl:call-template>
<xsl:choose>
<xsl:when test="not($list/navinfo) or string($list/navinfo/@TotalPosts) = '0'">
<xsl:call-template name="noresult"><xsl:with-param name="type" select="'Tembra'"/><xsl:with-param name="keyword" select="$list/@keyword"/></xsl:call-template>
</xsl:when>
<xsl:otherwise>
<xsl:for-each select="$list/Searchitem">
<xsl:call-template name="webitem">
<xsl:with-param name="feed" select="@rssurl"/>
<xsl:with-param name="home" select="@blogurl"/>
<xsl:with-param name="scrap" select="false()"/>
</xsl:call-template>
</xsl:for-each>
<xsl:call-template name="pagelinks">
<xsl:with-param name="current" select="$list/navinfo/@CurrentPage"/>
<xsl:with-param name="count" select="$list/navinfo/@TotalPage"/>
<xsl:with-param name="pages" select="$list/navinfo/navpage"/>
<xsl:with-param name="extra" select="'tembra'"/>
</xsl:call-template>
</xsl:otherwise>
</xsl:choose>
</div>
</body>
</html>
</xsl:template>

</xsl:stylesheet>
