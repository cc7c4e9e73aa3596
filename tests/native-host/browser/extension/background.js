// Talks to the bridge through the browser's native messaging, then reports
// what it saw to the stand-in desktop app through the bridge it talks to.
// hosts.json, written by the test, names the hosts: "talk", and "refused"
// (a bridge whose app refuses it) unless the run has none.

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
  const hosts = await (await fetch(chrome.runtime.getURL("hosts.json"))).json();
  const refused = hosts.refused ? await converse(hosts.refused, [], 99) : null;
  const talk = await converse(hosts.talk, [
    { id: 1, text: "héllo from the browser" },
    { id: "big-one", big: true },
  ], 3);
  talk.port.postMessage({
    report: {
      refused: refused && { received: refused.received, closed: refused.closed },
      talk: talk.received,
      id: chrome.runtime.id,
    },
  });
}

run();
