<?xml version="1.0" encoding="UTF-8"?>
<!-- The pop-up list of searched words: show a search again, or keep it as a keyword channel. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="img" select="(//imgdir/@src)[1]"/>

<xsl:template match="/">
<html>
<head>
<title>rezozi</title>
<style type="text/css">
body { margin: 0; padding: 4px; font-family: "굴림", "NanumGothic", sans-serif; font-size: 12px; }
a { color: #2A5DB0; text-decoration: none; }
img { border: 0; vertical-align: middle; }
table { width: 100%; border-collapse: collapse; }
td { padding: 3px 4px; border-bottom: 1px solid #EEF2F7; }
td.save { text-align: right; white-space: nowrap; }
</style>
</head>
<body>
<table>
<xsl:for-each select="//vexo_searchlist/keyword">
<xsl:variable name="chid" select="(@chid | chid)[1]"/>
<xsl:variable name="data" select="(@data | data)[1]"/>
<tr>
<td><a href="rezozi:?action=SelectCurrentList|{$chid}"><xsl:value-of select="$data"/></a></td>
<td class="save"><img src="{$img}blt_arrow_gray.gif" alt=""/><a href="rezozi:?action=SaveCurrentList|{$chid}|{$data}"> 저장 </a></td>
</tr>
</xsl:for-each>
</table>
</body>
</html>
</xsl:template>

</xsl:stylesheet>
