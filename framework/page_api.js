// The page API: window.__SHELL__ for pages, window.__SHELL_INTERNALS__ for the framework.
// Runs first in the top frame at document start, so it captures what it needs before any page
// script can change it.
(function () {
  'use strict';
  if (window.__SHELL__) return;
  // The web process's entry point for this document; no page script ever sees it.
  var native = window.__trellis_ipc;
  if (typeof native !== 'function') return;
  delete window.__trellis_ipc;
  var isView = ArrayBuffer.isView;
  var freeze = Object.freeze;
  var PromiseCtor = Promise;

  function plainError(e) {
    throw e && typeof e.message === 'string' ? e.message : String(e);
  }

  // Arguments go to the web process as they are: it writes them as JSON there, or takes the
  // bytes of an ArrayBuffer or a view of one.
  function invoke(cmd, args) {
    try {
      var name = String(cmd);
      if (isView(args) && !(args instanceof Uint8Array)) {
        args = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      }
      return new PromiseCtor(function (resolve, reject) {
        native(name, args, resolve, reject);
      }).then(undefined, plainError);
    } catch (e) {
      return PromiseCtor.reject(e && typeof e.message === 'string' ? e.message : String(e));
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
