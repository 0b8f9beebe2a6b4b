#include "host/bridge_script.h"

namespace qv {

// Replies are settled from a fresh task and dropped once the page is gone
// for good: settling a promise straight from a reply while the page
// navigates away can wedge its web process. Arguments travel as JSON text so
// that values JSON cannot carry are dropped instead of stalling the call.
const char* const kBridgeScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__HOST__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.qvInvoke || !handlers.qvWindow) return;
  const postCall = handlers.qvInvoke.postMessage.bind(handlers.qvInvoke);
  const postWindow = handlers.qvWindow.postMessage.bind(handlers.qvWindow);
  const stringify = JSON.stringify;
  const later = setTimeout;

  let pageGone = false;
  addEventListener('pagehide', (event) => { if (!event.persisted) pageGone = true; }, true);
  addEventListener('pageshow', () => { pageGone = false; }, true);

  const errorText = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string' ? error.message : String(error);
  const parse = JSON.parse;

  // Every answer arrives as the reply's error message: a tag, 'o' (resolve)
  // or 'e' (reject), and the text; 'O' and 'E' carry the text as a JSON
  // string. Anything else is a refusal of the web view itself.
  function unpack(error) {
    const message = errorText(error);
    const tag = message.charAt(0);
    const body = message.slice(1);
    switch (tag) {
      case 'o': return { ok: true, text: body };
      case 'e': return { ok: false, text: body };
      case 'O': return { ok: true, text: parse(body) };
      case 'E': return { ok: false, text: parse(body) };
      default: return { ok: false, text: message };
    }
  }

  function request(post, message) {
    return new Promise((resolve, reject) => {
      const settle = (answer) => {
        if (pageGone) return;
        later(answer.ok ? resolve : reject, 0, answer.text);
      };
      post(message).then(
        (value) => settle({ ok: false, text: 'unexpected answer from the host: ' + String(value) }),
        (error) => settle(unpack(error)));
    });
  }

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ cmd, args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return request(postCall, message);
  }

  class HostWindow {
    #listeners = new Map();

    constructor(label, options = {}) {
      this.label = label;
      request(postWindow, stringify({ label, options })).then(
        () => this.#emit('window-created', label),
        (error) => this.#emit('window-error', error));
    }

    once(event, handler) {
      const listeners = this.#listeners.get(event) || [];
      const entry = { handler };
      listeners.push(entry);
      this.#listeners.set(event, listeners);
      return Promise.resolve(() => {
        const index = listeners.indexOf(entry);
        if (index >= 0) listeners.splice(index, 1);
      });
    }

    #emit(event, payload) {
      const listeners = this.#listeners.get(event) || [];
      this.#listeners.delete(event);
      for (const { handler } of listeners) {
        try {
          handler(payload);
        } catch (error) {
          later(() => { throw error; }, 0);
        }
      }
    }
  }

  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({ core: Object.freeze({ invoke }), HostWindow }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace qv
