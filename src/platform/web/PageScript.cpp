// The page's built-in script: window, document (a small DOM built from the parsed tree),
// location, navigator, console, timers and XMLHttpRequest, over the host's natives. They arrive as
// the global "__native", which this script keeps to itself: the page's own scripts never see
// them, and every value this script hands them is one it made (texts, numbers, flags).
#include "platform/web/PageScript.h"

namespace web {

// Returns a raw string literal, which has static storage, so the pointer stays valid for the whole
// program and is never freed. The script runs once as a function called with `this` as the global
// object. It deletes __native from the global and keeps it in a closure variable. It leaves the
// host its entry points by name: __beginDocument first (caps, URL, user agent), then __addNodes,
// __connectFrames and __finishLoading, with __fireTimer and __requestDone called back by id when a
// timer fires or an asynchronous request ends.
const char* pageScript() {
  // In __addNodes, each node's p is an index into every node made since the last __finishLoading,
  // or below zero for the document. For example,
  // [{p:-1,tag:'html'},{p:0,tag:'body'},{p:1,text:'hi'}] puts html under the document, body under
  // html and a text node under body. Parents must therefore come before their children, across
  // calls too. These nodes bypass appendChild, so their frames load only on __connectFrames. Timer
  // and request ids enter their tables before the host is called, so an immediate callback still
  // finds them; an id already cleared, aborted or finished is ignored.
  return R"JS(
(function (global) {
  var N = global.__native;
  delete global.__native;
  global.window = global;
  global.self = global;

  // The host's sizes (set as the document begins): a console line longer than the log keeps, and
  // a request's URL and header block beyond what the host sends, never cross over to it.
  var caps = { url: 65536, headers: 262144, log: 16384 };
  function cut(text) { return text.length > caps.log ? text.slice(0, caps.log + 1) : text; }
  function describe(args) {
    var out = [];
    for (var i = 0; i < args.length; i++) {
      var a = args[i];
      try { out.push(cut(typeof a === 'object' && a !== null ? JSON.stringify(a) : String(a))); }
      catch (e) { out.push(cut(String(a))); }
    }
    return out.join(' ');
  }
  function logLine(level, text) {
    N.log(level, cut(text));
  }
  global.console = {};
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    global.console[level] = function () { logLine(level, describe(arguments)); };
  });

  // Timers run on the page's script thread, on the platform clock. The timer is known before
  // the host hears of it (the host may fire it at once); a timer the host refuses (beyond the
  // page's pending cap, the call throws) is forgotten again.
  var timers = {}, nextTimer = 1;
  function addTimer(fn, ms, args, repeat) {
    var id = nextTimer++;
    timers[id] = { fn: fn, args: args, repeat: repeat };
    try { N.setTimer(id, Math.max(0, +ms || 0), repeat); }
    catch (e) { delete timers[id]; throw e; }
    return id;
  }
  global.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
  global.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
  global.clearTimeout = global.clearInterval = function (id) {
    if (timers[id]) { delete timers[id]; N.clearTimer(id); }
  };
  global.__fireTimer = function (id) {
    var t = timers[id];
    if (!t) return;
    if (!t.repeat) delete timers[id];
    if (typeof t.fn === 'function') t.fn.apply(global, t.args);
    else (0, eval)(String(t.fn));
  };

  // Events
  function listenersOf(target) {
    if (!target.__listeners) target.__listeners = {};
    return target.__listeners;
  }
  function addEventListener(type, fn) {
    var l = listenersOf(this);
    (l[type] = l[type] || []).push(fn);
  }
  function removeEventListener(type, fn) {
    var list = listenersOf(this)[type] || [];
    for (var i = 0; i < list.length; i++) if (list[i] === fn) { list.splice(i, 1); break; }
  }
  function dispatchEvent(event) {
    event.target = event.target || this;
    event.currentTarget = this;
    var list = (listenersOf(this)[event.type] || []).slice();
    var handler = this['on' + event.type];
    if (typeof handler === 'function') list.unshift(handler);
    for (var i = 0; i < list.length; i++) {
      try { list[i].call(this, event); }
      catch (e) { logLine('error', 'Uncaught ' + (e && e.stack ? e.stack : String(e))); }
    }
    return true;
  }
  function Event(type) { this.type = type; }
  Event.prototype.preventDefault = function () { this.defaultPrevented = true; };
  Event.prototype.stopPropagation = function () {};
  global.Event = Event;
  global.addEventListener = addEventListener;
  global.removeEventListener = removeEventListener;
  global.dispatchEvent = dispatchEvent;

  // Location
  function parseURL(href) {
    var m = /^([a-zA-Z][a-zA-Z0-9+.-]*:)(\/\/([^\/?#:]*)(:(\d+))?)?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(href) || [];
    return { protocol: m[1] || '', hostname: m[3] || '', port: m[5] || '', pathname: m[6] || '',
             search: m[7] || '', hash: m[8] || '' };
  }
  var currentURL = '';
  var location = {
    assign: function (url) { N.navigate(String(url), 'link', true); },
    replace: function (url) { N.navigate(String(url), 'link', true); },
    reload: function () { N.navigate(currentURL, 'reload', true); },
    toString: function () { return currentURL; }
  };
  Object.defineProperty(location, 'href', {
    get: function () { return currentURL; },
    set: function (v) { N.navigate(String(v), 'link', true); }
  });
  ['protocol', 'hostname', 'port', 'pathname', 'search', 'hash'].forEach(function (k) {
    Object.defineProperty(location, k, { get: function () { return parseURL(currentURL)[k]; } });
  });
  Object.defineProperty(location, 'host', {
    get: function () { var p = parseURL(currentURL); return p.hostname + (p.port ? ':' + p.port : ''); }
  });
  Object.defineProperty(location, 'origin', {
    get: function () { var p = parseURL(currentURL); return p.protocol + '//' + location.host; }
  });
  Object.defineProperty(global, 'location', {
    get: function () { return location; },
    set: function (v) { N.navigate(String(v), 'link', true); }
  });

  // DOM
  function Node() {}
  Node.prototype.addEventListener = addEventListener;
  Node.prototype.removeEventListener = removeEventListener;
  Node.prototype.dispatchEvent = dispatchEvent;

  function Text(data) { this.nodeType = 3; this.nodeName = '#text'; this.data = String(data); this.parentNode = null; }
  Text.prototype = new Node();
  Object.defineProperty(Text.prototype, 'textContent', {
    get: function () { return this.data; }, set: function (v) { this.data = String(v); }
  });

  function Element(tag) {
    this.nodeType = 1;
    this.tagName = this.nodeName = String(tag).toUpperCase();
    this.attributes = {};
    this.childNodes = [];
    this.parentNode = null;
    this.style = {};
  }
  Element.prototype = new Node();
  Element.prototype.getAttribute = function (name) {
    name = String(name).toLowerCase();
    return this.attributes.hasOwnProperty(name) ? this.attributes[name] : null;
  };
  Element.prototype.setAttribute = function (name, value) {
    name = String(name).toLowerCase();
    this.attributes[name] = String(value);
    if (name === 'src' && this.tagName === 'IFRAME' && this.isConnected()) N.navigate(String(value), 'other', false);
  };
  Element.prototype.hasAttribute = function (name) { return this.attributes.hasOwnProperty(String(name).toLowerCase()); };
  Element.prototype.removeAttribute = function (name) { delete this.attributes[String(name).toLowerCase()]; };
  Element.prototype.isConnected = function () {
    var n = this;
    while (n.parentNode) n = n.parentNode;
    return n === document;
  };
  function connectFrames(node) {
    if (node.nodeType !== 1) return;
    if (node.tagName === 'IFRAME' && node.attributes.src) N.navigate(String(node.attributes.src), 'other', false);
    for (var i = 0; i < node.childNodes.length; i++) connectFrames(node.childNodes[i]);
  }
  Element.prototype.appendChild = function (child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    this.childNodes.push(child);
    child.parentNode = this;
    if (this.isConnected()) connectFrames(child);
    return child;
  };
  Element.prototype.insertBefore = function (child, ref) {
    if (!ref) return this.appendChild(child);
    if (child.parentNode) child.parentNode.removeChild(child);
    var i = this.childNodes.indexOf(ref);
    this.childNodes.splice(i < 0 ? this.childNodes.length : i, 0, child);
    child.parentNode = this;
    if (this.isConnected()) connectFrames(child);
    return child;
  };
  Element.prototype.removeChild = function (child) {
    var i = this.childNodes.indexOf(child);
    if (i >= 0) { this.childNodes.splice(i, 1); child.parentNode = null; }
    return child;
  };
  Object.defineProperty(Element.prototype, 'children', {
    get: function () { return this.childNodes.filter(function (n) { return n.nodeType === 1; }); }
  });
  Object.defineProperty(Element.prototype, 'firstChild', { get: function () { return this.childNodes[0] || null; } });
  Object.defineProperty(Element.prototype, 'id', {
    get: function () { return this.getAttribute('id') || ''; }, set: function (v) { this.setAttribute('id', v); }
  });
  Object.defineProperty(Element.prototype, 'className', {
    get: function () { return this.getAttribute('class') || ''; }, set: function (v) { this.setAttribute('class', v); }
  });
  Object.defineProperty(Element.prototype, 'src', {
    get: function () { return this.getAttribute('src') || ''; }, set: function (v) { this.setAttribute('src', v); }
  });
  Object.defineProperty(Element.prototype, 'textContent', {
    get: function () {
      var s = '';
      for (var i = 0; i < this.childNodes.length; i++) s += this.childNodes[i].textContent;
      return s;
    },
    set: function (v) {
      for (var i = 0; i < this.childNodes.length; i++) this.childNodes[i].parentNode = null;
      this.childNodes = [new Text(v)];
      this.childNodes[0].parentNode = this;
    }
  });
  Object.defineProperty(Element.prototype, 'innerText', {
    get: function () { return this.textContent; }, set: function (v) { this.textContent = v; }
  });
  function escapeText(s) { return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); }
  function serialize(node) {
    if (node.nodeType === 3) return escapeText(node.data);
    var tag = node.tagName.toLowerCase(), s = '<' + tag;
    for (var k in node.attributes) if (node.attributes.hasOwnProperty(k))
      s += ' ' + k + '="' + escapeText(node.attributes[k]).replace(/"/g, '&quot;') + '"';
    s += '>';
    for (var i = 0; i < node.childNodes.length; i++) s += serialize(node.childNodes[i]);
    return s + '</' + tag + '>';
  }
  Object.defineProperty(Element.prototype, 'innerHTML', {
    get: function () {
      var s = '';
      for (var i = 0; i < this.childNodes.length; i++) s += serialize(this.childNodes[i]);
      return s;
    },
    // Markup assigned here is kept as text: the page script does not parse HTML.
    set: function (v) { this.textContent = v; }
  });
  Object.defineProperty(Element.prototype, 'outerHTML', { get: function () { return serialize(this); } });
  function walk(node, visit) {
    for (var i = 0; i < node.childNodes.length; i++) {
      var c = node.childNodes[i];
      if (c.nodeType === 1) { if (visit(c)) return c; var r = walk(c, visit); if (r) return r; }
    }
    return null;
  }
  function collect(root, test) {
    var out = [];
    walk(root, function (n) { if (test(n)) out.push(n); return false; });
    return out;
  }
  Element.prototype.getElementsByTagName = function (tag) {
    tag = String(tag).toUpperCase();
    return collect(this, function (n) { return tag === '*' || n.tagName === tag; });
  };
  Element.prototype.getElementsByClassName = function (name) {
    return collect(this, function (n) { return (' ' + n.className + ' ').indexOf(' ' + name + ' ') >= 0; });
  };
  Element.prototype.querySelector = function (sel) {
    sel = String(sel);
    if (sel.charAt(0) === '#') { var id = sel.slice(1); return walk(this, function (n) { return n.id === id; }); }
    if (sel.charAt(0) === '.') return this.getElementsByClassName(sel.slice(1))[0] || null;
    return this.getElementsByTagName(sel)[0] || null;
  };

  var document = new Element('#document');
  document.nodeType = 9;
  document.nodeName = '#document';
  document.readyState = 'loading';
  document.cookie = '';
  document.createElement = function (tag) { return new Element(tag); };
  document.createTextNode = function (data) { return new Text(data); };
  document.getElementById = function (id) { id = String(id); return walk(document, function (n) { return n.id === id; }); };
  Object.defineProperty(document, 'documentElement', { get: function () { return document.children[0] || null; } });
  Object.defineProperty(document, 'head', { get: function () { return document.getElementsByTagName('head')[0] || null; } });
  Object.defineProperty(document, 'body', { get: function () { return document.getElementsByTagName('body')[0] || null; } });
  Object.defineProperty(document, 'location', {
    get: function () { return location; }, set: function (v) { N.navigate(String(v), 'link', true); }
  });
  Object.defineProperty(document, 'title', {
    get: function () { var t = document.getElementsByTagName('title')[0]; return t ? t.textContent : ''; },
    set: function (v) {
      var t = document.getElementsByTagName('title')[0];
      if (!t) { t = new Element('title'); if (document.head) document.head.appendChild(t); }
      t.textContent = v;
    }
  });
  global.document = document;
  global.navigator = { userAgent: '', platform: 'iPhone', language: 'zh-CN', onLine: true };

  // XMLHttpRequest over the platform's URL loading.
  var pending = {}, nextRequest = 1;
  function XMLHttpRequest() {
    this.readyState = 0; this.status = 0; this.statusText = ''; this.responseText = ''; this.response = '';
    this.__headers = {}; this.__responseHeaders = {};
  }
  XMLHttpRequest.UNSENT = 0; XMLHttpRequest.OPENED = 1; XMLHttpRequest.HEADERS_RECEIVED = 2;
  XMLHttpRequest.LOADING = 3; XMLHttpRequest.DONE = 4;
  XMLHttpRequest.prototype = new Node();
  function domError(name, message) {
    var e = new Error(message);
    e.name = name;
    return e;
  }
  XMLHttpRequest.prototype.open = function (method, url, async) {
    method = String(method);
    if (!/^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/.test(method))
      throw domError('SyntaxError', "'" + method + "' is not a valid HTTP method.");
    if (/^(CONNECT|TRACE|TRACK)$/i.test(method))
      throw domError('SecurityError', "'" + method + "' HTTP method is unsupported.");
    this.__method = method.toUpperCase(); this.__url = String(url);
    this.__async = async !== false; this.readyState = 1;
  };
  XMLHttpRequest.prototype.setRequestHeader = function (k, v) { this.__headers[String(k)] = String(v); };
  XMLHttpRequest.prototype.getResponseHeader = function (k) {
    k = String(k).toLowerCase();
    for (var h in this.__responseHeaders) if (h.toLowerCase() === k) return this.__responseHeaders[h];
    return null;
  };
  XMLHttpRequest.prototype.getAllResponseHeaders = function () {
    var s = '';
    for (var h in this.__responseHeaders) s += h + ': ' + this.__responseHeaders[h] + '\r\n';
    return s;
  };
  XMLHttpRequest.prototype.abort = function () { if (this.__id) delete pending[this.__id]; this.readyState = 0; };
  XMLHttpRequest.prototype.__finish = function (r) {
    this.status = r.status || 0;
    this.responseText = this.response = r.body || '';
    this.__responseHeaders = r.headers || {};
    this.readyState = 4;
    this.dispatchEvent(new Event('readystatechange'));
    this.dispatchEvent(new Event(r.error ? 'error' : 'load'));
    this.dispatchEvent(new Event('loadend'));
  };
  XMLHttpRequest.prototype.send = function (body) {
    // (a string's length in UTF-16 units is at most its length in bytes)
    if (String(this.__url).length > caps.url)
      throw domError('NetworkError', "the request's URL is too long (a page may send " + caps.url + ' bytes)');
    // The header values go as texts, whatever a page put in the fields.
    var headers = {}, headerBytes = 0;
    for (var h in this.__headers) {
      headers[h] = String(this.__headers[h]);
      headerBytes += h.length + headers[h].length + 4;
    }
    if (headerBytes > caps.headers)
      throw domError('NetworkError', "the request's headers are too large (a page may send " + caps.headers + ' bytes)');
    var id = nextRequest++;
    this.__id = id;
    var req = { id: id, method: this.__method, url: this.__url, headers: headers,
                body: body == null ? '' : String(body), async: this.__async };
    if (!this.__async) { this.__finish(N.request(req)); return; }
    // (known before the host hears of it, as its answer may come at once; a request the host
    // refuses throws here)
    pending[id] = this;
    try { N.request(req); }
    catch (e) { delete pending[id]; throw e; }
  };
  global.__requestDone = function (id, result) {
    var xhr = pending[id];
    if (!xhr) return;
    delete pending[id];
    xhr.__finish(result);
  };
  global.XMLHttpRequest = XMLHttpRequest;

  // The parsed document arrives as a flat list, parents before their children.
  var made = [];
  global.__beginDocument = function (url, userAgent, limits) {
    if (limits) caps = limits;
    currentURL = url;
    global.navigator.userAgent = userAgent;
  };
  global.__addNodes = function (nodes) {
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i], parent = n.p < 0 ? document : made[n.p], node;
      if (n.tag === undefined) {
        node = new Text(n.text);
      } else {
        node = new Element(n.tag);
        for (var k in n.attrs) if (n.attrs.hasOwnProperty(k)) node.attributes[k] = n.attrs[k];
      }
      parent.childNodes.push(node);
      node.parentNode = parent;
      made.push(node);
    }
  };
  global.__connectFrames = function () { connectFrames(document); };
  global.__finishLoading = function () {
    made = [];
    document.readyState = 'interactive';
    document.dispatchEvent(new Event('DOMContentLoaded'));
    document.readyState = 'complete';
    global.dispatchEvent(new Event('load'));
  };
})(this);
)JS";
}

}  // namespace web
