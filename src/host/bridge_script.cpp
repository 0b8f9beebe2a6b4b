#include "host/bridge_script.h"

#include <nlohmann/json.hpp>

namespace qv {

namespace {

// The page side and the relay meet in events on the window, which both
// worlds see (documents of another origin cannot reach it): a call is
// "<id>:<handler tag>:<message>", an answer "<id>:<reply text>", where the
// reply text is the reply's error message, which carries every answer.
constexpr const char* kCallEvent = "__qv_bridge_call__";
constexpr const char* kAnswerEvent = "__qv_bridge_answer__";

// Replies are settled from a fresh task and dropped once the page is gone
// for good: settling a promise straight from a reply while the page
// navigates away can wedge its web process. Arguments travel as JSON text so
// that values JSON cannot carry are dropped instead of stalling the call.
constexpr const char* kPageBridge = R"JS((ownOrigin, framedOnlyBy, callEvent, answerEvent) => {
  'use strict';
  if (window.origin !== ownOrigin || !framedOnlyBy(ownOrigin)) return;
  if (Object.prototype.hasOwnProperty.call(window, '__HOST__')) return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const later = setTimeout;
  const dispatch = dispatchEvent.bind(window);
  const Custom = CustomEvent;

  let pageGone = false;
  addEventListener('pagehide', (event) => { if (!event.persisted) pageGone = true; }, true);
  addEventListener('pageshow', () => { pageGone = false; }, true);

  const errorText = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string' ? error.message : String(error);

  // Every answer is a tag, 'o' (resolve) or 'e' (reject), and the text; 'O'
  // and 'E' carry the text as a JSON string. Anything else is a refusal of
  // the web view itself.
  function unpack(message) {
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

  const waiting = new Map();
  let lastId = 0;

  addEventListener(answerEvent, (event) => {
    const detail = String(event.detail);
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const settle = waiting.get(id);
    if (!settle) return;
    waiting.delete(id);
    if (pageGone) return;
    const answer = unpack(detail.slice(colon + 1));
    later(answer.ok ? settle.resolve : settle.reject, 0, answer.text);
  }, true);

  // The relay takes a call by cancelling its event; a call nobody took
  // would wait for ever.
  function request(handlerTag, message) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      waiting.set(id, { resolve, reject });
      const call = new Custom(callEvent, { detail: id + ':' + handlerTag + ':' + message, cancelable: true });
      if (dispatch(call)) {
        waiting.delete(id);
        reject('the bridge to the program is missing');
      }
    });
  }

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ cmd, args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return request('i', message);
  }

  class HostWindow {
    #listeners = new Map();

    constructor(label, options = {}) {
      this.label = label;
      request('w', stringify({ label, options })).then(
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
})JS";

// A document of ours framed by anything else gets no `__HOST__`; should a
// call come from it all the same, it is refused here and never posted.
constexpr const char* kRelay = R"JS((ownOrigin, framedOnlyBy, callEvent, answerEvent, refusal) => {
  'use strict';
  if (window.origin !== ownOrigin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.qvInvoke || !handlers.qvWindow) return;
  const refused = !framedOnlyBy(ownOrigin);
  const posts = {
    i: handlers.qvInvoke.postMessage.bind(handlers.qvInvoke),
    w: handlers.qvWindow.postMessage.bind(handlers.qvWindow),
  };
  const errorText = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string' ? error.message : String(error);

  addEventListener(callEvent, (event) => {
    const detail = String(event.detail);
    const first = detail.indexOf(':');
    const second = detail.indexOf(':', first + 1);
    if (first < 0 || second < 0) return;
    const id = detail.slice(0, first);
    const post = posts[detail.slice(first + 1, second)];
    if (!post) return;
    event.preventDefault();
    const answer = (text) => dispatchEvent(new CustomEvent(answerEvent, { detail: id + ':' + text }));
    if (refused) {
      answer('e' + refusal);
      return;
    }
    post(detail.slice(second + 1)).then(
      (value) => answer('eunexpected answer from the host: ' + String(value)),
      (error) => answer(errorText(error)));
  }, true);
})JS";

// Whether every frame above the document, up to the view's own, holds a
// document of `origin`. The engine fills the list from the frame tree, so no
// frame can pose as another; it is read before any page script runs.
constexpr const char* kFramedOnlyBy =
    "(origin) => Array.prototype.every.call(location.ancestorOrigins, (ancestor) => ancestor === origin)";

// The call of one of the scripts above with the origin, the frame test, the
// event names and the refusal text.
std::string applied(const char* script, const char* origin) {
    auto quoted = [](const char* text) { return nlohmann::json(text).dump(); };
    return std::string("(") + script + ")(" + quoted(origin) + ", " + kFramedOnlyBy + ", " + quoted(kCallEvent) +
           ", " + quoted(kAnswerEvent) + ", " + quoted(kNotOurPageText) + ");\n";
}

}  // namespace

std::string page_bridge_script(const char* origin) { return applied(kPageBridge, origin); }

std::string bridge_relay_script(const char* origin) { return applied(kRelay, origin); }

}  // namespace qv
