// Injected into the real window in test runs: says that the page is up, then leaves the window alone.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  await test({ op: 'report', text: 'ready=true' });
})();
