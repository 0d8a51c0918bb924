// Telvo desktop bridge: speech, launcher guard, catalogue installs.
// پل دسکتاپ تلوو: گفتار، نگهبان لانچر، نصب از کاتالوگ.
// Runs in the top frame at document start, after the shell's page API.

// The shell puts the platform's domain here once, as a JSON string literal.
var TELVO_BRIDGE_DOMAIN = __TELVO_DOMAIN__;

// 1. TTS bridge: panel pages post the speech protocol to their parent, which is this window.
(function () {
  if (window.__TELVO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__TELVO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__TELVO_DESKTOP__ = true;

  var MAX_TEXT = 400;
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;
  var DOMAIN = String(TELVO_BRIDGE_DOMAIN || '').toLowerCase();

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    if (host === 'localhost' || host === '127.0.0.1') return true;
    if (!DOMAIN) return false;
    return host === DOMAIN || host.endsWith('.' + DOMAIN);
  }

  function invoke(cmd, args) {
    try {
      var api = window.__SHELL__;
      if (api && api.core && typeof api.core.invoke === 'function') {
        return api.core.invoke(cmd, args);
      }
    } catch (e) {}
    return null;
  }

  function quietly(p) {
    if (p && typeof p.then === 'function') p.then(null, function () {});
  }

  // One probe per document; callers during the pending probe get the cached false, so a page
  // keeps its own speech fallback rather than waiting on the shell.
  var probed = false;
  var available = false;
  function probeNativeTts() {
    if (probed) return Promise.resolve(available);
    probed = true;
    var p = invoke('tts_available', {});
    if (!p || typeof p.then !== 'function') {
      available = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(p).then(
        function (v) {
          available = !!v;
          return available;
        },
        function () {
          available = false;
          return false;
        });
  }

  window.addEventListener('message', function (ev) {
    var d = ev.data;
    if (!d || typeof d !== 'object' || typeof d.type !== 'string' ||
        d.type.indexOf('telvo.tts.') !== 0) {
      return;
    }
    if (!isTrustedOrigin(ev.origin)) return;

    if (d.type === 'telvo.tts.speak') {
      var text = typeof d.text === 'string' ? d.text.slice(0, MAX_TEXT).trim() : '';
      if (!text) return;
      var lang = typeof d.lang === 'string' ? d.lang : DEFAULT_LANG;
      var rate = typeof d.rate === 'number' && d.rate > 0 && d.rate <= 2 ? d.rate : DEFAULT_RATE;
      probeNativeTts().then(function (ok) {
        if (ok) quietly(invoke('tts_speak', {text: text, lang: lang, rate: rate}));
      });
    } else if (d.type === 'telvo.tts.stop') {
      if (available) quietly(invoke('tts_stop', {}));
    } else if (d.type === 'telvo.tts.ping') {
      var source = ev.source;
      var origin = ev.origin;
      probeNativeTts().then(function (ok) {
        if (!ok) return;
        try {
          var to = origin === 'null' ? '*' : origin;
          (source || window).postMessage({type: 'telvo.tts.pong'}, to);
        } catch (e) {}
      });
    }
  });
})();

// 2. Launcher guard: a package window that lands on the platform's launcher goes back to its
// start address, a bounded number of times.
(function () {
  try {
    if (window.__TV_SCOPE_GUARD__) return;
    window.__TV_SCOPE_GUARD__ = true;

    var KEEP_PARAMS =
        ['auth', 'next', 'redirect', 'share', 'telvo_sso', 'signin', 'login', 'ticket'];
    var BOUNCE_KEY = 'telvo.scope.bounce';
    var BOUNCE_WINDOW_MS = 15000;
    var STORE_LIMIT = 3;
    var ADDRESS_LIMIT = 2;
    // Without session storage and with a launcher that drops the query, the count lives at the
    // end of window.name as "telvo.scope.bounce=<n>,<ms>"; the rest of the name is kept.
    var NAME_MARK = /telvo\.scope\.bounce=(\d+),(\d+)/g;

    function isLauncherEntry(p) {
      return p === '' || p === '/' || p === '/index.html' || p === '/index.htm' || p === '/home';
    }

    function scopeTarget(startStr, hereStr, refStr) {
      var start, here;
      try {
        start = new URL(startStr);
        here = new URL(hereStr);
      } catch (e) {
        return '';
      }
      if (start.origin !== here.origin) return '';
      var m = /^\/app\/([^\/]+)/.exec(start.pathname);
      if (!m) return '';
      var prefix = '/app/' + m[1];
      // The Feyo browser package may show any address.
      if (prefix === '/app/browser') return '';
      if (here.pathname === prefix || here.pathname.indexOf(prefix + '/') === 0) return '';
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (here.searchParams.has(KEEP_PARAMS[i])) return '';
      }
      if (isLauncherEntry(here.pathname)) return start.href;
      if (refStr) {
        var ref;
        try {
          ref = new URL(refStr);
        } catch (e) {
          return '';
        }
        if (ref.origin === start.origin && isLauncherEntry(ref.pathname)) return start.href;
      }
      return '';
    }

    window.__tvScopeTarget = scopeTarget;

    if (window.top !== window) return;
    var startUrl = window.__TV_PANEL_URL;
    if (typeof startUrl !== 'string' || !startUrl) return;

    var target = scopeTarget(startUrl, String(window.location.href),
                             document.referrer ? String(document.referrer) : '');
    if (!target) return;

    var now = Date.now();
    var stored = true;
    try {
      var store = window.sessionStorage;
      var raw = store.getItem(BOUNCE_KEY);
      var rec = raw == null ? null : JSON.parse(raw);
      var n = 0;
      if (rec && typeof rec.t === 'number' && now - rec.t < BOUNCE_WINDOW_MS &&
          typeof rec.n === 'number') {
        n = rec.n | 0;
      }
      if (n >= STORE_LIMIT) return;
      store.setItem(BOUNCE_KEY, JSON.stringify({n: n + 1, t: now}));
    } catch (e) {
      stored = false;
    }
    if (stored) {
      window.location.replace(target);
      return;
    }

    var am = /[?&]tvb=(\d+)/.exec(String(window.location.href));
    var count = am ? parseInt(am[1], 10) : 0;
    var name = typeof window.name === 'string' ? window.name : '';
    var nm;
    var last = null;
    NAME_MARK.lastIndex = 0;
    while ((nm = NAME_MARK.exec(name)) !== null) last = nm;
    if (last && now - Number(last[2]) < BOUNCE_WINDOW_MS) {
      count = Math.max(count, Number(last[1]));
    }
    if (count >= ADDRESS_LIMIT) return;
    var back = new URL(target);
    back.searchParams.set('tvb', String(count + 1));
    try {
      window.name = name.replace(NAME_MARK, '') + 'telvo.scope.bounce=' + (count + 1) + ',' + now;
    } catch (e) {}
    window.location.replace(back.href);
  } catch (e) {}
})();

