/*
 * Builds JavaScript for the engine's pages by filling the numbered markers of fixed templates; the
 * C++ side keeps no state. The bridge script sends frame states, user input and flood verdicts
 * over a web channel to the host object. The external script gives program pages a window.external
 * whose calls cross to the bridge as DOM events carrying JSON, and the bridge queues them for the
 * host. The queue and the flood meters live in the top document, so its bridge must have run
 * before that of a frame below, which takes three functions from it or quits. The update script
 * stands apart and changes one element.
 */
#include "platform/browser_scripts.h"

#include "platform/browser_flood_meter.h"
#include "platform/browser_page_cost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace platform {
namespace {

// Turns a text into a script literal that brings its own double quotes, which is why the templates
// write their markers bare, as in var PREFIX = %1. Quotes, backslashes and line breaks come out
// escaped, so a text cannot end its literal early and run on as code: an element's value with a
// quote in it stays one string. Every string put into a template here goes through this function;
// the numbers go in as they are.
QString JsonText(const QString& text)
{
    // A JSON array of one string, without its brackets: a safely quoted script literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a"b the compact array is ["a\"b"], eight bytes, and dropping the first and the
    // last leaves the six of "a\"b". An empty text gives [""] and leaves just the two quotes, so
    // the length never falls below two. The compact form matters: the indented one puts line
    // breaks and spaces inside the brackets and a line break after them, and the cut would take
    // the wrong bytes. The JSON comes as UTF-8 and is read back as such, or letters outside ASCII
    // would be garbled.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The name of the DOM event that carries a `window.external` call of a program page from the
// page's world to the bridge's.
const char* const kExternalEvent = "vexo-external-call";

// Runs in every frame at document creation, in the bridge's own world: page scripts see neither
// the channel nor anything defined here. The top frame opens the channel; frames below it reach
// the host through the top frame's courier, since the channel transport belongs to the top frame.
//
// The courier bounds what a document can ask of the host: a few calls are on their way at once;
// meanwhile a frame's report replaces the one of that frame still waiting (reports go first, so
// calls never hold them up) and `window.external` calls wait up to a bound (more are dropped).
// However fast a page calls, the host is never given more than it has served. The mirror's whole
// reports follow the engine's own load events only, never events a page script makes up.
const char* const kBridge = R"JS(
(function () {
  'use strict';
  if (window.__vexoBridge) return;
  var PREFIX = %1, EVENT = %2;
  var isTop = (window === window.top);
  var post = null, input = null, ask = null;
  if (isTop) {
    var LIMIT = 4, MAX_CALLS = 32;
    var host = null, busy = 0, calls = [], reports = Object.create(null), order = [];
    var done = function () { busy--; pump(); };
    var pump = function () {
      while (host && busy < LIMIT) {
        var send;
        if (order.length) {
          var key = order.shift();
          send = reports[key];
          delete reports[key];
        } else if (calls.length) {
          send = calls.shift();
        } else {
          return;
        }
        busy++;
        try { send(host, done); } catch (e) { busy--; }
      }
    };
    // key null: a call, kept in order; otherwise the latest report under that key.
    post = function (key, send) {
      if (flooded) return;
      if (key === null) {
        if (calls.length < MAX_CALLS) calls.push(send);
      } else {
        if (!(key in reports)) order.push(key);
        reports[key] = send;
      }
      pump();
    };
    // The user's input goes to the host at once, ahead of anything waiting: it must be there
    // before what the page does in answer to it. Only the user makes it, so it needs no bound and
    // is never dropped.
    var tell = function (begins) {
      if (host) host.input(begins);
      else calls.push(function (h, sent) { h.input(begins); sent(); });
    };
    // The host hears when a document of the tab begins handling the user's click or Enter and, a
    // turn later, that it has. The turn is counted here, in the top document, on a port no page
    // script can reach: a page clears any timer of its document by number, and a frame the page
    // removes while it handles the input takes its own tasks with it.
    var handling = false;
    var turn = new MessageChannel();
    turn.port1.onmessage = function () { handling = false; tell(false); };
    input = function () {
      if (handling) return;
      handling = true;
      tell(true);
      turn.port2.postMessage(null);
    };
    // What the page asks of the engine: its title, its icon's address (no part of the program
    // shows it) and navigations of its frames, each work of the engine's on the window's thread.
    // They are counted here as the page asks, on this document's clock, which no page script can
    // reach, and judged as the program judges them (BrowserFloodMeter): by the page's pace, however
    // late the program gets round to the asks themselves.
    var clock = performance.now.bind(performance);
    var meter = function (mark) { return { mark: mark, level: 0, last: -1, busy: 0 }; };
    var meters = { titles: meter(%3), icons: meter(%4), frames: meter(%5) }, SPAN = %6, SPANS = %7;
    var floods = function (m, count) {
      var at = clock();
      if (m.last < 0 || at < m.last) { m.level = 0; m.last = at; m.busy = at; }
      var level = m.level + count - (at - m.last) * m.mark / 1000;
      m.last = at;
      if (level <= 0) { m.level = 0; m.busy = at; return false; }
      m.level = Math.min(level, m.mark * SPAN / 1000 * SPANS);
      return at - m.busy >= SPAN && m.level > m.mark;
    };
    // A flood is stopped here at once: the program hears of it only after everything the page
    // asked before, which may take long on a busy machine. The document is emptied and kept
    // empty, so the page's scripts reach no title, icon or frame the engine would act on; the
    // program then ends them and shows the page again without them.
    // What the page's frames cost is judged by what it holds now: the frames of the tab, counted on
    // every level and across origins (a window's frames are reachable from any origin). The count
    // is made as the page adds frames, and when the program asks for it (frames of other sites
    // add frames of their own where this document sees no change).
    var FRAMES_HELD = %8;
    var held = function () {
      var n = 0, todo = [window];
      while (todo.length && n <= FRAMES_HELD) {
        var w = todo.pop(), k = 0;
        try { k = w.length; } catch (e) {}
        for (var i = 0; i < k && n <= FRAMES_HELD; ++i) {
          n++;
          try { todo.push(w[i]); } catch (e) {}
        }
      }
      return n;
    };
    Object.defineProperty(window, '__vexoHeld', { value: held });
    var flooded = '', floodUntold = false;
    var stop = function () {
      var empty = function () { while (document.firstChild) document.removeChild(document.firstChild); };
      empty();
      new MutationObserver(empty).observe(document, { childList: true });
    };
    ask = function (titles, icons, frames) {
      if (flooded) return;
      var counts = { titles: titles, icons: icons, frames: frames };
      for (var kind in counts) {
        if (counts[kind] && floods(meters[kind], counts[kind])) flooded = kind;
      }
      if (frames && held() > FRAMES_HELD) flooded = 'frames';
      if (!flooded) return;
      // The judgement goes to the host at once, past the courier's bound and ahead of every report
      // and call still waiting: behind them it would wait for the host to serve each in turn, which
      // on a starved machine takes many seconds. What waits is dropped; the page is going. It also
      // goes before the document is emptied: the engine tells the host of every frame that goes,
      // and the host would hear of them all first.
      order = [];
      reports = Object.create(null);
      calls = [];
      if (host) host.flood();
      else floodUntold = true;
      stop();
    };
    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        host = channel.objects.vexoHost;
        if (floodUntold) host.flood();
        else pump();
      });
    }
  } else {
    try {
      post = window.top.__vexoBridge; input = window.top.__vexoInput; ask = window.top.__vexoAsk;
    } catch (e) { post = null; }
    if (typeof post !== 'function' || typeof input !== 'function' || typeof ask !== 'function') return;
  }
  Object.defineProperty(window, '__vexoBridge', { value: post });
  Object.defineProperty(window, '__vexoInput', { value: input });
  Object.defineProperty(window, '__vexoAsk', { value: ask });

