'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {FakeWindow, settle} = require('./harness');

// A page on a host outside the platform's domain, so that "own origin" is its own rule.
const PAGE = 'https://panel.home.test/app/chat';
const OWN = 'https://panel.home.test';

function ttsWindow(answers = {tts_available: true}, opts = {}) {
  return new FakeWindow(Object.assign({href: PAGE, shell: answers}, opts)).load();
}

function pongs(w) {
  return w.posted.filter((p) => p.msg && p.msg.type === 'telvo.tts.pong');
}

function speakArgs(w) {
  return w.invokes.filter((i) => i.cmd === 'tts_speak').map((i) => i.args);
}

test('the bridge marks the page and listens once', () => {
  const w = ttsWindow();
  assert.equal(w.win.__TELVO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(w.win.__TELVO_DESKTOP__, true);
  const before = w.messageListeners();
  w.load();
  assert.equal(w.messageListeners(), before, 'a second run adds no listener');
});

test('trusted origins are served, others ignored without a call to the shell', async () => {
  const cases = [
    {origin: OWN, trusted: true},
    {origin: 'https://hub.telvo.example', trusted: true},
    {origin: 'http://a.b.telvo.example:8080', trusted: true},
    {origin: 'https://telvo.example', trusted: true},
    {origin: 'http://localhost:5173', trusted: true},
    {origin: 'https://127.0.0.1', trusted: true},
    {origin: 'https://home.test', trusted: false},
    {origin: 'https://evil.example', trusted: false},
    {origin: 'https://eviltelvo.example', trusted: false},
    {origin: 'https://telvo.example.evil.com', trusted: false},
    {origin: 'http://127.0.0.2', trusted: false},
    {origin: 'null', trusted: false},
    {origin: '', trusted: false},
  ];
  for (const c of cases) {
    const w = ttsWindow();
    const frame = {got: [], postMessage(m, o) { this.got.push({m, o}); }};
    w.dispatch({type: 'telvo.tts.ping'}, {origin: c.origin, source: frame});
    await settle();
    if (c.trusted) {
      assert.deepEqual(w.commands(), ['tts_available'], c.origin);
      assert.deepEqual(frame.got.map((g) => [g.m.type, g.o]), [['telvo.tts.pong', c.origin]],
                       c.origin);
    } else {
      assert.deepEqual(w.commands(), [], c.origin);
      assert.deepEqual(frame.got, [], c.origin);
    }
  }
});

test('only telvo.tts. messages are looked at', async () => {
  const w = ttsWindow();
  for (const data of ['telvo.tts.ping', null, {type: 'telvo.ttsping'}, {type: 5}, {kind: 'x'},
                      {type: 'other.telvo.tts.ping'}]) {
    w.dispatch(data);
  }
  await settle();
  assert.deepEqual(w.commands(), []);
  assert.deepEqual(w.posted, []);
});

test('pong goes to the window without a source, and to "*" for an opaque origin', async () => {
  const w = ttsWindow();
  w.dispatch({type: 'telvo.tts.ping'}, {source: null});
  await settle();
  assert.deepEqual(pongs(w).map((p) => p.targetOrigin), [OWN]);

  const opaque = ttsWindow({tts_available: true}, {href: 'about:blank'});
  opaque.dispatch({type: 'telvo.tts.ping'}, {origin: 'null', source: null});
  await settle();
  assert.deepEqual(pongs(opaque).map((p) => p.targetOrigin), ['*']);
});

test('speak cuts the text to 400 code units, then trims it', async () => {
  const cases = [
    {text: 'س'.repeat(500), want: 'س'.repeat(400)},
    {text: '  ' + 'a'.repeat(500), want: 'a'.repeat(398)},
    {text: 'x'.repeat(399) + ' ' + 'y'.repeat(100), want: 'x'.repeat(399)},
    {text: '  hello \n', want: 'hello'},
  ];
  for (const c of cases) {
    const w = ttsWindow();
    w.dispatch({type: 'telvo.tts.speak', text: c.text});
    await settle();
    assert.deepEqual(speakArgs(w).map((a) => a.text), [c.want]);
  }
});

test('speak without text says nothing and does not probe', async () => {
  for (const text of ['   \n\t', '', undefined, 42, ['a']]) {
    const w = ttsWindow();
    w.dispatch({type: 'telvo.tts.speak', text});
    await settle();
    assert.deepEqual(w.commands(), [], String(text));
  }
});

test('speak rate and language rules', async () => {
  const cases = [
    {rate: undefined, want: 1},
    {rate: 0, want: 1},
    {rate: -1, want: 1},
    {rate: 2.5, want: 1},
    {rate: '1.5', want: 1},
    {rate: NaN, want: 1},
    {rate: 2, want: 2},
    {rate: 0.5, want: 0.5},
  ];
  for (const c of cases) {
    const w = ttsWindow();
    w.dispatch({type: 'telvo.tts.speak', text: 'salam', rate: c.rate});
    await settle();
    assert.deepEqual(speakArgs(w), [{text: 'salam', lang: 'fa-IR', rate: c.want}],
                     `rate ${String(c.rate)}`);
  }
  for (const [lang, want] of [[undefined, 'fa-IR'], [7, 'fa-IR'], ['en-US', 'en-US'], ['', '']]) {
    const w = ttsWindow();
    w.dispatch({type: 'telvo.tts.speak', text: 'hi', lang});
    await settle();
    assert.deepEqual(speakArgs(w).map((a) => a.lang), [want], `lang ${String(lang)}`);
  }
});

test('no backend: no speech and no pong', async () => {
  for (const available of [false, null, () => Promise.reject('no tts backend')]) {
    const w = ttsWindow({tts_available: available});
    w.dispatch({type: 'telvo.tts.speak', text: 'hi'});
    w.dispatch({type: 'telvo.tts.ping'});
    await settle();
    w.dispatch({type: 'telvo.tts.stop'});
    await settle();
    assert.deepEqual(w.commands(), ['tts_available']);
    assert.deepEqual(pongs(w), []);
  }
});

test('the probe runs once; a ping while it is pending gets no pong', async () => {
  let answer;
  const w = ttsWindow({tts_available: () => new Promise((r) => { answer = r; })});
  w.dispatch({type: 'telvo.tts.ping'});
  w.dispatch({type: 'telvo.tts.ping'});
  w.dispatch({type: 'telvo.tts.speak', text: 'early'});
  await settle();
  answer(true);
  await settle();
  assert.equal(pongs(w).length, 1, 'only the first ping waited for the probe');
  assert.deepEqual(speakArgs(w), [], 'speech during the probe is dropped');

  w.dispatch({type: 'telvo.tts.ping'});
  w.dispatch({type: 'telvo.tts.speak', text: 'later'});
  await settle();
  assert.equal(pongs(w).length, 2);
  assert.deepEqual(speakArgs(w).map((a) => a.text), ['later']);
  assert.equal(w.commands().filter((c) => c === 'tts_available').length, 1);
});

test('stop only invokes when the cached answer is already true', async () => {
  let answer;
  const w = ttsWindow({tts_available: () => new Promise((r) => { answer = r; })});
  w.dispatch({type: 'telvo.tts.stop'});
  await settle();
  assert.deepEqual(w.commands(), [], 'stop starts no probe');

  w.dispatch({type: 'telvo.tts.ping'});
  w.dispatch({type: 'telvo.tts.stop'});
  await settle();
  assert.deepEqual(w.commands(), ['tts_available'], 'nothing while the probe is pending');

  answer(1);
  await settle();
  w.dispatch({type: 'telvo.tts.stop'});
  await settle();
  assert.deepEqual(w.invokes.slice(1), [{cmd: 'tts_stop', args: {}, via: 'core'}]);
});

test('shell failures stay silent', async () => {
  // No page API at all.
  const bare = ttsWindow(null);
  assert.doesNotThrow(() => bare.dispatch({type: 'telvo.tts.ping'}));
  await settle();
  assert.deepEqual(bare.posted, []);

  // The speak call rejects: nothing surfaces (an unhandled rejection would fail this file).
  const w = ttsWindow({tts_available: true, tts_speak: () => Promise.reject('spawn failed')});
  w.dispatch({type: 'telvo.tts.speak', text: 'hi'});
  await settle();
  assert.deepEqual(w.commands(), ['tts_available', 'tts_speak']);

  // The invoke function throws.
  const t = ttsWindow();
  t.win.__SHELL__.core.invoke = () => {
    throw new Error('boom');
  };
  assert.doesNotThrow(() => t.dispatch({type: 'telvo.tts.ping'}));
  await settle();
  assert.deepEqual(pongs(t), []);

  // The source's postMessage throws.
  const p = ttsWindow();
  const broken = {postMessage() { throw new Error('detached'); }};
  p.dispatch({type: 'telvo.tts.ping'}, {source: broken});
  await settle();
  assert.deepEqual(p.commands(), ['tts_available']);
});
