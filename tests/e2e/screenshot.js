// Injected into the demo launcher when it runs without a display: keeps a picture of the window once the
// page has settled (the start-up check has ended and no toast stands over the page), then quits. The
// shell answers the picture once it is on disk.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const settled = () => {
    const title = document.querySelector('.client-status-title');
    return !!title && title.textContent.trim() !== '' && !title.classList.contains('tone-busy') && !document.querySelector('.toast');
  };
  for (const deadline = Date.now() + 60000; !settled() && Date.now() < deadline; ) await new Promise((r) => setTimeout(r, 100));
  await test({ op: 'screenshot' });
  await test({ op: 'tray', id: 'quit' });
})();