  // The asks this document makes: frames it adds or sends elsewhere, and in the top document its
  // title and icon. No page script reaches this observer or what it counts.
  var isFrame = function (node) { return node.nodeName === 'IFRAME' || node.nodeName === 'FRAME'; };
  new MutationObserver(function (records) {
    var titles = 0, icons = 0, frames = 0;
    var start = function () { frames++; };
    for (var i = 0; i < records.length; ++i) {
      var r = records[i], target = r.target;
      if (r.type === 'attributes') {
        if (target.nodeName === 'LINK') icons++;
        else if (isFrame(target)) start(target);
        continue;
      }
      var parent = target.parentNode;
      if (target.nodeName === 'TITLE' || (parent && parent.nodeName === 'TITLE')) titles++;
      var added = r.addedNodes;
      for (var j = 0; j < added.length; ++j) {
        var node = added[j];
        if (node.nodeType !== 1) continue;
        if (isFrame(node)) start(node);
        else if (node.nodeName === 'LINK') icons++;
        else if (node.nodeName === 'TITLE') titles++;
        else if (node.firstElementChild) node.querySelectorAll('iframe,frame').forEach(start);
      }
    }
    if (!isTop) titles = icons = 0;
    if (titles || icons || frames) ask(titles, icons, frames);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true,
                         attributeFilter: ['href', 'rel', 'src'] });
  // The user's left click or Enter, as the engine hands it to the document (a page's script makes
  // no trusted event): what the page asks for while it handles it is in answer to the user however
  // late it comes. A click follows its button's release in the same turn and counts with it.
  var userInput = function (e) {
    if (!e.isTrusted) return;
    if (e.type === 'keydown' ? e.key !== 'Enter' : e.button !== 0) return;
    input();
  };
  window.addEventListener('mouseup', userInput, true);
  window.addEventListener('click', userInput, true);
  window.addEventListener('keydown', userInput, true);

