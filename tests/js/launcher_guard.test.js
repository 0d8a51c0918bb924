'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {FakeWindow, FakeStorage, makeClock} = require('./harness');

const HOST = 'https://panel.telvo.example';
const START = HOST + '/app/chat?standalone=1';
const KEY = 'telvo.scope.bounce';

// One window's session: storage, clock and window.name survive every document load.
class Session {
  constructor(opts = {}) {
    this.clock = makeClock();
    this.storage = new FakeStorage();
    this.storageThrows = !!opts.storageThrows;
    this.name = opts.name || '';
  }
  land(href, opts = {}) {
    const w = new FakeWindow(Object.assign({
      href,
      panelUrl: START,
      clock: this.clock,
      storage: this.storage,
      storageThrows: this.storageThrows,
      name: this.name,
    }, opts)).load();
    this.name = w.win.name;
    return w;
  }
  record() {
    const raw = this.storage.items.get(KEY);
    return raw === undefined ? undefined : JSON.parse(raw);
  }
}

test('storage counter: three bounces within 15 s, the fourth is not made', () => {
  const s = new Session();
  for (let i = 1; i <= 3; i++) {
    const w = s.land(HOST + '/');
    assert.deepEqual(w.replaced, [START], `bounce ${i}`);
    assert.deepEqual(s.record(), {n: i, t: s.clock.t});
    s.clock.advance(5000);
  }
  const fourth = s.land(HOST + '/');
  assert.deepEqual(fourth.replaced, []);
  assert.equal(s.record().n, 3);
});

test('storage counter: the 15 s window runs from the previous bounce', () => {
  const s = new Session();
  for (let i = 0; i < 3; i++) {
    s.land(HOST + '/');
    s.clock.advance(1000);
  }
  const third = s.record().t;
  s.clock.t = third + 14999;
  assert.deepEqual(s.land(HOST + '/').replaced, [], 'still within the window');
  s.clock.t = third + 15000;
  assert.deepEqual(s.land(HOST + '/').replaced, [START], 'window over');
  assert.deepEqual(s.record(), {n: 1, t: third + 15000});
});

test('storage counter: a record without numeric fields counts from zero', () => {
  for (const raw of ['{"n":5}', '{"n":"5","t":1}', '{"t":"now","n":9}', 'null', '7']) {
    const s = new Session();
    s.storage.items.set(KEY, raw.replace('1}', `${s.clock.t}}`));
    const w = s.land(HOST + '/');
    assert.deepEqual(w.replaced, [START], raw);
    assert.equal(s.record().n, 1, raw);
  }
});

test('the guard leaves in-scope pages, frames and windows without a start alone', () => {
  const cases = [
    {what: 'own package page', href: HOST + '/app/chat/room'},
    {what: 'a sign-in address', href: HOST + '/?auth=1'},
    {what: 'another host', href: 'https://other.example/'},
    {what: 'a frame', href: HOST + '/', framed: true},
    {what: 'no start address', href: HOST + '/', panelUrl: undefined},
    {what: 'an empty start address', href: HOST + '/', panelUrl: ''},
    {what: 'a start that is no string', href: HOST + '/', panelUrl: {toString: () => START}},
  ];
  for (const c of cases) {
    const s = new Session();
    const opts = {framed: !!c.framed};
    if ('panelUrl' in c) opts.panelUrl = c.panelUrl;
    const w = s.land(c.href, opts);
    assert.deepEqual(w.replaced, [], c.what);
    assert.equal(s.record(), undefined, c.what);
  }
});

test('address counter when session storage cannot be used', () => {
  const failures = [
    {what: 'storage itself throws', session: {storageThrows: true}},
    {what: 'reading throws', setup: (st) => { st.failGet = true; }},
    {what: 'writing throws', setup: (st) => { st.failSet = true; }},
    {what: 'the record is not JSON', setup: (st) => st.items.set(KEY, '{n:')},
  ];
  for (const f of failures) {
    const steps = [
      {here: HOST + '/', want: [START + '&tvb=1']},
      {here: HOST + '/?tvb=1', want: [START + '&tvb=2']},
      {here: HOST + '/index.html?x=y&tvb=2', want: []},
      {here: HOST + '/?tvb=17', want: []},
    ];
    for (const step of steps) {
      // A fresh window each time, so only the address carries the count.
      const s = new Session(f.session);
      if (f.setup) f.setup(s.storage);
      const w = s.land(step.here);
      assert.deepEqual(w.replaced, step.want, `${f.what}: ${step.here}`);
    }
  }
});

test('window.name bounds the bounce when the launcher drops the query', () => {
  const s = new Session({storageThrows: true, name: 'page-state'});
  const first = s.land(HOST + '/');
  assert.deepEqual(first.replaced, [START + '&tvb=1']);
  assert.equal(s.name, `page-statetelvo.scope.bounce=1,${s.clock.t}`);

  s.clock.advance(2000);
  const second = s.land(HOST + '/');
  assert.deepEqual(second.replaced, [START + '&tvb=2']);
  assert.equal(s.name, `page-statetelvo.scope.bounce=2,${s.clock.t}`);

  s.clock.advance(2000);
  assert.deepEqual(s.land(HOST + '/').replaced, [], 'third bounce not made');

  // An in-scope page in between does not reset the count.
  s.land(HOST + '/app/chat');
  assert.deepEqual(s.land(HOST + '/').replaced, []);

  const lastBounce = s.clock.t - 2000;
  s.clock.t = lastBounce + 15000;
  assert.deepEqual(s.land(HOST + '/').replaced, [START + '&tvb=1'], 'an old count is forgotten');
  assert.equal(s.name, `page-statetelvo.scope.bounce=1,${s.clock.t}`);
});

test('the larger of the address and window.name counts is used', () => {
  const s = new Session({storageThrows: true});
  s.name = `telvo.scope.bounce=1,${s.clock.t}`;
  assert.deepEqual(s.land(HOST + '/?tvb=0').replaced, [START + '&tvb=2']);
  const t = new Session({storageThrows: true});
  t.name = `telvo.scope.bounce=0,${t.clock.t}`;
  assert.deepEqual(t.land(HOST + '/?tvb=1').replaced, [START + '&tvb=2']);
});

test('a failing navigation never breaks the page', () => {
  const w = new FakeWindow({href: HOST + '/', panelUrl: START});
  w.win.location.replace = () => {
    throw new Error('blocked');
  };
  assert.doesNotThrow(() => w.load());
  assert.equal(w.win.__TV_SCOPE_GUARD__, true);
});
