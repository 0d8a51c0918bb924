'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {FakeWindow, settle} = require('./harness');

const STORE = 'https://store.telvo.example';
const PAGE = STORE + '/app/brindo-desktop';
const CDN = 'https://cdn.telvo.example/files/';
const MiB = 1 << 20;
const CHUNK = 2097152;

function bytes(n, seed = 0) {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + seed * 7 + (i >> 8)) & 255;
  return b;
}

function concat(list) {
  return Buffer.concat(list.map((b) => Buffer.from(b.buffer, b.byteOffset, b.length)));
}

const OK_ANSWERS = {
  telvo_brindo_begin: '/tmp/telvo-brindo/x',
  telvo_brindo_chunk: 0,
  telvo_brindo_install: {exit: 0, path: '/home/u/Applications/Telvo-Hub-1.2.AppImage'},
  telvo_brindo_cancel: null,
};

function brindoWindow(answers = OK_ANSWERS, opts = {}) {
  const w = new FakeWindow(Object.assign({href: PAGE, shell: Object.assign({}, answers)}, opts));
  return w.load();
}

// Every reply goes to the window itself with the page's origin; returns the replies' bodies.
function replies(w) {
  return w.posted.map((p) => {
    assert.equal(p.targetOrigin, STORE);
    assert.equal(p.msg.telvoBrindoReply, 1);
    const body = Object.assign({}, p.msg);
    delete body.telvoBrindoReply;
    return body;
  });
}

function afterHello(w) {
  return replies(w).filter((r) => r.op !== 'hello');
}

function states(w, key = 'hub') {
  return afterHello(w)
      .filter((r) => r.op === 'state' && r.key === key)
      .map((r) => {
        const s = [r.state];
        if ('reason' in r) s.push(r.reason);
        if ('path' in r) s.push(r.path);
        return s;
      });
}

function chunkBytes(w) {
  return w.invokes.filter((i) => i.cmd === 'telvo_brindo_chunk')
      .map((i) => Buffer.from(i.args.data, 'base64'));
}

function install(w, fields) {
  w.dispatch(Object.assign({telvoBrindo: 1, op: 'install', key: 'hub'}, fields));
}

test('the bridge attaches on the catalogue page only and says hello', () => {
  const cases = [
    {href: PAGE, attached: true},
    {href: PAGE + '/apps?tab=1', attached: true},
    {href: 'https://elsewhere.test/app/brindo-desktop', attached: true},
    {href: STORE + '/app/brindo-desktopx', attached: false},
    {href: STORE + '/app/brindo', attached: false},
    {href: STORE + '/', attached: false},
  ];
  for (const c of cases) {
    const w = new FakeWindow({href: c.href}).load();
    const origin = new URL(c.href).origin;
    const hello = w.posted.filter((p) => p.msg.telvoBrindoReply === 1);
    if (c.attached) {
      assert.deepEqual(hello, [{msg: {telvoBrindoReply: 1, op: 'hello', ok: true}, targetOrigin: origin}],
                       c.href);
      assert.equal(w.messageListeners(), 2, c.href);
    } else {
      assert.deepEqual(hello, [], c.href);
      assert.equal(w.messageListeners(), 1, `${c.href}: only the speech listener`);
    }
  }
  const noShell = new FakeWindow({href: PAGE, shell: null}).load();
  assert.deepEqual(noShell.posted, []);
  assert.equal(noShell.messageListeners(), 1);
});

test('hello on request; foreign or malformed requests are ignored', async () => {
  const w = brindoWindow();
  w.posted.length = 0;
  w.dispatch({telvoBrindo: 1, op: 'hello'});
  w.dispatch({telvoBrindo: 1, op: 'hello'}, {source: {}});
  w.dispatch({telvoBrindo: '1', op: 'hello'});
  w.dispatch({telvoBrindo: 1, op: 'format-disk'});
  w.dispatch(null);
  w.dispatch({telvoBrindoReply: 1, op: 'hello', ok: true});
  await settle();
  assert.deepEqual(replies(w), [{op: 'hello', ok: true}]);
  assert.deepEqual(w.invokes, []);
});

test('the internal object serves when the global API is absent', async () => {
  const w = new FakeWindow({href: PAGE, shell: null, internals: {telvo_brindo_installed: []}});
  w.load();
  w.dispatch({telvoBrindo: 1, op: 'installed', id: 3});
  await settle();
  assert.deepEqual(w.invokes, [{cmd: 'telvo_brindo_installed', args: {}, via: 'internals'}]);
  assert.deepEqual(afterHello(w), [{op: 'installed', id: 3, apps: []}]);
});

