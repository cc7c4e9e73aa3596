// Talks to the bridge through the browser's native messaging, then reports
// what it saw to the stand-in desktop app through a bridge of its own.

// Connects to a host and collects its messages until the port closes or `enough` of them came.
function converse(host, send, enough) {
  return new Promise((resolve) => {
    const port = chrome.runtime.connectNative(host);
    const received = [];
    let pending = send.slice();
    port.onMessage.addListener((message) => {
      received.push(message);
      if (pending.length > 0) port.postMessage(pending.shift());
      if (received.length >= enough) {
        resolve({ received, closed: false, port });
      }
    });
    port.onDisconnect.addListener(() => {
      resolve({ received, closed: true, error: chrome.runtime.lastError ? chrome.runtime.lastError.message : null });
    });
  });
}

async function run() {
  const refused = await converse("app.kelvo.test_refused", [], 99);
  const talk = await converse("app.kelvo.test_host", [
    { id: 1, text: "héllo from the browser" },
    { id: "big-one", big: true },
  ], 3);
  talk.port.postMessage({
    report: {
      refused: { received: refused.received, closed: refused.closed },
      talk: talk.received,
      origin: location.origin,
    },
  });
}

run();
