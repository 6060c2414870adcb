#pragma once
// The Content-Security-Policy of the pages the program generates: only the scripts the page's
// style itself carries may run (named by their SHA-256 digests), nothing is framed or embedded,
// no form is sent, images and media come from the web or from the style's own folder.

#include "platform/xml_document.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The digests ("'sha256-...'") of the script texts a style writes literally into its pages.
QStringList ScriptDigestsOfStyle(const platform::XmlDocument& style);
// The digest of one script text as the policy names it.
QString ScriptDigest(const QString& script);
// The policy text for a page whose allowed scripts have these digests.
QString PagePolicyText(const QStringList& scriptDigests);
// Puts the policy into the page as the first element of its head (or, without a head, at the
// start of the page after its document type).
void InsertPagePolicy(QString& html, const QStringList& scriptDigests);
// The same for a page in UTF-8.
void InsertPagePolicy(QByteArray& html, const QStringList& scriptDigests);