test('install streams the download with progress and base64 chunks', async () => {
  const w = brindoWindow();
  const parts = [bytes(MiB, 1), bytes(MiB, 2), bytes(MiB, 3), bytes(5, 4)];
  const body = concat(parts);
  const total = body.length;
  w.serve({chunks: parts, perReadMs: 300, headers: {'Content-Length': total}});
  const t0 = w.clock.t;
  install(w, {url: CDN + 'Telvo-Hub-1.2.AppImage', size: total, kind: 'appimage'});
  await settle(20);

  assert.equal(w.fetches.length, 1);
  assert.equal(w.fetches[0].url, CDN + 'Telvo-Hub-1.2.AppImage');
  assert.equal(w.fetches[0].init.credentials, 'include');
  assert.ok(w.fetches[0].init.signal instanceof AbortSignal);

  assert.deepEqual(w.commands(), ['telvo_brindo_begin', 'telvo_brindo_chunk', 'telvo_brindo_chunk',
                                  'telvo_brindo_install']);
  assert.deepEqual(w.invokes[0].args, {filename: 'Telvo-Hub-1.2.AppImage', total});
  const sent = chunkBytes(w);
  assert.deepEqual(sent.map((b) => b.length), [CHUNK, MiB + 5]);
  assert.ok(sent[0].equals(body.subarray(0, CHUNK)), 'first chunk is exactly the first 2 MiB');
  assert.ok(sent[1].equals(body.subarray(CHUNK)), 'the rest follows at the end');
  assert.deepEqual(w.invokes[3].args, {kind: 'appimage'});
  assert.equal(w.clock.t, t0 + 5 * 300);

  assert.deepEqual(afterHello(w), [
    {op: 'state', key: 'hub', state: 'downloading'},
    {op: 'progress', key: 'hub', received: CHUNK, total, rate: CHUNK * 1000 / 600},
    {op: 'progress', key: 'hub', received: total, total, rate: (MiB + 5) * 1000 / 600},
    {op: 'progress', key: 'hub', received: total, total, rate: 0},
    {op: 'state', key: 'hub', state: 'verifying'},
    {op: 'state', key: 'hub', state: 'installing'},
    {op: 'state', key: 'hub', state: 'installed',
     path: '/home/u/Applications/Telvo-Hub-1.2.AppImage'},
  ]);
});

test('a chunk is sent once the buffer reaches 2,097,152 bytes', async () => {
  const cases = [
    {reads: [CHUNK - 1, 1, 10], sent: [CHUNK, 10]},
    {reads: [CHUNK - 1, 10], sent: [CHUNK + 9]},
    {reads: [CHUNK + 7], sent: [CHUNK + 7]},
    {reads: [CHUNK], sent: [CHUNK]},
    {reads: [100, 200], sent: [300]},
    {reads: [], sent: []},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    const parts = c.reads.map((n, i) => bytes(n, i + 1));
    w.serve({chunks: parts});
    install(w, {url: CDN + 'x.deb'});
    await settle(20);
    const sent = chunkBytes(w);
    assert.deepEqual(sent.map((b) => b.length), c.sent, JSON.stringify(c.reads));
    assert.ok(concat(sent).equals(concat(parts)), 'bytes arrive whole and in order');
    assert.equal(states(w).pop()[0], 'installed');
  }
});

test('total comes from Content-Length, else the catalogue size, else none', async () => {
  const cases = [
    {headers: {'content-length': '300'}, size: 301, begin: 300, last: 300},
    {headers: {}, size: 301, begin: 301, last: 301},
    {headers: {'content-length': 'abc'}, begin: null, last: 300},
    {headers: {}, begin: null, last: 300},
    {headers: {}, size: 0, begin: null, last: 300},
    {headers: {}, size: -5, begin: null, last: 300},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(300)], headers: c.headers});
    install(w, {url: CDN + 'x.deb', size: c.size});
    await settle(20);
    assert.equal(w.invokes[0].args.total, c.begin, JSON.stringify(c));
    const progress = afterHello(w).filter((r) => r.op === 'progress');
    assert.deepEqual(progress.pop(), {op: 'progress', key: 'hub', received: 300, total: c.last,
                                      rate: 0});
  }
});

