// The channel to the native side: JSON text out through the "web2native" handler,
// JSON text in through window.receiveNativeMessage.
(function () {
  "use strict";

  const listeners = new Map();
  const pending = new Map();
  let nextRequest = 1;

  function post(type, data, macrequestid) {
    const message = { type: type, data: data === undefined ? {} : data };
    if (macrequestid !== undefined) message.macrequestid = macrequestid;
    const text = JSON.stringify(message);
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.web2native) {
      console.warn("no native bridge for", type);
      return false;
    }
    handlers.web2native.postMessage(text);
    return true;
  }

  // A request whose answer echoes its "macrequestid"; the answer's data is JSON text
  // of {"data": payload}.
  function request(type, data) {
    const id = "req-" + nextRequest++;
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      post(type, data, id);
    });
  }

  function on(type, listener) {
    if (!listeners.has(type)) listeners.set(type, []);
    listeners.get(type).push(listener);
  }

  window.receiveNativeMessage = function (jsonText) {
    let message;
    try {
      message = JSON.parse(jsonText);
    } catch (error) {
      console.warn("unreadable native message", error);
      return;
    }
    if (!message || typeof message.type !== "string") return;
    if (typeof message.macrequestid === "string" && pending.has(message.macrequestid)) {
      const resolve = pending.get(message.macrequestid);
      pending.delete(message.macrequestid);
      let payload = message.data;
      if (typeof payload === "string") {
        try {
          const wrapped = JSON.parse(payload);
          payload = wrapped && typeof wrapped === "object" && "data" in wrapped ? wrapped.data : wrapped;
        } catch (error) {
          // kept as text
        }
      }
      resolve(payload);
    }
    (listeners.get(message.type) || []).forEach(function (listener) {
      listener(message.data, message);
    });
    (listeners.get("*") || []).forEach(function (listener) {
      listener(message.data, message);
    });
  };

  window.qelBridge = { post: post, request: request, on: on };
})();