  if (String(location.href).indexOf(PREFIX) === 0) {
    document.addEventListener(EVENT, function (e) {
      var text = e.detail;
      if (typeof text !== 'string' || text.length > 1048576) return;
      var call;
      try { call = JSON.parse(text); } catch (x) { return; }
      if (!Array.isArray(call) || typeof call[0] !== 'number' || typeof call[1] !== 'string') return;
      var value = call[2];
      if (typeof value !== 'number' && typeof value !== 'string') value = null;
      post(null, function (h, sent) { h.external(call[0], call[1], value, sent); });
    });
  }

  // The mirror: the top document and the named frames directly below it report their state.
  // What a report carries is bounded whatever the document holds: the ids only of local pages
  // (the program's own, whose elements are updated by id), and of the top document's <link> elements only
  // its first few feed links (what feed discovery reads), each text cut to a bound.
  var frameName = isTop ? '' : (window.parent === window.top ? String(window.name || '') : null);
  if (frameName === null || (!isTop && frameName === '') || frameName.length > 256) return;
  var MAX_IDS = 50000, MAX_LINKS = 8, MAX_TEXT = 2048, MAX_URL = 16384;
  // The program's pages are local files; no page from the web is one.
  var localPage = location.protocol === 'file:';
  var root = function () {
    return document.compatMode !== 'BackCompat' ? document.documentElement : document.body;
  };
  var scrollOf = function () {
    var r = root();
    if (!r) return null;
    return { top: Math.round(r.scrollTop), height: r.scrollHeight, client: r.clientHeight };
  };
  // A report is made when it is sent, so it tells the state of that moment; a whole report asked
  // for while one is waiting is not lost to a later scroll report.
  var wantWhole = false;
  var state = function () {
    var s = { url: String(location.href).slice(0, MAX_URL), scroll: scrollOf() };
    if (wantWhole) {
      wantWhole = false;
      s.ids = [];
      s.links = [];
      if (localPage) {
        var all = document.getElementsByTagName('*');
        for (var i = 0; i < all.length && s.ids.length < MAX_IDS; ++i) {
          if (all[i].id) s.ids.push(String(all[i].id).slice(0, 256).toLowerCase());
        }
      }
      if (isTop) {
        var links = document.getElementsByTagName('link');
        for (var j = 0; j < links.length && s.links.length < MAX_LINKS; ++j) {
          var type = String(links[j].getAttribute('type') || '');
          if (type.toLowerCase() !== 'application/rss+xml') continue;
          s.links.push({ type: type.slice(0, 64), href: String(links[j].getAttribute('href') || '').slice(0, MAX_TEXT) });
        }
      }
    }
    return JSON.stringify(s);
  };
  var report = function (whole) {
    if (whole) wantWhole = true;
    post('frame:' + frameName, function (h, sent) { h.frameState(frameName, state(), sent); });
  };
  var scrollTimer = 0;
  var scrolled = function () {
    if (scrollTimer) return;
    scrollTimer = setTimeout(function () { scrollTimer = 0; report(false); }, 0);
  };
  var loaded = function (e) { if (e.isTrusted) report(true); };
  document.addEventListener('DOMContentLoaded', loaded);
  window.addEventListener('load', loaded);
  window.addEventListener('scroll', scrolled, true);
  window.addEventListener('resize', scrolled);

  var postBodyId = function (node) {
    for (var el = node; el && el.nodeType === 1; el = el.parentNode) {
      var cls = typeof el.className === 'string' ? el.className : '';
      if (cls.toLowerCase() === 'item-desc' && String(el.id).indexOf('_') >= 0) return String(el.id).slice(0, 1024);
    }
    return '';
  };
  document.addEventListener('mousedown', function (e) {
    var id = postBodyId(e.target);
    post('click', function (h, sent) { h.click(id, sent); });
  }, true);
})();
)JS";

