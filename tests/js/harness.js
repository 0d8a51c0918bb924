'use strict';
// A small fake window that runs the shipped bridge text in a vm context.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE_PATH = path.join(__dirname, '..', '..', 'src', 'bridge', 'desktop_bridge.js');
const TOKEN = '__TELVO_DOMAIN__';
const DOMAIN = 'telvo.example';

function bridgeSource() {
  return fs.readFileSync(BRIDGE_PATH, 'utf8');
}

// What the shell does once at start: the token becomes a JSON string literal.
function bridgeText(domain = DOMAIN) {
  return bridgeSource().split(TOKEN).join(JSON.stringify(domain));
}

function settle(rounds = 5) {
  let p = Promise.resolve();
  for (let i = 0; i < rounds; i++) p = p.then(() => new Promise((r) => setImmediate(r)));
  return p;
}

function makeClock(start = 1700000000000) {
  return {t: start, advance(ms) { this.t += ms; }};
}

class FakeStorage {
  constructor() {
    this.items = new Map();
    this.failGet = false;
    this.failSet = false;
  }
  getItem(k) {
    if (this.failGet) throw new Error('SecurityError');
    return this.items.has(k) ? this.items.get(k) : null;
  }
  setItem(k, v) {
    if (this.failSet) throw new Error('QuotaExceededError');
    this.items.set(k, String(v));
  }
  removeItem(k) {
    this.items.delete(k);
  }
}

function abortError() {
  return new DOMException('The operation was aborted.', 'AbortError');
}

// A fetch response whose body is read chunk by chunk. `holdAt` makes that read wait for
// release() (or reject when the request's signal aborts); `perReadMs` moves the clock on
// every read.
function makeResponse(clock, opts = {}) {
  const {status = 200, headers = {}, chunks = [], perReadMs = 0, holdAt = -1, noBody = false} =
      opts;
  const lower = new Map(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), String(v)]));
  let index = 0;
  let signal = null;
  let releaseHeld = null;
  const res = {
    ok: status >= 200 && status < 300,
    status,
    headers: {get: (n) => (lower.has(n.toLowerCase()) ? lower.get(n.toLowerCase()) : null)},
    body: null,
    reads: 0,
    bind(sig) { signal = sig || null; },
    release() { if (releaseHeld) releaseHeld(); },
  };
  const next = () => {
    clock.advance(perReadMs);
    const i = index++;
    return i < chunks.length ? {done: false, value: chunks[i]} : {done: true, value: undefined};
  };
  if (!noBody) {
    res.body = {
      getReader() {
        return {
          read() {
            res.reads++;
            if (signal && signal.aborted) return Promise.reject(abortError());
            if (index !== holdAt) return Promise.resolve(next());
            return new Promise((resolve, reject) => {
              releaseHeld = () => resolve(next());
              if (signal) signal.addEventListener('abort', () => reject(abortError()));
            });
          },
        };
      },
    };
  }
  return res;
}

// Answers of the fake shell: a value, or a function (cmd, args) giving a value or a promise.
// The real page API rejects with the error as a plain string.
function makeShellApi(invokes, answers, via) {
  return (cmd, args) => {
    invokes.push({cmd, args: structuredClone(args), via});
    const a = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
    try {
      return Promise.resolve(typeof a === 'function' ? a(cmd, args) : a);
    } catch (e) {
      return Promise.reject(e);
    }
  };
}

function validTargetOrigin(t) {
  if (t === '*' || t === '/') return true;
  try {
    new URL(t);
    return true;
  } catch (e) {
    return false;
  }
}

class FakeWindow {
  constructor(opts = {}) {
    const {
      href = 'https://panel.telvo.example/app/chat',
      panelUrl,
      referrer = '',
      framed = false,
      storage = new FakeStorage(),
      storageThrows = false,
      name = '',
      clock = makeClock(),
      shell = {},
      internals = null,
      abortController = true,
    } = opts;
    this.clock = clock;
    this.posted = [];
    this.replaced = [];
    this.invokes = [];
    this.fetches = [];
    this.listeners = [];
    this.answers = shell || {};
    this.response = null;

    const self = this;
    const u = new URL(href);
    class FakeDate extends Date {
      static now() { return clock.t; }
    }
    const w = {
      URL,
      URLSearchParams,
      DOMException,
      Date: FakeDate,
      btoa,
      atob,
      console,
      name,
      location: {
        href: u.href,
        origin: u.origin,
        protocol: u.protocol,
        host: u.host,
        hostname: u.hostname,
        pathname: u.pathname,
        search: u.search,
        hash: u.hash,
        replace(to) { self.replaced.push(String(to)); },
        toString() { return u.href; },
      },
      document: {referrer},
      addEventListener(type, fn) { self.listeners.push({type, fn}); },
      removeEventListener() {},
      postMessage(msg, targetOrigin) {
        if (!validTargetOrigin(targetOrigin)) {
          throw new DOMException('Invalid target origin', 'SyntaxError');
        }
        self.posted.push({msg: structuredClone(msg), targetOrigin});
      },
      fetch(url, init) {
        self.fetches.push({url, init});
        if (!self.response) return Promise.reject(new TypeError('no response prepared'));
        self.response.bind(init && init.signal);
        return Promise.resolve(self.response);
      },
    };
    if (abortController) w.AbortController = AbortController;
    if (storageThrows) {
      Object.defineProperty(w, 'sessionStorage', {
        get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
      });
    } else {
      w.sessionStorage = storage;
    }
    if (shell) w.__SHELL__ = {core: {invoke: makeShellApi(this.invokes, this.answers, 'core')}};
    if (internals) {
      w.__SHELL_INTERNALS__ = {invoke: makeShellApi(this.invokes, internals, 'internals')};
    }
    if (panelUrl !== undefined) w.__TV_PANEL_URL = panelUrl;
    w.window = w;
    w.self = w;
    w.top = framed ? {} : w;
    vm.createContext(w);
    this.context = w;
    // Inside the context `window` is the context's global, not the sandbox object.
    this.win = vm.runInContext('globalThis', w);
  }

  load(domain = DOMAIN) {
    vm.runInContext(bridgeText(domain), this.context, {filename: 'desktop_bridge.js'});
    return this;
  }

  // Delivers a message event to the window's listeners, as a browser would.
  dispatch(data, {origin = this.win.location.origin, source = this.win} = {}) {
    const ev = {type: 'message', data, origin, source};
    for (const l of this.listeners) {
      if (l.type === 'message') l.fn.call(this.win, ev);
    }
  }

  serve(opts) {
    this.response = makeResponse(this.clock, opts);
    return this.response;
  }

  commands() {
    return this.invokes.map((i) => i.cmd);
  }

  messageListeners() {
    return this.listeners.filter((l) => l.type === 'message').length;
  }
}

module.exports = {
  BRIDGE_PATH, TOKEN, DOMAIN, bridgeSource, bridgeText, settle, makeClock, FakeStorage,
  FakeWindow,
};
