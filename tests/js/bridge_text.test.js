'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const {FakeWindow, TOKEN, bridgeSource, bridgeText} = require('./harness');

test('the domain token occurs once and stands for a string literal', () => {
  const src = bridgeSource();
  assert.equal(src.split(TOKEN).length - 1, 1);
  // The substituted text is a valid script for any JSON string, quotes included.
  assert.doesNotThrow(() => new vm.Script(bridgeText('we"ird\\domain')));
  assert.ok(!bridgeText().includes(TOKEN));
});

test('every block runs once per document, whatever the number of runs', async () => {
  const w = new FakeWindow({
    href: 'https://store.telvo.example/app/brindo-desktop',
    panelUrl: 'https://store.telvo.example/app/brindo-desktop',
  });
  w.load().load().load();
  assert.equal(w.messageListeners(), 2);
  assert.equal(w.posted.filter((p) => p.msg.op === 'hello').length, 1);
  assert.equal(w.win.__TELVO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(w.win.__TV_SCOPE_GUARD__, true);
});

test('a plain page without the shell gets the speech listener and nothing else', () => {
  const w = new FakeWindow({href: 'https://example.test/page', shell: null}).load();
  assert.equal(w.messageListeners(), 1);
  assert.deepEqual(w.posted, []);
  assert.deepEqual(w.replaced, []);
});
