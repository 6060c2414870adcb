<?xml version="1.0" encoding="UTF-8"?>
<!-- Parts shared by the search result pages: items, headings, no-result texts, page links. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

<xsl:template name="credit">
<span class="credit">powered by Tembra</span>
</xsl:template>

<xsl:template name="webitem">
<xsl:param name="feed" select="@xmlurl"/>
<xsl:param name="home" select="@churl"/>
<xsl:param name="scrap" select="true()"/>
<div class="item">
<xsl:if test="string(@imgurl) != ''">
<div class="thumb"><a href="{@url}" target="_blank"><img src="{@imgurl}" width="98" height="73" alt=""/></a></div>
</xsl:if>
<div>
<a class="title" href="{@url}" target="_blank"><xsl:value-of select="@title" disable-output-escaping="yes"/></a>
<span class="date"><xsl:value-of select="@date"/></span>
<a href="rezozi:?action=subscribe|{$feed}"><img src="{$img}btn_subscribe.gif" alt="채널 등록"/></a>
<xsl:if test="$scrap">
<a href="rezozi:?action=scrap|{@id}"><img src="{$img}btn_keep.gif" alt="포스트 보관"/></a>
</xsl:if>
</div>
<div class="desc"><xsl:value-of select="@desc" disable-output-escaping="yes"/></div>
<div class="tail"><a href="{$home}" target="_blank"><xsl:value-of select="$home"/></a> - <a href="{$home}" target="_blank"><xsl:value-of select="@author"/></a></div>
</div>
</xsl:template>

<xsl:template name="postitem">
<div class="item">
<div>
<a class="title" href="{@url}"><xsl:value-of select="@title" disable-output-escaping="yes"/></a>
<span class="date"><xsl:value-of select="@date"/></span>
<a href="rezozi:?action=scrap|{@id}"><img src="{$img}btn_keep.gif" alt="포스트 보관"/></a>
</div>
<div class="desc"><xsl:value-of select="@desc" disable-output-escaping="yes"/></div>
<div class="tail"><a href="{@url}"><xsl:value-of select="@dispurl"/></a></div>
</div>
</xsl:template>

<xsl:template name="heading">
<xsl:param name="type"/>
<xsl:param name="state"/>
<xsl:choose>
<xsl:when test="$type = 'Tembra'"><h2>블로그 <xsl:call-template name="credit"/></h2></xsl:when>
<xsl:when test="$type = 'P2P'"><h2>P2P <span class="state"><xsl:choose><xsl:when test="string($state) != ''"><xsl:value-of select="$state"/></xsl:when><xsl:otherwise>아직 P2P연결이 안되었습니다.</xsl:otherwise></xsl:choose></span></h2></xsl:when>
<xsl:otherwise><h2>내 벡소</h2></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template name="noresult">
<xsl:param name="type"/>
<xsl:param name="keyword"/>
<div class="noresult">
<xsl:choose>
<xsl:when test="$type = 'Tembra'">'<xsl:value-of select="$keyword"/>'에 대한 검색결과가 없습니다.</xsl:when>
<xsl:otherwise>현재'<xsl:value-of select="$keyword"/>'에 대한 검색 결과가 없습니다.</xsl:otherwise>
</xsl:choose>
<br/>단어의 철자가 정확한지 확인해 보세요.
<br/>검색어의 단어 수를 줄이거나 다른 검색어로 검색해 보세요.
<xsl:if test="$type = 'P2P'">
<br/><img src="{$img}ico_exclamation.gif" alt=""/> P2P검색은 실시간 접속자에 따라 결과가 다를 수 있습니다.
</xsl:if>
</div>
</xsl:template>

<xsl:template name="sortline">
<xsl:param name="sort"/>
<div class="sort">정렬
<xsl:choose>
<xsl:when test="string($sort) = '0'">
<span><img src="{$img}blt_search_sorting.gif" alt=""/> 관심도</span>
<a href="rezozi:?action=TembraSort|2">시간</a>
</xsl:when>
<xsl:otherwise>
<a href="rezozi:?action=TembraSort|1">관심도</a>
<span><img src="{$img}blt_search_sorting.gif" alt=""/> 시간</span>
</xsl:otherwise>
</xsl:choose>
</div>
</xsl:template>

<xsl:template name="pagelinks">
<xsl:param name="current"/>
<xsl:param name="count"/>
<xsl:param name="pages"/>
<xsl:param name="extra"/>
<div class="pagenum" id="pagenum">
<xsl:if test="number($current) &gt; 1">
<a href="rezozi:?action=PrevPage_S|{$extra}"><img src="{$img}btn_pre.gif" alt="이전 페이지"/></a>
</xsl:if>
<xsl:for-each select="$pages">
<xsl:choose>
<xsl:when test="@selected = '1'"><span class="current"><xsl:value-of select="@index"/></span></xsl:when>
<xsl:otherwise>
<xsl:choose>
<xsl:when test="string($extra) != ''"><a href="rezozi:?action=GoToPage_S|{@index}|{$extra}"><xsl:value-of select="@index"/></a></xsl:when>
<xsl:otherwise><a href="rezozi:?action=GoToPage_S|{@index}"><xsl:value-of select="@index"/></a></xsl:otherwise>
</xsl:choose>
</xsl:otherwise>
</xsl:choose>
</xsl:for-each>
<xsl:if test="number($current) &lt; number($count)">
<a href="rezozi:?action=NextPage_S|{$extra}"><img src="{$img}btn_next.gif" alt="다음 페이지"/></a>
</xsl:if>
</div>
</xsl:template>

</xsl:stylesheet>
