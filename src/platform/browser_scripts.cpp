#include "platform/browser_scripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace platform {
namespace {

QString JsonText(const QString& text)
{
    // A JSON array of one string, without its brackets: a safely quoted script literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Runs in every frame at document creation, in the page's own world (page scripts must see
// `window.external`). The top frame opens the channel; frames below it reach the host through
// the top frame's function, since the channel transport belongs to the top frame.
const char* const kBridge = R"JS(
(function () {
  'use strict';
  if (window.__vexoBridge) return;
  var PREFIX = %1;
  var isTop = (window === window.top);
  var withHost = null;
  if (isTop) {
    var host = null, pending = [];
    withHost = function (fn) { if (host) fn(host); else pending.push(fn); };
    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        host = channel.objects.vexoHost;
        var waiting = pending; pending = [];
        for (var i = 0; i < waiting.length; ++i) waiting[i](host);
      });
    }
  } else {
    try { withHost = window.top.__vexoBridge; } catch (e) { withHost = null; }
    if (typeof withHost !== 'function') return;
  }
  Object.defineProperty(window, '__vexoBridge', { value: withHost });

  if (String(location.href).indexOf(PREFIX) === 0) {
    var argumentOf = function (args) {
      if (args.length < 1) return ['none', null];
      var v = args[0];
      if (typeof v === 'number' && Math.floor(v) === v && v >= -2147483648 && v <= 2147483647)
        return ['i4', v];
      if (typeof v === 'string') return ['text', v];
      return ['other', null];
    };
    var member = function (id) {
      return function () {
        var a = argumentOf(arguments);
        withHost(function (h) { h.external(id, a[0], a[1]); });
      };
    };
    var external = {};
    Object.defineProperty(external, 'CB_IsVexoBrowser', { get: function () { return true; }, enumerable: true });
    external.Scrap = member(2);
    external.Subscribe = member(3);
    external.ReadOn = member(4);
    external.ReadPost = member(5);
    external.SendMailTo = member(6);
    Object.freeze(external);
    try {
      Object.defineProperty(window, 'external', { value: external, configurable: true });
    } catch (e) {
      try { window.external = external; } catch (e2) {}
    }
  }

  // The mirror: the top document and the named frames directly below it report their state.
  var frameName = isTop ? '' : (window.parent === window.top ? String(window.name || '') : null);
  if (frameName === null || (!isTop && frameName === '')) return;
  var root = function () {
    return document.compatMode !== 'BackCompat' ? document.documentElement : document.body;
  };
  var scrollOf = function () {
    var r = root();
    if (!r) return null;
    return { top: Math.round(r.scrollTop), height: r.scrollHeight, client: r.clientHeight };
  };
  var report = function (full) {
    var state = { url: String(location.href), scroll: scrollOf() };
    if (full) {
      state.ids = [];
      state.links = [];
      var all = document.getElementsByTagName('*');
      for (var i = 0; i < all.length; ++i) {
        var el = all[i];
        if (el.id && state.ids.length < 50000) state.ids.push(String(el.id).toLowerCase());
        if (String(el.tagName).toLowerCase() === 'link')
          state.links.push({ type: el.getAttribute('type') || '', href: el.getAttribute('href') || '' });
      }
    }
    var text = JSON.stringify(state);
    withHost(function (h) { h.frameState(frameName, text); });
  };
  var scrollTimer = 0;
  var scrolled = function () {
    if (scrollTimer) return;
    scrollTimer = setTimeout(function () { scrollTimer = 0; report(false); }, 0);
  };
  document.addEventListener('DOMContentLoaded', function () { report(true); });
  window.addEventListener('load', function () { report(true); });
  window.addEventListener('scroll', scrolled, true);
  window.addEventListener('resize', scrolled);

  var postBodyId = function (node) {
    for (var el = node; el && el.nodeType === 1; el = el.parentNode) {
      var cls = typeof el.className === 'string' ? el.className : '';
      if (cls.toLowerCase() === 'item-desc' && String(el.id).indexOf('_') >= 0) return String(el.id);
    }
    return '';
  };
  document.addEventListener('mousedown', function (e) {
    var id = postBodyId(e.target);
    withHost(function (h) { h.click(id); });
  }, true);
})();
)JS";

const char* const kUpdate = R"JS(
(function (frameName, id, update, name, value) {
  var doc = document;
  if (frameName) {
    try { var f = window.frames[frameName]; if (f && f.document) doc = f.document; } catch (e) {}
  }
  var want = String(id).toLowerCase(), el = null;
  var all = doc.getElementsByTagName('*');
  for (var i = 0; i < all.length; ++i) {
    if (String(all[i].id).toLowerCase() === want) { el = all[i]; break; }
  }
  if (!el) return false;
  if (update === 0) {
    if (!el.innerText) return false;
    var last = el.lastChild;
    if (last && last.nodeType === 3) last.data = value;
    else el.appendChild(doc.createTextNode(value));
  } else if (update === 1) {
    el.setAttribute(name, value);
  } else if (update === 2) {
    el.style.display = value;
  }
  return true;
})(%1, %2, %3, %4, %5);
)JS";

}  // namespace

QString BrowserBridgeScript(const QString& programPagePrefix)
{
    return QString::fromLatin1(kBridge).arg(JsonText(programPagePrefix));
}

QString BrowserElementUpdateScript(const QString& frameName, const QString& id, int update,
                                   const QString& name, const QString& value)
{
    return QString::fromLatin1(kUpdate).arg(JsonText(frameName), JsonText(id), QString::number(update),
                                            JsonText(name), JsonText(value));
}

}  // namespace platform
