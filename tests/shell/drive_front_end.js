// Injected into the real launcher in test runs: waits for the front end to render, keeps a screenshot, quits.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const errors = [];
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  document.addEventListener('securitypolicyviolation', (e) => errors.push('csp ' + e.violatedDirective + ' ' + e.blockedURI));
  let root = null;
  for (let i = 0; i < 250; i++) {
    root = document.getElementById('root');
    if (root && root.children.length > 0) break;
    await sleep(20);
  }
  await sleep(1500);
  await report('rendered', !!root && root.children.length > 0);
  await report('title', document.title);
  await report('inside_shell', !!window.__VY_SHELL__ && window.__IS_BROWSER_DEV__ !== true);
  await report('errors', errors);
  await test({ op: 'screenshot' });
  await sleep(500);
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
