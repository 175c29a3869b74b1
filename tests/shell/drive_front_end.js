// Injected into the real launcher in test runs after the drivers' kit: waits for the front end to render
// its shell and footer, keeps a screenshot, quits.
(async () => {
  const { test, report, until, painted, failed } = window.vyDriverKit();
  const errors = [];
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  document.addEventListener('securitypolicyviolation', (e) => errors.push('csp ' + e.violatedDirective + ' ' + e.blockedURI));
  const root = document.getElementById('root');
  try {
    // Rendered: the page's frame with its first view and the footer's state.
    await until('the shell and its footer rendered', () => document.querySelector('.shell .client-status-title')?.textContent.trim());
    await painted();
    await report('rendered', !!root && root.children.length > 0);
    await report('title', document.title);
    await report('inside_shell', !!window.__VY_SHELL__ && window.__IS_BROWSER_DEV__ !== true);
    await report('errors', errors);
    await test({ op: 'screenshot' });
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
