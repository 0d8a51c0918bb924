'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {FakeWindow} = require('./harness');

const HOST = 'https://panel.telvo.example';
const START = HOST + '/app/chat?standalone=1';

// The pure decision, taken from a frame so that the guard itself does nothing.
const scopeTarget = new FakeWindow({framed: true}).load().win.__tvScopeTarget;

const cases = [
  {what: 'host root sends back to the start', here: HOST + '/', want: START},
  {what: 'root without a slash', here: HOST, want: START},
  {what: '/index.html', here: HOST + '/index.html', want: START},
  {what: '/index.htm', here: HOST + '/index.htm', want: START},
  {what: '/home', here: HOST + '/home', want: START},
  {what: 'launcher entries are case-sensitive', here: HOST + '/Home', want: ''},
  {what: 'own prefix itself', here: HOST + '/app/chat', want: ''},
  {what: 'below the own prefix', here: HOST + '/app/chat/room', want: ''},
  {what: 'a prefix look-alike that is no launcher entry', here: HOST + '/app/chatroom', want: ''},
  {what: 'another package, not from the launcher', here: HOST + '/app/maps', want: ''},
  {what: 'sign-in address on the root', here: HOST + '/?auth=1', want: ''},
  {what: 'hand-off address on the index', here: HOST + '/index.html?next=x', want: ''},
  {what: 'a kept parameter without value', here: HOST + '/?ticket', want: ''},
  {what: 'the last kept parameter', here: HOST + '/?a=1&ticket=z', want: ''},
  {what: 'other parameters do not keep', here: HOST + '/?tvb=1&utm=x', want: START},
  {what: 'another host', here: 'https://other.telvo.example/', want: ''},
  {what: 'another port is another origin', here: HOST + ':8443/', want: ''},
  {what: 'another scheme is another origin', here: 'http://panel.telvo.example/', want: ''},
  {
    what: 'a document reached from the launcher entry',
    here: HOST + '/app/maps',
    ref: HOST + '/',
    want: START,
  },
  {
    what: 'reached from /index.html',
    here: HOST + '/app/chatroom',
    ref: HOST + '/index.html?x=1',
    want: START,
  },
  {
    what: 'a referrer on another host',
    here: HOST + '/app/maps',
    ref: 'https://evil.example/',
    want: '',
  },
  {
    what: 'a referrer that is no launcher entry',
    here: HOST + '/app/maps',
    ref: HOST + '/app/other',
    want: '',
  },
  {what: 'an unparsable referrer', here: HOST + '/app/maps', ref: 'not a url', want: ''},
  {
    what: 'kept parameters win over the referrer',
    here: HOST + '/app/maps?login=1',
    ref: HOST + '/',
    want: '',
  },
  {what: 'the browser package opens anything', start: HOST + '/app/browser', here: HOST + '/'},
  {
    what: 'below the browser package too',
    start: HOST + '/app/browser/tab',
    here: HOST + '/',
  },
  {what: 'a start outside /app/', start: HOST + '/chat', here: HOST + '/'},
  {what: 'a start of /app/ alone', start: HOST + '/app/', here: HOST + '/'},
  {what: 'an unparsable start', start: 'panel', here: HOST + '/'},
  {what: 'an unparsable current address', here: '::'},
  {
    what: 'the start comes back in its full serialisation',
    start: 'HTTPS://Panel.Telvo.Example:443/app/chat#top',
    here: HOST + '/',
    want: HOST + '/app/chat#top',
  },
];

test('scopeTarget decides where a window goes back to', () => {
  for (const c of cases) {
    const got = scopeTarget(c.start || START, c.here, c.ref || '');
    assert.equal(got, c.want || '', c.what);
  }
});

test('scopeTarget is exposed in every frame, and the guard leaves frames alone', () => {
  const w = new FakeWindow({framed: true, href: HOST + '/', panelUrl: START}).load();
  assert.equal(typeof w.win.__tvScopeTarget, 'function');
  assert.deepEqual(w.replaced, []);
});