// 3. Install bridge: the catalogue's desktop page installs through the shell's catalogue
// commands; the download streams through this page in base64 chunks.
(function () {
  if (window.__TELVO_BRINDO_BRIDGE__) return;
  var path = window.location.pathname;
  if (path !== '/app/brindo-desktop' && path.indexOf('/app/brindo-desktop/') !== 0) return;
  if (!window.__SHELL__ && !window.__SHELL_INTERNALS__) return;
  window.__TELVO_BRINDO_BRIDGE__ = true;

  var CHUNK_BYTES = 2 << 20;
  var PROGRESS_MS = 500;
  var SIZE_TOLERANCE = 4096;
  var SLICE_BYTES = 0x8000;
  var DOMAIN = String(TELVO_BRIDGE_DOMAIN || '').toLowerCase();
  // Host labels only: a backslash or "@" would make the browser fetch from another host.
  var TELVO_ADDRESS = new RegExp(
      '^https://(?:[a-z0-9_-]+\\.)*' + DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '/', 'i');
  var pageOrigin = window.location.origin;
  var jobs = new Map();

  function inv(cmd, args) {
    try {
      var api = window.__SHELL__;
      if (api && api.core && typeof api.core.invoke === 'function') {
        return Promise.resolve(api.core.invoke(cmd, args || {}));
      }
      var internals = window.__SHELL_INTERNALS__;
      if (internals && typeof internals.invoke === 'function') {
        return Promise.resolve(internals.invoke(cmd, args || {}));
      }
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.reject(new Error('no shell'));
  }

  function reply(fields) {
    var msg = {telvoBrindoReply: 1};
    for (var k in fields) msg[k] = fields[k];
    try {
      window.postMessage(msg, pageOrigin);
    } catch (e) {}
  }

  // The shell's command errors are plain strings.
  function errorText(e) {
    if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function fileName(url, key) {
    var bare = url.split('#')[0].split('?')[0];
    var seg = bare.slice(bare.lastIndexOf('/') + 1);
    if (!seg) return key + '.exe';
    try {
      return decodeURIComponent(seg);
    } catch (e) {
      return seg;
    }
  }

  function toBase64(bytes) {
    var bin = '';
    for (var i = 0; i < bytes.length; i += SLICE_BYTES) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE_BYTES));
    }
    return btoa(bin);
  }

  function join(parts, size) {
    var out = new Uint8Array(size);
    var at = 0;
    for (var i = 0; i < parts.length; i++) {
      out.set(parts[i], at);
      at += parts[i].length;
    }
    return out;
  }

  function dropJob(key, job) {
    if (jobs.get(key) === job) jobs.delete(key);
  }

  async function install(d) {
    var key = d.key;
    var url = d.url;
    if (typeof url !== 'string' || !DOMAIN || !TELVO_ADDRESS.test(url)) {
      reply({op: 'state', key: key, state: 'failed', reason: 'not a Telvo address'});
      return;
    }
    var job = {
      cancelled: false,
      controller: typeof AbortController === 'function' ? new AbortController() : null
    };
    jobs.set(key, job);
    var name = fileName(url, key);
    // Any number is a catalogue size, 0 and negatives included; only a positive one is a total.
    var size = typeof d.size === 'number' ? d.size : null;
    var answer;
    try {
      reply({op: 'state', key: key, state: 'downloading'});
      var res = await fetch(url, {
        credentials: 'include',
        signal: job.controller ? job.controller.signal : undefined
      });
      if (!res.ok || !res.body) throw new Error('download ' + res.status);
      var length = Number(res.headers.get('content-length'));
      var total = length > 0 ? length : size > 0 ? size : 0;
      await inv('telvo_brindo_begin', {filename: name, total: total || null});

      var reader = res.body.getReader();
      var parts = [];
      var buffered = 0;
      var received = 0;
      var lastAt = Date.now();
      var lastReceived = 0;
      for (;;) {
        var step = await reader.read();
        if (job.cancelled) throw new Error('cancelled');
        if (step.done) break;
        var bytes = step.value;
        parts.push(bytes);
        buffered += bytes.length;
        received += bytes.length;
        var now = Date.now();
        if (now - lastAt >= PROGRESS_MS) {
          reply({
            op: 'progress',
            key: key,
            received: received,
            total: total,
            rate: (received - lastReceived) * 1000 / (now - lastAt)
          });
          lastAt = now;
          lastReceived = received;
        }
        if (buffered >= CHUNK_BYTES) {
          var data = toBase64(join(parts, buffered));
          parts = [];
          buffered = 0;
          await inv('telvo_brindo_chunk', {data: data});
        }
      }
      if (buffered > 0) {
        await inv('telvo_brindo_chunk', {data: toBase64(join(parts, buffered))});
        parts = [];
      }

      reply({op: 'progress', key: key, received: received, total: total || received, rate: 0});
      reply({op: 'state', key: key, state: 'verifying'});
      if (size !== null && Math.abs(size - received) > SIZE_TOLERANCE) {
        throw new Error('size differs from the catalogue');
      }
      reply({op: 'state', key: key, state: 'installing'});
      // A kind of another type goes on as it is: the shell refuses it.
      var kind = d.kind === undefined ? null : d.kind;
      answer = await inv('telvo_brindo_install', {kind: kind});
    } catch (e) {
      dropJob(key, job);
      // A failure mid-body leaves the download open: end it, so its connection is released.
      if (job.controller) {
        try { job.controller.abort(); } catch (ignored) {}
      }
      try {
        await inv('telvo_brindo_cancel', {});
      } catch (ignored) {}
      // An aborted read fails with the browser's own text; the page is told "cancelled".
      if (job.cancelled) {
        reply({op: 'state', key: key, state: 'cancelled', reason: 'cancelled'});
      } else {
        reply({op: 'state', key: key, state: 'failed', reason: errorText(e)});
      }
      return;
    }
    dropJob(key, job);
    if (answer && answer.exit === 0) {
      var installed = answer.path ? String(answer.path) : '';
      reply({op: 'state', key: key, state: 'installed', path: installed});
    } else {
      var code = answer && answer.exit != null ? answer.exit : '?';
      reply({op: 'state', key: key, state: 'failed', reason: 'installer exit ' + code});
    }
  }

  function cancel(key) {
    var job = jobs.get(key);
    if (!job) return;
    job.cancelled = true;
    try {
      if (job.controller) job.controller.abort();
    } catch (e) {}
  }

  function listInstalled(id) {
    inv('telvo_brindo_installed', {}).then(
        function (apps) {
          reply({op: 'installed', id: id, apps: Array.isArray(apps) ? apps : []});
        },
        function () {
          reply({op: 'installed', id: id, apps: []});
        });
  }

  function launch(id, p) {
    inv('telvo_brindo_launch', {path: p == null ? '' : String(p)}).then(
        function () {
          reply({op: 'launched', id: id});
        },
        function (e) {
          reply({op: 'launched', id: id, error: errorText(e)});
        });
  }

  window.addEventListener('message', function (ev) {
    if (ev.source !== window) return;
    var d = ev.data;
    if (!d || d.telvoBrindo !== 1) return;
    switch (d.op) {
      case 'hello':
        reply({op: 'hello', ok: true});
        break;
      case 'install':
        install(d);
        break;
      case 'cancel':
        cancel(d.key);
        break;
      case 'installed':
        listInstalled(d.id);
        break;
      case 'launch':
        launch(d.id, d.path);
        break;
    }
  });
  reply({op: 'hello', ok: true});
})();
