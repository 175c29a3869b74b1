/*
 * Holds the page half of the message bridge as one JavaScript text. A call on the page object
 * posts a JSON message with a `kind` field, and the promise it gets back settles from an answer
 * text of the form {"ok":true,"value":...} or {"ok":false,"error":...}. Events travel the other
 * way: the shell evaluates a call to `__VY_SHELL_DISPATCH__`, which runs the handlers kept in the
 * `listeners` map. The text is a bare function expression, so nothing happens until whoever
 * injects it appends a call with the key. The kinds and field names here must match those the
 * shell reads.
 */
#pragma once
// The shell's page-side object, injected at document start into the main frame of our page.
//
// The script is a function of the bridge key: every message it posts starts with the key, and the shell answers
// only such messages. Child frames see the same message handler, but not the key, which lives in this closure
// alone; the channel and the JSON functions are taken before any page script runs, so none can observe it.

namespace vy::platform {

// The shell hears of an event name, not of its handlers: the first handler for a name posts
// `listen`, later ones join its Set, and `unlisten` is posted when the Set runs empty. Two
// handlers on "a" thus cost one `listen` and, after both are removed, one `unlisten`. Dispatch
// walks a copy of the Set, so a handler may remove itself while it runs, and one that throws does
// not stop the rest. A refused `listen` drops the Set only if it is still the current one. A
// second injection returns early, since `__VY_SHELL__` cannot be redefined.
inline constexpr const char* page_bridge_script = R"JS(
((key) => {
  if (window.__VY_SHELL__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.vy) return;
  const channel = window.webkit.messageHandlers.vy;
  const send = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const post = (message) => send(key + stringify(message)).then((text) => {
    const answer = parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  });
  const listeners = new Map();
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try { handler(payload); } catch (e) { console.error(e); }
    }
  };
  const listen = (event, handler) => {
    event = String(event);
    let handlers = listeners.get(event);
    const first = !handlers;
    if (first) { handlers = new Set(); listeners.set(event, handlers); }
    handlers.add(handler);
    const unlisten = () => {
      const current = listeners.get(event);
      if (!current || !current.delete(handler)) return;
      if (current.size === 0) {
        listeners.delete(event);
        post({ kind: 'unlisten', event }).catch(() => {});
      }
    };
    // A name the shell refuses is not kept here either.
    const refused = (e) => {
      if (listeners.get(event) === handlers) listeners.delete(event);
      throw e;
    };
    return (first ? post({ kind: 'listen', event }) : Promise.resolve()).then(() => unlisten, refused);
  };
  const windowOp = (op) => () => post({ kind: 'window', op });
  const shell = {
    invoke: (cmd, args) => post({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    listen,
    window: Object.freeze({
      minimize: windowOp('minimize'),
      close: windowOp('close'),
      startDragging: windowOp('startDragging'),
      isMinimized: windowOp('isMinimized'),
      onResized: (handler) => listen('vy://window-resized', () => handler()),
    }),
    dialog: Object.freeze({ open: (options) => post({ kind: 'dialog', options: options || {} }) }),
    opener: Object.freeze({ openUrl: (url) => post({ kind: 'open_url', url: String(url) }) }),
    notification: Object.freeze({
      isPermissionGranted: () => Promise.resolve(true),
      requestPermission: () => Promise.resolve('granted'),
      // Resolves to whether the notification was shown.
      sendNotification: (options) => {
        const o = typeof options === 'string' ? { title: options } : (options || {});
        return post({ kind: 'notify', title: String(o.title || ''), body: String(o.body || '') })
          .then((shown) => shown === true, () => false);
      },
    }),
  };
  Object.defineProperty(window, '__VY_SHELL__', { value: Object.freeze(shell) });
  Object.defineProperty(window, '__VY_SHELL_DISPATCH__', { value: dispatch });
  // Fires "show" or "error" (and onshow / onerror) once the shell knows whether showing worked.
  class ShellNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.onshow = null;
      this.onerror = null;
      shell.notification.sendNotification({ title, body: options && options.body }).then((shown) => {
        const event = new Event(shown ? 'show' : 'error');
        this.dispatchEvent(event);
        const handler = shown ? this.onshow : this.onerror;
        if (typeof handler === 'function') handler.call(this, event);
      });
    }
    static get permission() { return 'granted'; }
    static requestPermission() { return Promise.resolve('granted'); }
    close() {}
  }
  Object.defineProperty(window, 'Notification', { value: ShellNotification, configurable: true, writable: true });
  // Only a press on a marked element itself drags: the buttons inside the title bar stay clickable.
  document.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button === 0 && t && t.hasAttribute && t.hasAttribute('data-vy-drag-region')) {
      shell.window.startDragging().catch(() => {});
    }
  }, true);
  // Dropped files must never navigate the view away from the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());
})
)JS";

}  // namespace vy::platform
