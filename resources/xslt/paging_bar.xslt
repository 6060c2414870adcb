<?xml version="1.0" encoding="UTF-8"?>
<!-- The 33-pixel bar above a post list: the title of the channel or group and the page links. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="img" select="/postlist/channelinfo/@imagedir"/>

<xsl:template match="/">
<html>
<head>
<title>rezozi</title>
<style type="text/css">
body { margin: 0; padding: 0; overflow: hidden; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
img { border: 0; vertical-align: middle; }
#top { height: 33px; line-height: 33px; padding: 0 10px; background-color: #E8EEF6; border-bottom: 1px solid #C9D4E3; }
#path { float: left; font-weight: bold; color: #1F3B63; font-size: 13px; white-space: nowrap; overflow: hidden; }
#pagenum { float: right; }
#pagenum a { margin: 0 3px; }
.current a.selected { color: #D9480F; font-weight: bold; }
</style>
</head>
<body>
<div id="top" style="background-image: url('{$img}bg_bar.gif')">
<div id="path"><xsl:value-of select="postlist/channelinfo/@title"/></div>
<xsl:if test="number(postlist/navinfo/@numPages) &gt; 1">
<div id="pagenum"><xsl:call-template name="pagenav"/></div>
</xsl:if>
</div>
</body>
</html>
</xsl:template>

<xsl:template name="pagenav">
<xsl:variable name="nav" select="/postlist/navinfo"/>
<xsl:if test="number($nav/@pageNum) &gt; number($nav/@pageperblock)">
<a href="rezozi:?action=PrevBlock|{$nav/@currentBlock}" title="prev"><img src="{$img}btn_pre.gif" alt="이전 10 페이지"/></a>
</xsl:if>
<xsl:for-each select="$nav/navpage">
<xsl:choose>
<xsl:when test="@selected = 'selected'"><span class="current"><a class="selected" href="rezozi:?action=GoToPage|{@index}"><xsl:value-of select="@index"/></a></span></xsl:when>
<xsl:otherwise><a href="rezozi:?action=GoToPage|{@index}"><xsl:value-of select="@index"/></a></xsl:otherwise>
</xsl:choose>
</xsl:for-each>
<xsl:if test="number($nav/@currentBlock) &lt; number($nav/@totalBlock)">
<a href="rezozi:?action=NextBlock|{$nav/@currentBlock}" title="next"><img src="{$img}btn_next.gif" alt="다음 10 페이지"/></a>
</xsl:if>
</xsl:template>

</xsl:stylesheet>
