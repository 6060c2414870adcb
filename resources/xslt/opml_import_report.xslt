<?xml version="1.0" encoding="UTF-8"?>
<!-- The report of an OPML import: counts, then the groups and channels of each outcome. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="img">
<xsl:choose>
<xsl:when test="string(/*/@imagedir) != ''"><xsl:value-of select="/*/@imagedir"/></xsl:when>
<xsl:otherwise>Images/</xsl:otherwise>
</xsl:choose>
</xsl:variable>

<xsl:template match="/">
<html>
<head>
<title>OPML 가져오기 결과</title>
<style type="text/css">
body { margin: 0; padding: 0 0 12px 0; color: #333333; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
#title_bar { height: 30px; line-height: 30px; padding: 0 12px; background-color: #1F3B63; background-repeat: repeat-x; color: #FFFFFF; font-weight: bold; font-size: 14px; }
#title_bar .tail { float: right; width: 30px; height: 30px; background-repeat: no-repeat; }
.counts { padding: 10px 14px; line-height: 1.8; border-bottom: 1px solid #D5DEEA; }
h3 { margin: 12px 14px 4px 14px; padding-left: 14px; font-size: 13px; background-repeat: no-repeat; background-position: 0 50%; }
h3.ok { color: #1F3B63; }
h3.fail { color: #C0392B; }
h3 span { font-weight: normal; color: #7A8594; font-size: 11px; }
table { margin: 0 14px; width: 90%; border-collapse: collapse; }
td { width: 50%; padding: 2px 4px; border-bottom: 1px dotted #D5DEEA; }
</style>
</head>
<body>
<div id="title_bar" style="background-image: url('{$img}bg_title.gif')">OPML 가져오기 결과<span class="tail" style="background-image: url('{$img}title_tail.gif')"></span></div>
<div class="counts">
생성된 그룹 수 : <xsl:value-of select="count(//item[@logType = 'group_succeed'])"/><br/>
추가된 채널 수 : <xsl:value-of select="count(//item[@logType = 'channel_succeed'])"/><br/>
이동된 채널 수 : <xsl:value-of select="count(//item[@logType = 'channel_move'])"/><br/>
생성 실패한 그룹 수 : <xsl:value-of select="count(//item[@logType = 'group_double'])"/><br/>
추가 실패한 채널 수 : <xsl:value-of select="count(//item[@logType = 'channel_double'])"/>
</div>
<xsl:call-template name="kind"><xsl:with-param name="kind" select="'group_succeed'"/><xsl:with-param name="class" select="'ok'"/><xsl:with-param name="heading" select="'그룹 생성 성공'"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="kind" select="'channel_succeed'"/><xsl:with-param name="class" select="'ok'"/><xsl:with-param name="heading" select="'채널 추가 성공'"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="kind" select="'channel_move'"/><xsl:with-param name="class" select="'ok'"/><xsl:with-param name="heading" select="'채널 이동'"/><xsl:with-param name="note" select="' : 동기화 기능에 의해 채널을 이동합니다.'"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="kind" select="'group_double'"/><xsl:with-param name="class" select="'fail'"/><xsl:with-param name="heading" select="'그룹 생성 실패'"/><xsl:with-param name="note" select="' : 같은 이름의 그룹이 있습니다.'"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="kind" select="'channel_double'"/><xsl:with-param name="class" select="'fail'"/><xsl:with-param name="heading" select="'채널 추가 실패'"/><xsl:with-param name="note" select="' : 같은 주소(xml url)의 채널이 있습니다.'"/></xsl:call-template>
</body>
</html>
</xsl:template>

<xsl:template name="kind">
<xsl:param name="kind"/>
<xsl:param name="class"/>
<xsl:param name="heading"/>
<xsl:param name="note"/>
<xsl:variable name="items" select="//item[@logType = $kind]"/>
<xsl:if test="count($items) &gt; 0">
<h3 class="{$class}" style="background-image: url('{$img}ttl_arrow.gif')"><xsl:value-of select="$heading"/><span><xsl:value-of select="$note"/></span></h3>
<table id="list_{$kind}">
<xsl:for-each select="$items[position() mod 2 = 1]">
<xsl:variable name="at" select="position() * 2"/>
<tr>
<td><a href="rezozi:?action=gotochgr|{@guid}"><xsl:value-of select="@title"/></a></td>
<td><xsl:for-each select="$items[position() = $at]"><a href="rezozi:?action=gotochgr|{@guid}"><xsl:value-of select="@title"/></a></xsl:for-each></td>
</tr>
</xsl:for-each>
</table>
</xsl:if>
</xsl:template>

</xsl:stylesheet>