test('the size may differ from the catalogue by at most 4,096 bytes', async () => {
  const n = 20000;
  const cases = [
    {size: n + 5000, fails: true},
    {size: n + 4097, fails: true},
    {size: n + 4096, fails: false},
    {size: n - 4096, fails: false},
    {size: n - 5000, fails: true},
    {size: 0, fails: true},
    {size: -1, fails: true},
    {size: undefined, fails: false},
    {size: null, fails: false},
    {size: String(n + 5000), fails: false},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(n)]});
    install(w, {url: CDN + 'Telvo.AppImage', size: c.size});
    await settle(20);
    if (c.fails) {
      assert.deepEqual(states(w), [['downloading'], ['verifying'],
                                   ['failed', 'size differs from the catalogue']],
                       `size ${JSON.stringify(c.size)}`);
      assert.deepEqual(w.commands().slice(-1), ['telvo_brindo_cancel']);
      assert.ok(!w.commands().includes('telvo_brindo_install'));
    } else {
      assert.deepEqual(states(w).slice(-1)[0][0], 'installed', `size ${JSON.stringify(c.size)}`);
      assert.ok(!w.commands().includes('telvo_brindo_cancel'));
    }
  }
});

test('only https addresses on the platform domain are fetched', async () => {
  const refused = [
    'http://cdn.telvo.example/x.deb',
    'https://evil.example/x.deb',
    'https://telvo.example.evil.com/x.deb',
    'https://eviltelvo.example/x.deb',
    'https://cdn.telvo.example',
    'https://cdn.telvo.example:8443/x.deb',
    'https://user@cdn.telvo.example/x.deb',
    'https://evil.example\\.telvo.example/x.deb',
    'ftp://telvo.example/x.deb',
    '/files/x.deb',
    undefined,
  ];
  for (const url of refused) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(10)]});
    install(w, {url});
    await settle();
    assert.deepEqual(afterHello(w),
                     [{op: 'state', key: 'hub', state: 'failed', reason: 'not a Telvo address'}],
                     String(url));
    assert.deepEqual(w.invokes, [], String(url));
    assert.deepEqual(w.fetches, [], String(url));
  }
  for (const url of ['HTTPS://CDN.TELVO.EXAMPLE/x.deb', 'https://telvo.example/x.deb',
                     'https://a.b.telvo.example/dl/x.deb']) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(10)]});
    install(w, {url});
    await settle(20);
    assert.deepEqual(states(w).pop()[0], 'installed', url);
  }
});

test('the file name is the last path segment, percent-decoded', async () => {
  const cases = [
    {url: CDN + 'Telvo-Hub.AppImage', name: 'Telvo-Hub.AppImage'},
    {url: CDN + 'Telvo%20Hub%E2%9C%93.AppImage', name: 'Telvo Hub\u2713.AppImage'},
    {url: CDN + 'Telvo%E0%A4%A.AppImage', name: 'Telvo%E0%A4%A.AppImage'},
    {url: CDN + 'bad%zz.deb', name: 'bad%zz.deb'},
    {url: CDN + 'x.deb?token=a/b.exe', name: 'x.deb'},
    {url: CDN + 'x.deb#part/y', name: 'x.deb'},
    {url: CDN, name: 'hub.exe'},
    {url: 'https://cdn.telvo.example/?f=x.deb', name: 'hub.exe'},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(10)]});
    install(w, {url: c.url});
    await settle(20);
    assert.equal(w.invokes[0].cmd, 'telvo_brindo_begin', c.url);
    assert.equal(w.invokes[0].args.filename, c.name, c.url);
  }
});

test('download failures are reported and the shell download dropped', async () => {
  const cases = [
    {what: 'not found', serve: {status: 404}, reason: 'download 404'},
    {what: 'no body', serve: {noBody: true}, reason: 'download 200'},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    w.serve(c.serve);
    install(w, {url: CDN + 'x.deb'});
    await settle(20);
    assert.deepEqual(states(w), [['downloading'], ['failed', c.reason]], c.what);
    assert.deepEqual(w.commands(), ['telvo_brindo_cancel'], c.what);
  }

  const network = brindoWindow();
  install(network, {url: CDN + 'x.deb'});
  await settle(20);
  assert.deepEqual(states(network), [['downloading'], ['failed', 'no response prepared']]);
});

