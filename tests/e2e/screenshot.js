// Injected into the demo launcher when it runs without a display: keeps a picture of the window once the
// page has settled, then quits.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  await new Promise((r) => setTimeout(r, 4000));
  await test({ op: 'screenshot' });
  await new Promise((r) => setTimeout(r, 500));
  await test({ op: 'tray', id: 'quit' });
})();
