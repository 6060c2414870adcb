<?xml version="1.0" encoding="UTF-8"?>
<!-- Post list and single post pages. The program addresses rs_N, rs_ico_N and desc_N by id. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="pageperblock" select="10"/>
<xsl:variable name="img" select="/postlist/channelinfo/@imagedir"/>

<xsl:template match="/">
<html>
<head>
<title>rezozi</title>
<xsl:if test="postlist/@type != 'paper'">
<script type="text/javascript">
function swapIcon(img, over) {
  var src = img.getAttribute('src');
  img.setAttribute('src', over ? src.replace(/_n\.gif$/, '_o.gif') : src.replace(/_o\.gif$/, '_n.gif'));
}
function swapReadIcon(img, over) {
  var src = img.getAttribute('src');
  var state = /ico_read_[no]\.gif$/.test(src) ? 'ico_read_' : 'ico_unread_';
  img.setAttribute('src', src.replace(/ico_(un)?read_[no]\.gif$/, state + (over ? 'o.gif' : 'n.gif')));
}
function onIcon(event, over) {
  var t = event.target;
  if (t.tagName != 'IMG' || (' ' + t.className + ' ').indexOf(' swap ') == -1) return;
  if (t.id.indexOf('rs_ico_') == 0) swapReadIcon(t, over); else swapIcon(t, over);
}
document.addEventListener('mouseover', function (e) { onIcon(e, true); });
document.addEventListener('mouseout', function (e) { onIcon(e, false); });
</script>
</xsl:if>
<style type="text/css">
body { margin: 0; padding: 8px 12px; background: #FFFFFF; color: #333333; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
a:hover { text-decoration: underline; }
img { border: 0; vertical-align: middle; }
.post { margin: 0 0 14px 0; border: 1px solid #D5DEEA; }
.bar { height: 26px; line-height: 26px; padding: 0 8px; background-color: #E8EEF6; background-repeat: repeat-x; font-weight: bold; font-size: 13px; overflow: hidden; white-space: nowrap; }
.bar a { color: #1F3B63; }
.ch { color: #6A7F9C; font-weight: normal; }
.desc { padding: 10px 10px 6px 10px; line-height: 1.6; overflow: hidden; }
.desc img { max-width: 100%; }
.tail { padding: 4px 8px; border-top: 1px solid #EEF2F7; color: #7A8594; font-size: 11px; }
.tail a { margin-left: 8px; color: #55657A; }
.date { color: #8A94A3; }
.bottom { padding: 10px 0; text-align: center; }
.pagenav a { margin: 0 3px; }
.current a.selected { color: #D9480F; font-weight: bold; }
</style>
</head>
<body>
<xsl:choose>
<xsl:when test="postlist/@type = 'list'">
<xsl:apply-templates select="postlist/postitem" mode="list"/>
<div class="bottom" id="bottom">
<xsl:if test="number(postlist/navinfo/@pageNum) &gt; 1">
<a href="rezozi:?action=PrevPage|"><img src="{$img}btn_prepage.gif" alt="이전 페이지"/></a>
</xsl:if>
<xsl:call-template name="pagenav"/>
<xsl:if test="number(postlist/navinfo/@pageNum) &lt; number(postlist/navinfo/@numPages)">
<a href="rezozi:?action=NextPage|"><img src="{$img}btn_nextpage.gif" alt="다음 페이지"/></a>
</xsl:if>
</div>
</xsl:when>
<xsl:when test="postlist/@type = 'post' or postlist/@type = 'paper'">
<xsl:apply-templates select="postlist/postitem" mode="post"/>
</xsl:when>
</xsl:choose>
</body>
</html>
</xsl:template>

<xsl:template name="title">
<xsl:choose>
<xsl:when test="@title = '&amp;nbsp;&amp;nbsp;&amp;nbsp;'">&#160;&#160;&#160;</xsl:when>
<xsl:otherwise><xsl:value-of select="@title"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template name="titletext">
<xsl:choose>
<xsl:when test="string(@chtitle) != ''"><span class="ch">[<xsl:value-of select="@chtitle"/>]</span>&#160;<xsl:value-of select="@remaintitle"/></xsl:when>
<xsl:otherwise><xsl:call-template name="title"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template name="tail">
<xsl:param name="readstate" select="true()"/>
<div class="tail">
<span class="date"><xsl:value-of select="@date"/></span>
<a id="source_{@id}" href="rezozi:?action=readon|{@id}|url={@url}"><img class="swap" src="{$img}ico_newwin_n.gif" alt="출처가기"/>출처가기</a>
<a id="scrap_{@id}" href="rezozi:?action=scrap|{@id}"><img class="swap" src="{$img}ico_scrap_n.gif" alt="보관하기"/></a>
<xsl:if test="$readstate">
<a id="rs_{@id}" href="rezozi:?action=toggleReadState|{@id}">
<xsl:choose>
<xsl:when test="@read = '0'"><img class="swap" id="rs_ico_{@id}" src="{$img}ico_unread_n.gif" title="읽음상태로" alt="읽음상태로"/></xsl:when>
<xsl:otherwise><img class="swap" id="rs_ico_{@id}" src="{$img}ico_read_n.gif" title="읽지않음상태로" alt="읽지않음상태로"/></xsl:otherwise>
</xsl:choose>
</a>
</xsl:if>
<a id="sendmail_{@id}" href="rezozi:?action=SendMailTo|{@id}"><img class="swap" src="{$img}ico_sendmail_n.gif" alt="메일보내기"/></a>
<xsl:if test="@hasEnc = '1'">
<a id="download_{@id}" href="rezozi:?action=downloadEnclosure|{@id}"><img class="swap" src="{$img}ico_download_n.gif" alt="다운로드"/>다운로드</a>
</xsl:if>
<xsl:if test="@bPlay = '1'">
<a id="exec_{@id}" href="rezozi:?action=playEnclosure|{@id}"><img class="swap" src="{$img}ico_play_n.gif" alt="실행"/>실행</a>
</xsl:if>
</div>
</xsl:template>

<xsl:template match="postitem" mode="list">
<div class="post" id="post_{@id}">
<div class="bar" style="background-image: url('{$img}bg_bar.gif')">
<a id="title_{@id}" href="rezozi:?action=read|{@id}"><xsl:call-template name="titletext"/></a>
</div>
<div class="desc" id="desc_{@id}">
<xsl:if test="@read != '0'"><xsl:attribute name="style">display: none</xsl:attribute></xsl:if>
<xsl:value-of select="@desc" disable-output-escaping="yes"/>
</div>
<xsl:call-template name="tail"/>
</div>
</xsl:template>

<xsl:template match="postitem" mode="post">
<div class="post" id="post_{@id}">
<div class="bar" style="background-image: url('{$img}bg_bar.gif')">
<a id="title_{@id}" href="rezozi:?action=readon|{@id}|url={@url}"><xsl:call-template name="titletext"/></a>
</div>
<div class="desc" id="desc_{@id}"><xsl:value-of select="@desc" disable-output-escaping="yes"/></div>
<xsl:call-template name="tail">
<xsl:with-param name="readstate" select="false()"/>
</xsl:call-template>
</div>
</xsl:template>

<xsl:template name="pagenav">
<xsl:variable name="nav" select="/postlist/navinfo"/>
<span class="pagenav" id="pagenav">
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
</span>
</xsl:template>

</xsl:stylesheet>