test('shell errors end the install with their text', async () => {
  const cases = [
    {
      what: 'begin refuses the name',
      answers: {telvo_brindo_begin: () => Promise.reject('unsupported installer kind')},
      reason: 'unsupported installer kind',
      commands: ['telvo_brindo_begin', 'telvo_brindo_cancel'],
    },
    {
      what: 'a chunk fails',
      answers: {telvo_brindo_chunk: () => Promise.reject('No space left on device')},
      reason: 'No space left on device',
      commands: ['telvo_brindo_begin', 'telvo_brindo_chunk', 'telvo_brindo_cancel'],
    },
    {
      what: 'install fails and cancel fails too',
      answers: {
        telvo_brindo_install: () => Promise.reject('incomplete download'),
        telvo_brindo_cancel: () => Promise.reject('state poisoned'),
      },
      reason: 'incomplete download',
      commands: ['telvo_brindo_begin', 'telvo_brindo_chunk', 'telvo_brindo_install',
                 'telvo_brindo_cancel'],
    },
  ];
  for (const c of cases) {
    const w = brindoWindow(Object.assign({}, OK_ANSWERS, c.answers));
    w.serve({chunks: [bytes(64)]});
    install(w, {url: CDN + 'x.deb'});
    await settle(20);
    assert.deepEqual(states(w).pop(), ['failed', c.reason], c.what);
    assert.deepEqual(w.commands(), c.commands, c.what);
  }
});

test('the installer\'s exit code decides the end state', async () => {
  const cases = [
    {answer: {exit: 0, path: '/a/Telvo.AppImage'}, end: ['installed', '/a/Telvo.AppImage']},
    {answer: {exit: 0}, end: ['installed', '']},
    {answer: {exit: 100}, end: ['failed', 'installer exit 100']},
    {answer: {exit: -1}, end: ['failed', 'installer exit -1']},
    {answer: null, end: ['failed', 'installer exit ?']},
    {answer: {}, end: ['failed', 'installer exit ?']},
  ];
  for (const c of cases) {
    const w = brindoWindow(Object.assign({}, OK_ANSWERS, {telvo_brindo_install: c.answer}));
    w.serve({chunks: [bytes(64)]});
    install(w, {url: CDN + 'telvo.deb'});
    await settle(20);
    assert.deepEqual(states(w), [['downloading'], ['verifying'], ['installing'], c.end],
                     JSON.stringify(c.answer));
    assert.deepEqual(w.invokes.filter((i) => i.cmd === 'telvo_brindo_install')[0].args,
                     {kind: null});
    assert.ok(!w.commands().includes('telvo_brindo_cancel'), 'the installer consumed the download');
  }
});

test('the kind goes to the shell as given (none is null), whatever its type', async () => {
  const cases = [
    {kind: 'appimage', sent: 'appimage'},
    {kind: 'AppImage', sent: 'AppImage'},
    {kind: '', sent: ''},
    {kind: undefined, sent: null},
    {kind: null, sent: null},
    {kind: 0, sent: 0},
    {kind: false, sent: false},
    {kind: 7, sent: 7},
    {kind: ['appimage'], sent: ['appimage']},
    {kind: {name: 'appimage'}, sent: {name: 'appimage'}},
  ];
  for (const c of cases) {
    const w = brindoWindow();
    w.serve({chunks: [bytes(64)]});
    install(w, {url: CDN + 'x.deb', kind: c.kind});
    await settle(20);
    const sent = w.invokes.filter((i) => i.cmd === 'telvo_brindo_install');
    assert.deepEqual(sent.map((i) => i.args), [{kind: c.sent}], JSON.stringify(c.kind));
  }
});

test('cancel during the download ends with "cancelled"', async () => {
  for (const abortController of [true, false]) {
    const what = abortController ? 'aborted read' : 'read that completes after cancel';
    const w = brindoWindow(OK_ANSWERS, {abortController});
    const res = w.serve({chunks: [bytes(1000), bytes(1000)], holdAt: 1});
    install(w, {url: CDN + 'x.deb'});
    await settle(20);
    assert.equal(res.reads, 2, `${what}: waiting on the second read`);

    w.dispatch({telvoBrindo: 1, op: 'cancel', key: 'other'});
    await settle();
    assert.deepEqual(states(w), [['downloading']], `${what}: an unknown key does nothing`);

    w.dispatch({telvoBrindo: 1, op: 'cancel', key: 'hub'});
    if (!abortController) res.release();
    await settle(20);
    assert.deepEqual(states(w), [['downloading'], ['cancelled', 'cancelled']], what);
    assert.deepEqual(w.commands(), ['telvo_brindo_begin', 'telvo_brindo_cancel'], what);
    if (abortController) assert.equal(w.fetches[0].init.signal.aborted, true);
    else assert.equal(w.fetches[0].init.signal, undefined);

    // The job is gone: a late cancel does nothing more.
    w.dispatch({telvoBrindo: 1, op: 'cancel', key: 'hub'});
    await settle();
    assert.equal(w.commands().length, 2, what);
  }
});

