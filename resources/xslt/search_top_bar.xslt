<?xml version="1.0" encoding="UTF-8"?>
<!-- The bar above a search page: the keyword, saving it as a keyword search, the four views. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="img" select="/searchlist/@imagedir"/>
<xsl:variable name="type" select="/searchlist/@type"/>

<xsl:template match="/">
<html>
<head>
<title>통합검색결과</title>
<style type="text/css">
body { margin: 0; padding: 0; overflow: hidden; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
img { border: 0; vertical-align: middle; }
#topbar { height: 33px; padding: 0 10px; background-color: #E8EEF6; background-repeat: repeat-x; border-bottom: 1px solid #C9D4E3; }
#keyword { float: left; line-height: 33px; font-weight: bold; color: #1F3B63; font-size: 13px; }
#save { float: left; line-height: 33px; margin-left: 10px; }
#views { float: right; padding-top: 5px; }
#views img { width: 65px; height: 23px; margin-left: 2px; }
</style>
</head>
<body>
<div id="topbar" style="background-image: url('{$img}bg_top.gif')">
<div id="keyword">'<xsl:value-of select="searchlist/@Keyword"/>'</div>
<div id="save"><a href="rezozi:?action=SaveSearch|{searchlist/@Keyword}"><img src="{$img}btn_orange.gif" alt=""/> 자동검색 등록</a></div>
<div id="views">
<xsl:call-template name="button"><xsl:with-param name="action" select="'Total'"/><xsl:with-param name="shown" select="'total'"/><xsl:with-param name="image" select="'btn_Integrated'"/><xsl:with-param name="alt" select="'통합검색'"/></xsl:call-template>
<xsl:call-template name="button"><xsl:with-param name="action" select="'P2P'"/><xsl:with-param name="shown" select="'p2p'"/><xsl:with-param name="image" select="'btn_p2p'"/><xsl:with-param name="alt" select="'P2P'"/></xsl:call-template>
<xsl:call-template name="button"><xsl:with-param name="action" select="'Tembra'"/><xsl:with-param name="shown" select="'blog'"/><xsl:with-param name="image" select="'btn_blog'"/><xsl:with-param name="alt" select="'블로그'"/></xsl:call-template>
<xsl:call-template name="button"><xsl:with-param name="action" select="'Local'"/><xsl:with-param name="shown" select="'local'"/><xsl:with-param name="image" select="'btn_vexo'"/><xsl:with-param name="alt" select="'내 벡소'"/></xsl:call-template>
</div>
</div>
</body>
</html>
</xsl:template>

<xsl:template name="button">
<xsl:param name="action"/>
<xsl:param name="shown"/>
<xsl:param name="image"/>
<xsl:param name="alt"/>
<xsl:variable name="state"><xsl:choose><xsl:when test="$type = $shown">_s.gif</xsl:when><xsl:otherwise>_n.gif</xsl:otherwise></xsl:choose></xsl:variable>
<a href="rezozi:?action=MoveTo|{$action}"><img src="{$img}{$image}{$state}" width="65" height="23" alt="{$alt}"/></a>
</xsl:template>

</xsl:stylesheet>
