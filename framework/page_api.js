// The page API: window.__SHELL__ for pages, window.__SHELL_INTERNALS__ for the framework.
// Runs first in the top frame at document start, so it captures what it needs before any page
// script can change it.
(function () {
  'use strict';
  if (window.__SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.trellis;
  if (!channel) return;
  var KEY = '__TRELLIS_IPC_KEY__';
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var getPrototypeOf = Object.getPrototypeOf;
  var keysOf = Object.keys;
  var objectPrototype = Object.prototype;

  // The key of a plain object holding one string and nothing else ({data: "<base64>"} of every
  // download chunk): such arguments travel without a JSON text, sparing a pass over megabytes.
  function singleStringKey(args) {
    if (args === null || typeof args !== 'object' || getPrototypeOf(args) !== objectPrototype) {
      return null;
    }
    var keys = keysOf(args);
    return keys.length === 1 && keys[0] !== 'toJSON' && typeof args[keys[0]] === 'string'
        ? keys[0] : null;
  }
  var isView = ArrayBuffer.isView;
  var fromCharCode = String.fromCharCode;

  // Typed arrays do not survive a script message as such: bytes travel as a string of
  // code points 0-255, built in slices so no argument list grows too long.
  function byteString(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return parts.join('');
  }
  var freeze = Object.freeze;

  function plainError(e) {
    throw e && typeof e.message === 'string' ? e.message : String(e);
  }

  function invoke(cmd, args) {
    var msg;
    try {
      if (args instanceof ArrayBuffer) {
        msg = {k: KEY, c: String(cmd), b: byteString(new Uint8Array(args))};
      } else if (isView(args)) {
        msg = {k: KEY, c: String(cmd),
               b: byteString(new Uint8Array(args.buffer, args.byteOffset, args.byteLength))};
      } else {
        var key = singleStringKey(args);
        msg = key !== null ? {k: KEY, c: String(cmd), sk: key, sv: args[key]}
                           : {k: KEY, c: String(cmd), a: args === undefined ? '{}' : stringify(args)};
      }
      return post(msg).then(undefined, plainError);
    } catch (e) {
      return Promise.reject(e && typeof e.message === 'string' ? e.message : String(e));
    }
  }

  var listeners = Object.create(null);
  var nextId = 1;

  function unlisten(event, id) {
    var set = listeners[event];
    if (set) delete set[id];
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    var id = nextId++;
    (listeners[event] || (listeners[event] = Object.create(null)))[id] = handler;
    return Promise.resolve(function () { unlisten(event, id); });
  }

  function dispatchEvent(event, payload) {
    var set = listeners[event];
    if (!set) return;
    Object.keys(set).forEach(function (id) {
      try {
        set[id]({event: event, id: Number(id), payload: payload});
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', {event: event, payload: payload});
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {target: target, event: event, payload: payload});
  }

  Object.defineProperty(window, '__SHELL__', {
    value: freeze({
      core: freeze({invoke: invoke}),
      event: freeze({listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo})
    })
  });
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: freeze({invoke: invoke, dispatchEvent: dispatchEvent})
  });
})();