test('installs under different keys are independent', async () => {
  const w = brindoWindow();
  const res = w.serve({chunks: [bytes(10), bytes(10)], holdAt: 1});
  install(w, {key: 'a', url: CDN + 'a.deb'});
  await settle(20);
  w.response = null;
  w.serve({chunks: [bytes(10)]});
  install(w, {key: 'b', url: CDN + 'b.deb'});
  await settle(20);
  w.dispatch({telvoBrindo: 1, op: 'cancel', key: 'a'});
  await settle(20);
  assert.deepEqual(states(w, 'a'), [['downloading'], ['cancelled', 'cancelled']]);
  assert.deepEqual(states(w, 'b').pop()[0], 'installed');
  assert.equal(res.reads, 2);
});

test('installed lists the apps, or [] when the command fails', async () => {
  const apps = [{key: 'Telvo-1.2.AppImage', name: 'Telvo-1.2', version: '1.2',
                 location: '/home/u/Applications/Telvo-1.2.AppImage'}];
  const cases = [
    {answer: apps, want: apps},
    {answer: [], want: []},
    {answer: null, want: []},
    {answer: () => Promise.reject('boom'), want: []},
  ];
  for (const c of cases) {
    const w = brindoWindow({telvo_brindo_installed: c.answer});
    w.dispatch({telvoBrindo: 1, op: 'installed', id: 'q1'});
    await settle();
    assert.deepEqual(afterHello(w), [{op: 'installed', id: 'q1', apps: c.want}]);
    assert.deepEqual(w.invokes, [{cmd: 'telvo_brindo_installed', args: {}, via: 'core'}]);
  }
});

test('launch replies "launched", with the error text on failure', async () => {
  const cases = [
    {path: '/home/u/Applications/Telvo.AppImage', answer: null,
     sent: '/home/u/Applications/Telvo.AppImage', reply: {op: 'launched', id: 7}},
    {path: undefined, answer: () => Promise.reject('not a Telvo program'), sent: '',
     reply: {op: 'launched', id: 7, error: 'not a Telvo program'}},
    {path: 42, answer: () => Promise.reject('not installed'), sent: '42',
     reply: {op: 'launched', id: 7, error: 'not installed'}},
  ];
  for (const c of cases) {
    const w = brindoWindow({telvo_brindo_launch: c.answer});
    w.dispatch({telvoBrindo: 1, op: 'launch', id: 7, path: c.path});
    await settle();
    assert.deepEqual(w.invokes, [{cmd: 'telvo_brindo_launch', args: {path: c.sent}, via: 'core'}]);
    assert.deepEqual(afterHello(w), [c.reply]);
  }
});

test('without the shell objects every call fails with "no shell"', async () => {
  const w = brindoWindow();
  delete w.win.__SHELL__;
  w.serve({chunks: [bytes(10)]});
  w.dispatch({telvoBrindo: 1, op: 'launch', id: 1, path: '/x'});
  install(w, {url: CDN + 'x.deb'});
  await settle(20);
  assert.deepEqual(afterHello(w).filter((r) => r.op === 'launched'),
                   [{op: 'launched', id: 1, error: 'no shell'}]);
  assert.deepEqual(states(w), [['downloading'], ['failed', 'no shell']]);
});

test('a failed chunk ends the download too, so its connection is released', async () => {
  const w = brindoWindow(Object.assign({}, OK_ANSWERS, {
    telvo_brindo_chunk: () => Promise.reject('No space left on device'),
  }));
  const res = w.serve({chunks: [bytes(2 << 20), bytes(1000)], holdAt: 1});
  install(w, {url: CDN + 'x.deb'});
  await settle(40);
  assert.deepEqual(states(w), [['downloading'], ['failed', 'No space left on device']]);
  assert.equal(w.fetches[0].init.signal.aborted, true);
  assert.ok(w.commands().includes('telvo_brindo_cancel'));
  res.release();
});
