/*
 * Holds the page script as one raw string literal. The script keeps callbacks in a map under
 * rising ids, offers them through a frozen object on window, counts key presses, and posts some
 * link clicks to the opener command. A callback is run by the id that registerCallback returned;
 * an unknown id is ignored, and an exception is logged and not passed on.
 */
#pragma once
// Injected into the page at document start, before any page script runs:
// the callback registry the shell uses to deliver events, and the link
// handling that sends new-window links to the desktop.

namespace vernaco::shell {

// A second run does nothing, as the first leaves __VERNACO_IPC__ in place. A once callback leaves
// the map before it runs, so a nested call cannot run it again. Keys are counted in the capture
// phase, ahead of handlers on page elements. The click handler waits for bubbling, so an element's
// handler that called preventDefault wins.
inline constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__VERNACO_IPC__) return;
  var callbacks = new Map();
  var nextId = 1;
  function registerCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, data) {
    var fn = callbacks.get(id);
    if (!fn) return;
    try {
      fn(data);
    } catch (e) {
      console.error(e);
    }
  }
  // Keys the page has received since it started, to set against the count of
  // keys the shell handed to the view when a close is requested.
  var keysSeen = 0;
  window.addEventListener("keydown", function () {
    keysSeen++;
  }, true);
  function keysSeenSoFar() {
    return keysSeen;
  }
  Object.defineProperty(window, "__VERNACO_IPC__", {
    value: Object.freeze({ registerCallback: registerCallback, runCallback: runCallback, unregisterCallback: unregisterCallback, keysSeen: keysSeenSoFar }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  // A link that would open a new window (target "_blank", or a click with
  // Ctrl or Shift held) opens with the desktop when it is a web, mail or
  // telephone address.
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var el = e.target;
    while (el && el.nodeType !== 1) el = el.parentNode;
    var a = el && el.closest ? el.closest("a[href]") : null;
    if (!a) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(a.href, document.baseURI);
    } catch (_) {
      return;
    }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    fetch("ipc://localhost/" + encodeURIComponent("plugin:opener|open_url"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ url: url.href }),
    }).catch(function () {});
  });
})();)JS";

}  // namespace vernaco::shell