// Runs in every frame at document creation, in the page's own world, before the page's scripts:
// a program page gets `window.external`. Its calls are handed to the bridge's world as DOM events
// on the document, with the functions taken now, before a page script could replace them.
const char* const kExternal = R"JS(
(function () {
  'use strict';
  var PREFIX = %1, EVENT = %2;
  if (String(location.href).indexOf(PREFIX) !== 0) return;
  var doc = document, dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent;
  var stringify = JSON.stringify, floor = Math.floor;
  var argumentOf = function (args) {
    if (args.length < 1) return ['none', null];
    var v = args[0];
    if (typeof v === 'number' && floor(v) === v && v >= -2147483648 && v <= 2147483647) return ['i4', v];
    if (typeof v === 'string') return ['text', v];
    return ['other', null];
  };
  var member = function (id) {
    return function () {
      var a = argumentOf(arguments);
      dispatch.call(doc, new Custom(EVENT, { detail: stringify([id, a[0], a[1]]) }));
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
})();
)JS";

// An expression that changes one element and yields true, or false when it finds no such element.
// Ids are compared in lower case and the first match in document order wins. If the named frame or
// its document cannot be reached, the search stays in the document the script runs in. Kind 0
// replaces only a text node that is the last child, or appends one: an element holding a bold word
// and then the text 3 keeps the word and gets the new number. It refuses an element without
// innerText. Kind 1 sets an attribute, kind 2 the inline display; another number changes nothing
// and still yields true.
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

// The arguments stand in the order of the markers %1 to %8, so a new limit goes last, under the
// next number. The limits are the constants of the program's own meters, which keeps both
// judgements alike. The span goes in as 3000 because performance.now counts milliseconds. At 1000
// titles a second against the mark of 500, the level is about 1500 after three seconds, and the
// page is stopped. At 600 a second it is only about 300 by then, and the stop comes a little after
// five seconds, once the level passes 500. The level is capped at 500 * 3 * 4 = 6000.
QString BrowserBridgeScript(const QString& programPagePrefix)
{
    // One pass, so nothing put in is read for markers again.
    return QString::fromLatin1(kBridge).arg(
        JsonText(programPagePrefix), JsonText(QLatin1String(kExternalEvent)),
        QString::number(kTitleFloodPerSecond), QString::number(kIconFloodPerSecond),
        QString::number(kFrameFloodPerSecond), QString::number(kFloodSeconds * 1000),
        QString::number(kFloodLevelSpans), QString::number(kFramesHeld));
}

// This script and the bridge must be given the same prefix: one defines window.external and the
// other listens for its calls only where location.href begins with it, compared letter for letter,
// and with two different prefixes a page's calls would reach nobody. Scrap(7) travels as the text
// [2,"i4",7] and reaches the host as external(2, "i4", 7) plus the callback that frees the
// courier's slot. Scrap(1.5), or a whole number above 2147483647, goes as "other" with null, and a
// call without arguments as "none". Arguments after the first are ignored, the page gets no result
// back, and the bridge drops a text longer than 1048576 characters.
QString BrowserExternalScript(const QString& programPagePrefix)
{
    // Both texts go into a single arg call. In a chain of calls, a prefix with an escaped plus in
    // it, %2B, would have its %2 taken for the marker of the event name. The templates' own code
    // must likewise hold no percent sign straight before a digit, such as n %2, as that would be
    // filled in like a marker. The templates are plain ASCII, so reading them as Latin-1 changes
    // no character, while the prefix is already a QString and may hold other letters.
    return QString::fromLatin1(kExternal).arg(JsonText(programPagePrefix),
                                              JsonText(QLatin1String(kExternalEvent)));
}

// Only builds the text; the outcome is the value the expression yields to whoever runs it. With
// the frame name main, the id Item_5, update 2, an empty name and the value none, the script ends
// in the call ("main", "Item_5", 2, "", "none") and hides the first element of that frame whose id
// is item_5 in any case. An empty frame name means the document the script runs in. The name is
// read for update 1 alone, yet its marker has to be filled each time, or the value would land in
// the wrong place.
QString BrowserElementUpdateScript(const QString& frameName, const QString& id, int update,
                                   const QString& name, const QString& value)
{
    // The update goes in as a bare number because the script compares it with ===: as the quoted
    // text "0" it would match no branch, and the script would change nothing and still yield true.
    // The name and the value stay arguments of the call, quoted like the rest, so the script sets
    // them as data: a value with angle brackets shows as those characters in a text node and makes
    // no elements.
    return QString::fromLatin1(kUpdate).arg(JsonText(frameName), JsonText(id), QString::number(update),
                                            JsonText(name), JsonText(value));
}

}  // namespace platform
